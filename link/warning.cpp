#include "link/warning.h"

#include "core/client_state.h"
#include "platform/window/window.h"

void showError(Window* owner) { showError(owner, static_cast<ErrorCode>(clientState().error.load())); }

void showError(Window* owner, ErrorCode code) {
    messageBox(owner, errorText(code), clientState().title, MB_ICONEXCLAMATION | MB_OK);
}
