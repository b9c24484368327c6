// registry_values.exe: the configuration as the registry holds it, for the
// Windows end-to-end test (run under Wine in the test's prefix).
//   registry_values show            one line per key and value: "HKCU E164 REG_SZ 25 4930123456",
//                                   "HKLM missing" for a key that does not exist
//   registry_values clear           removes the user's key (a user who never ran the program)
//   registry_values preset MAC M    writes the machine-wide preset: the four values at their
//                                   whole sizes, MAC Address and Search Method M, the others empty
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char Path[] = "Software\\Quendra\\Brevant Resource Sharing";

struct ValueSpec {
    const char* name;
    DWORD size;
};
constexpr ValueSpec Values[] = {{"E164", 25}, {"MAC Address", 18}, {"IP Address", 256}, {"Search Method", 2}};

void show(HKEY root, const char* label) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, Path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        std::printf("%s missing\n", label);
        return;
    }
    for (const ValueSpec& v : Values) {
        char data[1024] = "";
        DWORD size = sizeof data - 1, type = 0;
        if (RegQueryValueExA(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS) {
            std::printf("%s %s missing\n", label, v.name);
            continue;
        }
        data[size] = '\0';
        std::printf("%s %s %s %lu %s\n", label, v.name, type == REG_SZ ? "REG_SZ" : "other",
                    static_cast<unsigned long>(size), data);
    }
    RegCloseKey(key);
}

bool preset(const char* mac, const char* method) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const ValueSpec& v : Values) {
        std::string bytes = std::strcmp(v.name, "MAC Address") == 0     ? mac
                            : std::strcmp(v.name, "Search Method") == 0 ? method
                                                                        : "";
        bytes.resize(v.size, '\0');
        ok = ok && RegSetValueExA(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()), v.size) ==
                       ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "show") == 0) {
        show(HKEY_CURRENT_USER, "HKCU");
        show(HKEY_LOCAL_MACHINE, "HKLM");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "clear") == 0) {
        const LSTATUS status = RegDeleteTreeA(HKEY_CURRENT_USER, Path);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "preset") == 0) return preset(argv[2], argv[3]) ? 0 : 1;
    std::fprintf(stderr, "usage: registry_values show | clear | preset MAC METHOD\n");
    return 2;
}
