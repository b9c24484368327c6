// Registry-like configuration values: a key holds named values of raw bytes.
// On Linux a key is a folder under the user's configuration home and a value
// one file (posix/store_files.cpp). Start reading at openStoreKey.
#pragma once

#include <cstddef>
#include <cstdint>

// An open key; `handle` belongs to the backend (a folder's descriptor on POSIX).
struct StoreKey {
    std::intptr_t handle = -1;
    bool writing = false;
};

// `path` names the key below the configuration home, parts separated by '\\'
// as in a registry path ("Quendra\\Brevant Resource Sharing").
// Opens an existing key for reading values; false when it does not exist.
// While the user's key does not exist, opens the machine-wide preset of the
// same path instead (on POSIX below $XDG_CONFIG_DIRS), which is never written.
bool openStoreKey(const char* path, StoreKey* key);
// Opens the key for writing, creating missing folders. A writer holds the key
// alone until closeStoreKey, and removes what an interrupted writer left.
bool createStoreKey(const char* path, StoreKey* key);
void closeStoreKey(StoreKey* key);

// Reads value `name` into buffer (capacity bytes). Fails when the value is
// missing or holds more than capacity bytes; *length gets the bytes read.
bool readStoreValue(const StoreKey& key, const char* name, void* buffer, std::size_t capacity,
                    std::size_t* length);
// Replaces value `name` as a whole: after a crash it holds either the old or
// the new bytes, never a part. The key must come from createStoreKey.
bool writeStoreValue(const StoreKey& key, const char* name, const void* data, std::size_t length);
