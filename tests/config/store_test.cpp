// The configuration store on real files: exact bytes on disk, what makes a
// load fail, folders that refuse writes, and stores killed half way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/store.h"
#include "core/client_state.h"
#include "tests/lib/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char* const ValueNames[] = {"E164", "MAC Address", "IP Address", "Search Method"};
const std::size_t ValueSizes[] = {25, 18, 256, 2};

std::string bytesOf(const char* data, std::size_t size) { return std::string(data, size); }

void setConfig(const char* e164, const char* mac, const char* ip, const char* method) {
    ClientConfig& c = clientState().config;
    setTextField(c.e164, sizeof c.e164, e164, std::strlen(e164));
    setTextField(c.mac, sizeof c.mac, mac, std::strlen(mac));
    setTextField(c.ipText, sizeof c.ipText, ip, std::strlen(ip));
    setTextField(c.searchMethod, sizeof c.searchMethod, method, std::strlen(method));
}

// The whole field as it would be stored: text, then zeros up to the size.
std::string padded(const std::string& text, std::size_t size) {
    std::string out = text;
    out.resize(size, '\0');
    return out;
}

class StoreTest : public ::testing::Test {
protected:
    TempFolder folder{"quendra-store"};
    fs::path root = folder.path();

    void SetUp() override {
        ASSERT_FALSE(root.empty());
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        // Presets come only from folders of this test, never from the machine's.
        setenv("XDG_CONFIG_DIRS", (root / "no-presets").c_str(), 1);
        key = root / "Quendra" / "Brevant Resource Sharing";
        std::memset(&clientState().config, 0, sizeof clientState().config);
    }

