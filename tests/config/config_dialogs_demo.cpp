// Opens the configuration and password dialogs for real, as start-up will:
// load, ask, store, ask for the password; then prints what was confirmed
// (the password only as its length). Exit status 0, also when cancelled.
#include <cstdio>
#include <cstring>

#include "config/dialogs.h"
#include "config/store.h"
#include "core/client_state.h"
#include "platform/secure/secure.h"
#include "platform/window/window.h"

int main() {
    ClientConfig& config = clientState().config;
    std::snprintf(clientState().title, sizeof clientState().title, "Configuration dialogs");
    if (!loadConfig()) {
        std::printf("loaded: nothing\n");
    } else {
        std::printf("loaded: method '%s' e164 '%s' mac '%s' ip '%s'\n", config.searchMethod, config.e164, config.mac,
                    config.ipText);
    }
    std::fflush(stdout);
    if (runConfigDialog(nullptr) == DialogResult::Cancel) {
        std::printf("configuration: cancelled\n");
        return 0;
    }
    std::printf("configuration: method '%s' e164 '%s' mac '%s' ip '%s'\n", config.searchMethod, config.e164,
                config.mac, config.ipText);
    if (!storeConfig()) {
        std::printf("store: failed\n");
        std::fflush(stdout);
        messageBox(nullptr, StoreFailedText, clientState().title, MB_ICONEXCLAMATION | MB_OK);
        return 0;
    }
    std::printf("store: done\n");
    std::fflush(stdout);
    if (runPasswordDialog(nullptr) == DialogResult::Cancel) {
        std::printf("password: cancelled\n");
        return 0;
    }
    std::printf("password: %zu characters\n", std::strlen(config.password));
    secureWipe(config.password, sizeof config.password);
    return 0;
}
