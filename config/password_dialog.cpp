// The password dialog (template 130): the password the login's digests are
// made from. It lives in ClientConfig in memory only; every buffer here that
// held it is wiped before it goes out of scope.
#include <cstdint>

#include "config/dialogs.h"
#include "core/client_state.h"
#include "platform/secure/secure.h"
#include "resources/resources.h"

namespace {

constexpr int PasswordLimit = 23;

void takePassword(WindowHandle dialog) {
    char typed[PasswordLimit + 1] = "";
    int length = getDlgItemText(dialog, PasswordEditId, typed, sizeof typed);
    if (length < 0) length = 0;
    if (length > PasswordLimit) length = PasswordLimit;
    char* password = clientState().config.password;
    secureWipe(password, PasswordCapacity);
    setTextField(password, PasswordCapacity, typed, static_cast<std::size_t>(length));
    secureWipe(typed, sizeof typed);
}

std::intptr_t passwordDialogProc(WindowHandle dialog, unsigned message, WParam wParam, LParam) {
    switch (message) {
        case WM_INITDIALOG:
            // The first tab stop is OK; the caret belongs in the edit, so the
            // dialog sets the focus itself and tells the platform not to.
            setFocus(getDlgItem(dialog, PasswordEditId));
            return 0;
        case WM_COMMAND:
            switch (static_cast<short>(loWord(wParam))) {
                case IDOK:
                    takePassword(dialog);
                    endDialog(dialog, IDOK);
                    return 1;
                case IDCANCEL:  // button, Escape or the close box
                    endDialog(dialog, IDCANCEL);
                    return 1;
                default:
                    return 0;  // edit changes are not acted on
            }
        default:
            return 0;
    }
}

}  // namespace

DialogResult runPasswordDialog(WindowHandle owner) {
    std::intptr_t result = dialogBox(findDialogTemplate(PasswordDialogId), owner, passwordDialogProc);
    return result == IDCANCEL ? DialogResult::Cancel : DialogResult::Ok;
}