    void writeValue(const char* name, const std::string& bytes) { writeValueIn(key, name, bytes); }
    static void writeValueIn(const fs::path& folder, const char* name, const std::string& bytes) {
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    void writeAll(const std::string& e164, const std::string& mac, const std::string& ip,
                  const std::string& method) {
        writeAllIn(key, e164, mac, ip, method);
    }
    static void writeAllIn(const fs::path& folder, const std::string& e164, const std::string& mac,
                           const std::string& ip, const std::string& method) {
        writeValueIn(folder, "E164", e164);
        writeValueIn(folder, "MAC Address", mac);
        writeValueIn(folder, "IP Address", ip);
        writeValueIn(folder, "Search Method", method);
    }
    std::string readValue(const char* name) { return readValueIn(key, name); }
    static std::string readValueIn(const fs::path& folder, const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A machine-wide preset below `base`, found when base is in XDG_CONFIG_DIRS.
    static fs::path presetKey(const fs::path& base) { return base / "Quendra" / "Brevant Resource Sharing"; }
    static void writePreset(const fs::path& base, const std::string& e164, const std::string& mac = "",
                            const std::string& method = std::string("1\0", 2)) {
        writeAllIn(presetKey(base), padded(e164, 25), padded(mac, 18), padded("", 256), method);
    }

    fs::path key;
};

TEST_F(StoreTest, FirstUseHasNoKeyAndLoadFails) {
    EXPECT_FALSE(loadConfig());
    EXPECT_FALSE(fs::exists(root / "Quendra"));
}

// Each row: the four stored files (IP Address left out when asked) and whether the load succeeds.
struct LoadCase {
    const char* name;
    std::string e164, mac, ip, method;
    bool missingIp;
    bool ok;
};

TEST_F(StoreTest, LoadFailsOnMissingOrOversizedValues) {
    const std::string ok25 = padded("12345", 25), ok18 = padded("00:11:22:33:44:55", 18),
                      ok256 = padded("10.0.0.1", 256), ok2 = std::string("3\0", 2);
    const LoadCase cases[] = {
        {"all well formed", ok25, ok18, ok256, ok2, false, true},
        {"E164 of 30 bytes", std::string(30, '7'), ok18, ok256, ok2, false, false},
        {"E164 one byte too long", padded("1", 26), ok18, ok256, ok2, false, false},
        {"MAC Address one byte too long", ok25, padded("1", 19), ok256, ok2, false, false},
        {"IP Address one byte too long", ok25, ok18, padded("1", 257), ok2, false, false},
        {"Search Method of 3 bytes", ok25, ok18, ok256, std::string("3\0\0", 3), false, false},
        {"IP Address missing", ok25, ok18, ok256, ok2, true, false},
        {"short values", "555", "ab", "", "1", false, true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "Quendra");
        writeAll(c.e164, c.mac, c.ip, c.method);
        if (c.missingIp) fs::remove(key / "IP Address");
        EXPECT_EQ(loadConfig(), c.ok);
    }
}

TEST_F(StoreTest, AFailedLoadLeavesAllFourFieldsEmpty) {
    const std::string password = "kept in memory only";
    // The key missing, then a value of the second file too long: the fields
    // before and after it are emptied as well, the password is left alone.
    for (bool keyExists : {false, true}) {
        SCOPED_TRACE(keyExists ? "MAC Address too long" : "no key");
        fs::remove_all(root / "Quendra");
        if (keyExists) writeAll("123", std::string(19, 'm'), "10.0.0.1", "3");
        std::memset(&clientState().config, 'x', sizeof clientState().config);
        setTextField(clientState().config.password, PasswordCapacity, password.c_str(), password.size());
        EXPECT_FALSE(loadConfig());
        const ClientConfig& c = clientState().config;
        EXPECT_EQ(bytesOf(c.e164, 25), std::string(25, '\0'));
        EXPECT_EQ(bytesOf(c.mac, 18), std::string(18, '\0'));
        EXPECT_EQ(bytesOf(c.ipText, 256), std::string(256, '\0'));
        EXPECT_EQ(bytesOf(c.searchMethod, 2), std::string(2, '\0'));
        EXPECT_EQ(c.password, password);
    }
}

TEST_F(StoreTest, LoadPlacesStoredBytesAndTerminatesFullValues) {
    std::memset(&clientState().config, 'x', sizeof clientState().config);
    // E164 fills its field without a zero: cut to 24. MAC has a zero inside a
    // full-length value: kept as it is. IP is short: the rest of the field zero.
    std::string macBytes = std::string("00:11\0zz", 8);
    macBytes.resize(18, 'q');
    writeAll(std::string(25, '9'), macBytes, "10.0.0.300", std::string("3\0", 2));
    ASSERT_TRUE(loadConfig());
    const ClientConfig& c = clientState().config;
    EXPECT_EQ(bytesOf(c.e164, 25), std::string(24, '9') + '\0');
    EXPECT_EQ(bytesOf(c.mac, 18), macBytes);
    EXPECT_EQ(bytesOf(c.ipText, 256), padded("10.0.0.300", 256));
    EXPECT_EQ(bytesOf(c.searchMethod, 2), std::string("3\0", 2));
}

TEST_F(StoreTest, StoreWritesWholeFieldsWithExactSizes) {
    setConfig("4930123456", "00:11:22:33:44:55", "192.168.1.10", "3");
    ASSERT_TRUE(storeConfig());
    EXPECT_EQ(readValue("E164"), padded("4930123456", 25));
    EXPECT_EQ(readValue("MAC Address"), std::string("00:11:22:33:44:55") + '\0');
    EXPECT_EQ(readValue("IP Address"), padded("192.168.1.10", 256));
    EXPECT_EQ(readValue("Search Method"), std::string("\x33\x00", 2));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fs::file_size(key / ValueNames[i]), ValueSizes[i]) << ValueNames[i];
    // Only the four values: no temporary file stays behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(key)) ++entries;
    EXPECT_EQ(entries, 4);

    // Empty fields are still written whole.
    setConfig("", "", "", "");
    ASSERT_TRUE(storeConfig());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readValue(ValueNames[i]), std::string(ValueSizes[i], '\0'));
}

TEST_F(StoreTest, StoreThenLoadGivesTheSameFields) {
    setConfig(std::string(24, '5').c_str(), "aa:bb:cc:dd:ee:ff", std::string(255, '1').c_str(), "2");
    ClientConfig stored = clientState().config;
    ASSERT_TRUE(storeConfig());
    std::memset(&clientState().config, 'x', sizeof clientState().config);
    ASSERT_TRUE(loadConfig());
    const ClientConfig& loaded = clientState().config;
    EXPECT_EQ(0, std::memcmp(loaded.e164, stored.e164, sizeof stored.e164));
    EXPECT_EQ(0, std::memcmp(loaded.mac, stored.mac, sizeof stored.mac));
    EXPECT_EQ(0, std::memcmp(loaded.ipText, stored.ipText, sizeof stored.ipText));
    EXPECT_EQ(0, std::memcmp(loaded.searchMethod, stored.searchMethod, sizeof stored.searchMethod));
}

