#include "link/warning.h"

#include "core/client_state.h"
#include "platform/window/window.h"

void showError(Window* owner) {
    ClientState& s = clientState();
    messageBox(owner, errorText(s.error.load()), s.title, MB_ICONEXCLAMATION | MB_OK);
}
