// The store's Windows backend: the registry. A key path names a key below
// HKEY_CURRENT_USER\Software (the user's own values, the only ones written);
// while that key does not exist, reading falls back to the same key below
// HKEY_LOCAL_MACHINE\SOFTWARE, a machine-wide preset that a standard user can
// read but not write. RegSetValueExA replaces a value as a whole.
#include "platform/store/store.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace {

constexpr char UserRoot[] = "Software\\";
constexpr char PresetRoot[] = "SOFTWARE\\";

bool validPath(const char* path) { return path != nullptr && path[0] != '\0' && path[0] != '\\'; }

HKEY handleOf(const StoreKey& key) { return reinterpret_cast<HKEY>(key.handle); }

bool open(HKEY root, const std::string& path, StoreKey* key) {
    HKEY opened = nullptr;
    // KEY_WOW64_64KEY: a 32-bit build would otherwise read a redirected copy of the preset.
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
        return false;
    key->handle = reinterpret_cast<std::intptr_t>(opened);
    return true;
}

}  // namespace

bool openStoreKey(const char* path, StoreKey* key) {
    key->handle = -1;
    key->writing = false;
    if (!validPath(path)) return false;
    if (open(HKEY_CURRENT_USER, std::string(UserRoot) + path, key)) return true;
    // The preset counts only while the user has no key at all: a user's key
    // that cannot be read, or holds bad values, must not bring it back.
    HKEY probe = nullptr;
    const LSTATUS user = RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(UserRoot) + path).c_str(), 0,
                                       READ_CONTROL, &probe);
    if (user == ERROR_SUCCESS) {
        RegCloseKey(probe);
        return false;
    }
    if (user != ERROR_FILE_NOT_FOUND) return false;
    return open(HKEY_LOCAL_MACHINE, std::string(PresetRoot) + path, key);
}

bool createStoreKey(const char* path, StoreKey* key) {
    key->handle = -1;
    key->writing = false;
    if (!validPath(path)) return false;
    HKEY created = nullptr;
    char emptyClass[] = "";
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(UserRoot) + path).c_str(), 0, emptyClass,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_QUERY_VALUE, nullptr, &created,
                        nullptr) != ERROR_SUCCESS)
        return false;
    key->handle = reinterpret_cast<std::intptr_t>(created);
    key->writing = true;
    return true;
}

void closeStoreKey(StoreKey* key) {
    if (key->handle != -1) RegCloseKey(handleOf(*key));
    key->handle = -1;
    key->writing = false;
}

bool readStoreValue(const StoreKey& key, const char* name, void* buffer, std::size_t capacity,
                    std::size_t* length) {
    *length = 0;
    if (key.handle == -1 || name == nullptr || capacity > 0xFFFFFFFFu) return false;
    DWORD size = static_cast<DWORD>(capacity);
    // The stored type is not looked at; a value larger than the buffer fails (ERROR_MORE_DATA).
    if (RegQueryValueExA(handleOf(key), name, nullptr, nullptr, static_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    *length = size;
    return true;
}

bool writeStoreValue(const StoreKey& key, const char* name, const void* data, std::size_t length) {
    if (key.handle == -1 || !key.writing || name == nullptr || length > 0xFFFFFFFFu) return false;
    return RegSetValueExA(handleOf(key), name, 0, REG_SZ, static_cast<const BYTE*>(data),
                          static_cast<DWORD>(length)) == ERROR_SUCCESS;
}