TEST_F(StoreTest, StoreCreatesMissingFoldersPrivate) {
    fs::path home = root / "not" / "yet";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    key = home / "Quendra" / "Brevant Resource Sharing";
    setConfig("1", "", "", "1");
    ASSERT_TRUE(storeConfig());
    for (const fs::path& p : {home, home / "Quendra", key}) {
        struct stat info {};
        ASSERT_EQ(stat(p.c_str(), &info), 0) << p;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << p;
    }
    EXPECT_EQ(readValue("Search Method"), std::string("1\0", 2));
}

TEST_F(StoreTest, ConfigHomeFollowsTheXdgRules) {
    fs::path home = root / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setConfig("77", "", "", "1");
    // A relative XDG_CONFIG_HOME is ignored, as is an unset one.
    for (const char* xdg : {"relative/config", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(xdg ? xdg : "unset");
        fs::remove_all(home / ".config");
        if (xdg) setenv("XDG_CONFIG_HOME", xdg, 1); else unsetenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(storeConfig());
        EXPECT_TRUE(fs::exists(home / ".config" / "Quendra" / "Brevant Resource Sharing" / "E164"));
        EXPECT_FALSE(fs::exists("relative"));
        EXPECT_TRUE(loadConfig());
    }
}

TEST_F(StoreTest, StoreStopsAtTheFirstFailingValue) {
    writeAll(padded("old", 25), padded("old", 18), padded("old", 256), std::string("1\0", 2));
    // A folder in the place of "IP Address" refuses the rename of its new value.
    fs::remove(key / "IP Address");
    fs::create_directories(key / "IP Address" / "inside");
    setConfig("new", "00:11:22:33:44:55", "10.0.0.1", "3");
    EXPECT_FALSE(storeConfig());
    EXPECT_EQ(readValue("E164"), padded("new", 25));
    EXPECT_EQ(readValue("MAC Address"), std::string("00:11:22:33:44:55") + '\0');
    EXPECT_TRUE(fs::is_directory(key / "IP Address"));
    EXPECT_EQ(readValue("Search Method"), std::string("1\0", 2));
    for (const auto& e : fs::directory_iterator(key))
        EXPECT_NE(e.path().filename().string().rfind(".tmp-", 0), 0u) << e.path();
}

TEST_F(StoreTest, NextStoreRemovesTemporariesOfAKilledOne) {
    writeValue(".tmp-E164", "half");
    writeValue(".tmp-Search Method", "3");
    setConfig("1", "", "", "1");
    ASSERT_TRUE(storeConfig());
    EXPECT_FALSE(fs::exists(key / ".tmp-E164"));
    EXPECT_FALSE(fs::exists(key / ".tmp-Search Method"));
}

// Runs storeConfig in a child that first makes `readOnlyPath` read-only in a
// private mount namespace (root ignores permission bits), or, when not root,
// takes the write bit away (given back after). Answers the child's storeConfig result.
bool storeWithReadOnly(const fs::path& readOnlyPath) {
    fs::perms mode = fs::status(readOnlyPath).permissions();
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNS) != 0) _exit(3);
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(3);
            if (mount(readOnlyPath.c_str(), readOnlyPath.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(3);
            if (mount(nullptr, readOnlyPath.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                _exit(3);
        } else if (chmod(readOnlyPath.c_str(), 0500) != 0) {
            _exit(3);
        }
        _exit(storeConfig() ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    fs::permissions(readOnlyPath, mode);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not make " << readOnlyPath << " read-only";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(StoreTest, StoreFailsWhereItCannotWrite) {
    setConfig("new", "", "", "1");
    // No key yet, configuration home read-only: the folders cannot be made.
    EXPECT_FALSE(storeWithReadOnly(root));
    EXPECT_FALSE(fs::exists(root / "Quendra"));

    // Key exists but is read-only: nothing changes.
    writeAll(padded("old", 25), padded("", 18), padded("", 256), std::string("2\0", 2));
    EXPECT_FALSE(storeWithReadOnly(key));
    EXPECT_EQ(readValue("E164"), padded("old", 25));
    EXPECT_EQ(readValue("Search Method"), std::string("2\0", 2));
    ASSERT_TRUE(loadConfig());
}

// ---- Stores killed at a chosen point ----------------------------------------------
// The backend writes a value's temporary file, syncs it, renames it over the
// value and syncs the folder. This program defines fsync and renameat itself
// (code linked into a program calls the program's own before the C library's),
// so that a child can kill itself at one named point of one value.
enum class Stage { BeforeSync, BeforeRename, AfterRename };
const char* stageName(Stage s) {
    return s == Stage::BeforeSync ? "before sync" : s == Stage::BeforeRename ? "before rename" : "after rename";
}

struct KillPoint {
    Stage stage;
    std::string value;  // the value's name
};
const KillPoint* armedPoint = nullptr;  // set in the child only

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void killAt(Stage stage, const std::string& file) {
    if (armedPoint == nullptr || armedPoint->stage != stage) return;
    if (file == armedPoint->value || file == ".tmp-" + armedPoint->value) raise(SIGKILL);
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (armedPoint != nullptr) {
        char target[PATH_MAX];
        ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n > 0) killAt(Stage::BeforeSync, baseName(std::string(target, static_cast<std::size_t>(n))));
    }
    return real(fd);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    static const auto real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
    killAt(Stage::BeforeRename, to);
    int result = real(fromFolder, from, toFolder, to);
    killAt(Stage::AfterRename, to);
    return result;
}

namespace {

// At every point of every value: the values before it are new, those after
// it old, it itself new only once renamed; a killed store's temporary file is
// there until the next store removes it.
TEST_F(StoreTest, KilledStoreLeavesEveryValueOldOrNew) {
    setConfig("111111111111", "00:11:22:33:44:55", "10.0.0.1", "1");
    const ClientConfig first = clientState().config;
    setConfig("2222222222222222222222", "aa:bb:cc:dd:ee:ff", "192.168.200.250", "3");
    const ClientConfig second = clientState().config;
    auto fields = [](const ClientConfig& c) {
        return std::vector<std::string>{bytesOf(c.e164, 25), bytesOf(c.mac, 18), bytesOf(c.ipText, 256),
                                        bytesOf(c.searchMethod, 2)};
    };

    for (int value = 0; value < 4; ++value) {
        for (Stage stage : {Stage::BeforeSync, Stage::BeforeRename, Stage::AfterRename}) {
            const KillPoint point{stage, ValueNames[value]};
            SCOPED_TRACE(point.value + ", " + stageName(stage));
            clientState().config = first;
            ASSERT_TRUE(storeConfig());
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                clientState().config = second;
                armedPoint = &point;
                storeConfig();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the store did not reach the point";

            std::memset(&clientState().config, 'x', sizeof clientState().config);
            ASSERT_TRUE(loadConfig());
            const std::vector<std::string> got = fields(clientState().config), old = fields(first),
                                           now = fields(second);
            for (int i = 0; i < 4; ++i) {
                bool isNew = i < value || (i == value && stage == Stage::AfterRename);
                EXPECT_EQ(got[i], isNew ? now[i] : old[i]) << ValueNames[i];
                EXPECT_EQ(fs::file_size(key / ValueNames[i]), ValueSizes[i]) << ValueNames[i];
            }
            EXPECT_EQ(fs::exists(key / (".tmp-" + point.value)), stage != Stage::AfterRename);

            // The next store removes whatever temporary file the kill left.
            clientState().config = first;
            ASSERT_TRUE(storeConfig());
            int entries = 0;
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(key)) ++entries;
            EXPECT_EQ(entries, 4);
        }
    }
}

// Two programs storing at once (two starts at the same moment) both succeed,
// and each value ends whole.
TEST_F(StoreTest, ConcurrentStoresBothSucceed) {
    setConfig("111", "00:11:22:33:44:55", "10.0.0.1", "1");
    const ClientConfig first = clientState().config;
    setConfig("222", "aa:bb:cc:dd:ee:ff", "10.0.0.2", "3");
    const ClientConfig second = clientState().config;
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            clientState().config = i == 0 ? first : second;
            for (int round = 0; round < 150; ++round)
                if (!storeConfig()) _exit(1);
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a store failed";
    }
    ASSERT_TRUE(loadConfig());
    const ClientConfig& c = clientState().config;
    EXPECT_TRUE(std::memcmp(c.e164, first.e164, 25) == 0 || std::memcmp(c.e164, second.e164, 25) == 0);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(key)) ++entries;
    EXPECT_EQ(entries, 4);
}

