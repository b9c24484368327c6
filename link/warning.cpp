// showError: the text of the current code, captioned with the title, through
// the window layer's message box, which blocks only the calling thread (the
// receiver calls it with no owner).
#include "link/warning.h"

#include "core/client_state.h"
#include "platform/window/window.h"

void showError(Window* owner) {
    ClientState& s = clientState();
    messageBox(owner, errorText(s.error.load()), s.title, MB_ICONEXCLAMATION | MB_OK);
}
