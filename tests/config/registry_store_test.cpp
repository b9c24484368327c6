// The configuration store on the registry (Windows build, run under Wine in
// the unit-test prefix): the user's key under HKEY_CURRENT_USER, REG_SZ values
// of the fields' whole sizes, and the machine-wide preset under
// HKEY_LOCAL_MACHINE read only while the user has no key, never written.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "config/store.h"
#include "core/client_state.h"

namespace {

// Runs storeConfig and loadConfig against real registry keys and checks the result with raw
// registry calls, so an error made alike in storing and loading still shows. Both functions work
// on the one configuration in clientState(): a test fills it before a store and resets it before
// loading back, which proves that the values came from the registry. The fixture deletes both
// Quendra trees around each test, so tests don't depend on their order but can't share a registry
// at the same time.
constexpr char UserKey[] = "Software\\Quendra\\Brevant Resource Sharing";
// Registry key names ignore case, so only the root handle separates this key from UserKey.
constexpr char PresetKey[] = "SOFTWARE\\Quendra\\Brevant Resource Sharing";

// A missing key and a missing value look the same here: found stays false.
struct Value {
    DWORD type = 0;
    std::string bytes;
    bool found = false;
};

Value query(HKEY root, const char* key, const char* name) {
    Value v;
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return v;
    char buffer[1024];
    // Holds the capacity going in and the stored byte count coming out. A value over 1024 bytes
    // makes the query fail and counts as not found; the largest field takes 256.
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(k, name, nullptr, &v.type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS) {
        v.found = true;
        // Assigning by length keeps the zeros, so "3" stored in two bytes comes back with size 2.
        v.bytes.assign(buffer, size);
    }
    RegCloseKey(k);
    return v;
}

bool keyExists(HKEY root, const char* key) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// A value of `size` bytes: the text, then zeros.
void put(HKEY root, const char* key, const char* name, const char* text, std::size_t size) {
    HKEY k = nullptr;
    // Opens the key if it exists, so repeated calls add values to the same key. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    std::string bytes(text);
    bytes.resize(size, '\0');
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// Each size includes the terminating zero, for example 17 characters of a MAC address plus one.
void putAll(HKEY root, const char* key, const char* e164, const char* mac, const char* ip, const char* method) {
    put(root, key, "E164", e164, 25);
    put(root, key, "MAC Address", mac, 18);
    put(root, key, "IP Address", ip, 256);
    put(root, key, "Search Method", method, 2);
}

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear();
        resetClientStateForTest();
    }
    void TearDown() override { clear(); }
    static void clear() {
        // A missing tree only returns an error code, which is ignored, so this also works on a
        // fresh registry.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quendra");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendra");
    }
    static ClientConfig& config() { return clientState().config; }
};

TEST_F(RegistryStoreTest, FirstUseHasNoKeyAndLoadFails) {
    EXPECT_FALSE(loadConfig());
    // A load that created the key would hide the preset from every later load.
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, UserKey));
}

TEST_F(RegistryStoreTest, StoreWritesFourStringValuesOfTheWholeFieldSizes) {
    std::strcpy(config().mac, "00:11:22:33:44:55");
    std::strcpy(config().searchMethod, "3");
    std::strcpy(config().ipText, "10.1.2.3");
    ASSERT_TRUE(storeConfig());
    struct Expected {
        const char* name;
        std::size_t size;
        const char* text;
    };
    for (const Expected& e : {Expected{"E164", 25, ""}, Expected{"MAC Address", 18, "00:11:22:33:44:55"},
                              Expected{"IP Address", 256, "10.1.2.3"}, Expected{"Search Method", 2, "3"}}) {
        SCOPED_TRACE(e.name);
        const Value v = query(HKEY_CURRENT_USER, UserKey, e.name);
        ASSERT_TRUE(v.found);
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(v.bytes.size(), e.size);
        std::string expected(e.text);
        expected.resize(e.size, '\0');
        EXPECT_EQ(v.bytes, expected);
    }
    // The explicit length is needed because a plain literal would end at its first zero.
    EXPECT_EQ(query(HKEY_CURRENT_USER, UserKey, "Search Method").bytes, std::string("3\0", 2));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, PresetKey));  // the preset is never written
}

TEST_F(RegistryStoreTest, StoreThenLoadGivesTheSameFields) {
    std::strcpy(config().e164, "4930123456");
    std::strcpy(config().searchMethod, "1");
    ASSERT_TRUE(storeConfig());
    resetClientStateForTest();
    ASSERT_TRUE(loadConfig());
    EXPECT_STREQ(config().e164, "4930123456");
    EXPECT_STREQ(config().mac, "");
    EXPECT_STREQ(config().searchMethod, "1");
}

TEST_F(RegistryStoreTest, ValuesThatDoNotFitFailTheLoad) {
    putAll(HKEY_CURRENT_USER, UserKey, "1", "", "", "1");
    // Replaces only E164, with 30 bytes for a field of 25; the other three values still fit.
    put(HKEY_CURRENT_USER, UserKey, "E164", "123456789012345678901234567890", 30);
    EXPECT_FALSE(loadConfig());
    // Starts afresh, so that the second failure can come only from the missing value.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quendra");
    putAll(HKEY_CURRENT_USER, UserKey, "1", "", "", "1");
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, UserKey, 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
    RegDeleteValueA(k, "IP Address");
    RegCloseKey(k);
    EXPECT_FALSE(loadConfig());
}

TEST_F(RegistryStoreTest, PresetIsReadWhileTheUserHasNoKey) {
    putAll(HKEY_LOCAL_MACHINE, PresetKey, "", "00:1a:2b:3c:4d:5e", "", "2");
    ASSERT_TRUE(loadConfig());
    EXPECT_STREQ(config().mac, "00:1a:2b:3c:4d:5e");
    EXPECT_STREQ(config().searchMethod, "2");
    // What the user confirms goes to the user's key; the preset stays as it was.
    std::strcpy(config().mac, "00:00:00:00:00:01");
    ASSERT_TRUE(storeConfig());
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, PresetKey, "MAC Address").bytes, std::string("00:1a:2b:3c:4d:5e\0", 18));
    resetClientStateForTest();
    ASSERT_TRUE(loadConfig());
    EXPECT_STREQ(config().mac, "00:00:00:00:00:01");
}

TEST_F(RegistryStoreTest, AUserKeyWithBadValuesDoesNotBringThePresetBack) {
    putAll(HKEY_LOCAL_MACHINE, PresetKey, "", "00:1a:2b:3c:4d:5e", "", "2");
    // The key's existence alone picks the source, so the complete preset fills no gaps.
    put(HKEY_CURRENT_USER, UserKey, "E164", "4711", 25);  // the other three are missing
    EXPECT_FALSE(loadConfig());
}

}  // namespace
