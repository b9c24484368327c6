// The client's first dialog (the configuration template) through the window
// layer on X11, with nothing else: what the dialog benchmark starts.
#include "platform/window/window.h"
#include "resources/resources.h"

namespace {

std::intptr_t idleProc(WindowHandle, unsigned message, WParam, LParam) { return message == WM_INITDIALOG ? 1 : 0; }

}  // namespace

int main() {
    dialogBox(findDialogTemplate(ConfigDialogId), nullptr, idleProc);
    return 0;
}
