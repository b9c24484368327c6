// showError: the text of the current code, captioned with the title, through
// the window layer's message box, which blocks only the calling thread (the
// receiver calls it with no owner).
#include "link/warning.h"

#include "core/client_state.h"
#include "platform/window/window.h"

void showError(Window* owner) { showError(owner, static_cast<ErrorCode>(clientState().error.load())); }

void showError(Window* owner, ErrorCode code) {
    messageBox(owner, errorText(code), clientState().title, MB_ICONEXCLAMATION | MB_OK);
}