// Each row: XDG_CONFIG_DIRS (folders named below the test's root, "@" for
// the root itself) and the preset E164 that loads, or "" when the load fails.
// Folders "a" and "c" hold no preset, "b" and "d" hold one each, "bad" one
// with an oversized value.
struct PresetCase {
    const char* name;
    const char* dirs;
    const char* loads;
};

TEST_F(StoreTest, PresetComesFromTheFirstConfigDirThatHoldsOne) {
    fs::create_directories(root / "a");
    fs::create_directories(root / "c" / "Quendra");  // the parent only: holds no key
    writePreset(root / "b", "222");
    writePreset(root / "d", "444");
    writePreset(root / "bad", "999");
    writeValueIn(presetKey(root / "bad"), "E164", std::string(26, '9'));
    const PresetCase cases[] = {
        {"first that holds one wins", "@/a:@/b:@/d", "222"},
        {"folders without a key are passed over", "@/c:@/a:@/d:@/b", "444"},
        {"relative and empty entries are ignored", "b::relative/d:@/d", "444"},
        {"a bad preset fails the load, later ones are not tried", "@/bad:@/b", ""},
        {"no folder holds one", "@/a:@/c", ""},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dirs = c.dirs;
        for (std::size_t at; (at = dirs.find('@')) != std::string::npos;) dirs.replace(at, 1, root.string());
        setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
        std::memset(&clientState().config, 'x', sizeof clientState().config);
        EXPECT_EQ(loadConfig(), c.loads[0] != '\0');
        if (c.loads[0] != '\0') {
            EXPECT_EQ(bytesOf(clientState().config.e164, 25), padded(c.loads, 25));
        }
        EXPECT_FALSE(fs::exists(root / "Quendra")) << "a load made the user's folder";
    }
}

