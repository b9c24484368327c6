// The configuration load over any files: any contents and sizes for the four
// values, a value missing, or a folder or a FIFO in its place. What must hold after
// every load: each of the four fields is terminated inside its capacity and
// the password is untouched; the load succeeds exactly when all four values
// exist and fit (a value that fills its field without a zero byte may go
// either way), and then every field holds its file's bytes.
//
// Input: 4 kind bytes (value missing, a folder, a FIFO, or a file), 4 x 2 length
// bytes (little-endian, below 1024), then the bytes the files take in turn;
// a file longer than what is left is filled with its own letter.
#include "config/store.h"
#include "core/client_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Value {
    const char* name;
    std::size_t capacity;
    char* (*field)(ClientConfig&);
};

const Value values[4] = {
    {"E164", E164Capacity, [](ClientConfig& c) { return c.e164; }},
    {"MAC Address", MacCapacity, [](ClientConfig& c) { return c.mac; }},
    {"IP Address", IpTextCapacity, [](ClientConfig& c) { return c.ipText; }},
    {"Search Method", SearchMethodCapacity, [](ClientConfig& c) { return c.searchMethod; }},
};

std::string home, folder;  // a temporary XDG_CONFIG_HOME and the key's folder below it
constexpr char Password[] = "never-touched";

[[noreturn]] void fail(const char* what, const char* value) {
    std::fprintf(stderr, "fuzz_config_load: %s (value \"%s\")\n", what, value);
    std::abort();
}

void removeValue(const std::string& path) {
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
}

bool writeFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/quendra-fuzz-config.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) fail("no temporary folder", name.data());
    home = name.data();
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home + "/presets").c_str(), 1);
    mkdir((home + "/Quendra").c_str(), 0700);
    folder = home + "/Quendra/Brevant Resource Sharing";
    mkdir(folder.c_str(), 0700);
    std::atexit([] {
        for (const Value& v : values) removeValue(folder + "/" + v.name);
        rmdir(folder.c_str());
        rmdir((home + "/Quendra").c_str());
        rmdir(home.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    const std::uint8_t* pool = data + 12;
    std::size_t poolLeft = size - 12;
    std::string contents[4];
    bool present[4], fits[4], eitherWay[4];
    for (int i = 0; i < 4; ++i) {
        const std::string path = folder + "/" + values[i].name;
        removeValue(path);
        const unsigned kind = data[i] % 8;  // 0 missing, 1 a folder, 2 a FIFO (must not hang), else a file
        present[i] = kind >= 3;
        if (kind == 1) mkdir(path.c_str(), 0700);
        if (kind == 2) mkfifo(path.c_str(), 0600);
        if (!present[i]) continue;
        const std::size_t length = (data[4 + 2 * i] | data[5 + 2 * i] << 8) % 1024;
        const std::size_t taken = std::min(length, poolLeft);
        contents[i].assign(reinterpret_cast<const char*>(pool), taken);
        contents[i].resize(length, static_cast<char>('A' + i));
        pool += taken;
        poolLeft -= taken;
        if (!writeFile(path, contents[i])) fail("cannot write a value file", values[i].name);
        fits[i] = length <= values[i].capacity;
        eitherWay[i] = length == values[i].capacity && contents[i].find('\0') == std::string::npos;
    }

    ClientConfig& config = clientState().config;
    // Full-length text in every field before the load, so that a byte the
    // load leaves or writes past a terminator shows.
    for (const Value& v : values) {
        std::memset(v.field(config), 'Z', v.capacity - 1);
        v.field(config)[v.capacity - 1] = '\0';
    }
    std::memset(config.password, 0, sizeof config.password);
    std::memcpy(config.password, Password, sizeof Password);
    const bool loaded = loadConfig();

    for (const Value& v : values)
        if (std::memchr(v.field(config), 0, v.capacity) == nullptr) fail("field not terminated after the load", v.name);
    if (std::memcmp(config.password, Password, sizeof Password) != 0) fail("the load changed the password", "");

    bool mustLoad = true, mayLoad = true;
    for (int i = 0; i < 4; ++i) {
        if (!present[i] || !fits[i]) mustLoad = mayLoad = false;
        else if (eitherWay[i]) mustLoad = false;
    }
    if (loaded && !mayLoad) fail("loaded although a value is missing or too large", "");
    if (!loaded && mustLoad) fail("failed although all four values exist and fit", "");
    if (!loaded) return 0;
    for (int i = 0; i < 4; ++i) {
        const char* field = values[i].field(config);
        const std::size_t kept = eitherWay[i] ? values[i].capacity - 1 : contents[i].size();
        if (std::memcmp(field, contents[i].data(), kept) != 0) fail("field differs from its file", values[i].name);
        for (std::size_t j = kept; j < values[i].capacity; ++j)
            if (field[j] != 0) fail("bytes after the file's end are not zero", values[i].name);
    }
    return 0;
}
