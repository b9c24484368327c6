// Loading and storing the four identifier values of ClientConfig. Each value
// is the whole field (text, terminator, zeros), so the stored sizes are fixed.
// Neither operation sets `error` or shows anything: start-up decides.
#include "config/store.h"

#include <cstddef>
#include <cstring>

#include "core/client_state.h"
#include "platform/store/store.h"

const char* const StoreFailedText = "Unable to save the configuration";

namespace {

constexpr char KeyPath[] = "Quendra\\Brevant Resource Sharing";

struct StoredValue {
    const char* name;
    char* field;
    std::size_t capacity;
};

// In the order they are read and written.
void storedValues(ClientConfig& config, StoredValue (&values)[4]) {
    values[0] = {"E164", config.e164, sizeof config.e164};
    values[1] = {"MAC Address", config.mac, sizeof config.mac};
    values[2] = {"IP Address", config.ipText, sizeof config.ipText};
    values[3] = {"Search Method", config.searchMethod, sizeof config.searchMethod};
}

// Reads the four values in order, stopping at the first that fails.
bool readValues(const StoreKey& key, const StoredValue (&values)[4]) {
    for (const StoredValue& value : values) {
        std::memset(value.field, 0, value.capacity);
        std::size_t length = 0;
        if (!readStoreValue(key, value.name, value.field, value.capacity, &length)) return false;
        // A value that fills its field without a zero byte (never written by
        // storeConfig) is cut to one byte less, so every field stays terminated.
        if (length == value.capacity && std::memchr(value.field, 0, value.capacity) == nullptr)
            value.field[value.capacity - 1] = '\0';
    }
    return true;
}

}  // namespace

bool loadConfig() {
    StoredValue values[4];
    storedValues(clientState().config, values);
    StoreKey key;
    bool ok = false;
    if (openStoreKey(KeyPath, &key)) {
        ok = readValues(key, values);
        closeStoreKey(&key);
    }
    // All or nothing: the dialog opens with every stored value or with none.
    if (!ok)
        for (const StoredValue& value : values) std::memset(value.field, 0, value.capacity);
    return ok;
}

bool storeConfig() {
    StoreKey key;
    if (!createStoreKey(KeyPath, &key)) return false;
    StoredValue values[4];
    storedValues(clientState().config, values);
    bool ok = true;
    for (const StoredValue& value : values) {
        if (!writeStoreValue(key, value.name, value.field, value.capacity)) {
            ok = false;
            break;
        }
    }
    closeStoreKey(&key);
    return ok;
}