TEST_F(StoreTest, UsersFolderWinsOverAPresetEvenWhenIncomplete) {
    writePreset(root / "preset", "111", "00:11:22:33:44:55", std::string("2\0", 2));
    setenv("XDG_CONFIG_DIRS", (root / "preset").c_str(), 1);
    writeAll(padded("555", 25), padded("", 18), padded("", 256), std::string("1\0", 2));
    ASSERT_TRUE(loadConfig());
    EXPECT_EQ(bytesOf(clientState().config.e164, 25), padded("555", 25));

    // A user's folder that lacks a value fails the load: no value comes from the preset.
    fs::remove(key / "IP Address");
    EXPECT_FALSE(loadConfig());
    // So does an empty one: the folder alone is the user's configuration.
    fs::remove_all(key);
    fs::create_directories(key);
    EXPECT_FALSE(loadConfig());
}

TEST_F(StoreTest, StoreWritesTheUsersFolderAndNeverThePreset) {
    const fs::path preset = presetKey(root / "preset");
    writePreset(root / "preset", "", "00:11:22:33:44:55", std::string("2\0", 2));
    setenv("XDG_CONFIG_DIRS", (root / "preset").c_str(), 1);
    std::vector<std::string> before;
    for (const char* name : ValueNames) before.push_back(readValueIn(preset, name));

    ASSERT_TRUE(loadConfig());
    ASSERT_TRUE(storeConfig());
    EXPECT_EQ(readValue("MAC Address"), std::string("00:11:22:33:44:55") + '\0');
    EXPECT_EQ(readValue("Search Method"), std::string("2\0", 2));
    setConfig("4930123456", "", "", "1");
    ASSERT_TRUE(storeConfig());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readValueIn(preset, ValueNames[i]), before[i]) << ValueNames[i];
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(preset)) ++entries;
    EXPECT_EQ(entries, 4);
    // From now on the user's own values load.
    ASSERT_TRUE(loadConfig());
    EXPECT_EQ(bytesOf(clientState().config.e164, 25), padded("4930123456", 25));

    // A user's folder that cannot be made fails the store; the preset is not written instead.
    fs::remove_all(root / "Quendra");
    std::ofstream(root / "Quendra") << "a file where the folder would go";
    EXPECT_FALSE(storeConfig());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readValueIn(preset, ValueNames[i]), before[i]) << ValueNames[i];
}

// Without XDG_CONFIG_DIRS the preset is in /etc/xdg: a child puts a tmpfs over
// it in a private mount namespace (root only), so the machine's stays untouched.
TEST_F(StoreTest, PresetDefaultsToEtcXdg) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(3);
        fs::create_directories("/etc/xdg");
        if (mount("tmpfs", "/etc/xdg", "tmpfs", 0, "size=1m,mode=0755") != 0) _exit(3);
        writePreset("/etc/xdg", "777");
        unsetenv("XDG_CONFIG_DIRS");
        bool fromDefault = loadConfig() && std::memcmp(clientState().config.e164, "777", 4) == 0;
        setenv("XDG_CONFIG_DIRS", "", 1);  // empty: the default too
        bool fromEmpty = loadConfig();
        _exit(fromDefault && fromEmpty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not mount a tmpfs over /etc/xdg";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
