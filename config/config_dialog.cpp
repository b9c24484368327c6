// The configuration dialog (template 102): how the phone is found and its
// identifier. OK is enabled only while the selected method's identifier passes
// its check; start reading at configDialogProc.
#include <cstddef>
#include <cstdint>

#include "core/checks.h"
#include "config/dialogs.h"
#include "core/client_state.h"
#include "resources/resources.h"

namespace {

// Characters of each edit that count; the rest is ignored by checks and storing.
constexpr int E164Limit = 24, MacLimit = 17, IpLimit = 255;

// Kept for the life of the process: a second opening starts from what the
// first one left, not from a fresh state.
struct ConfigDialogState {
    CheckResult e164Check = Empty;
    CheckResult macCheck = Empty;
    CheckResult ipCheck = Empty;
    int selectedMethod = 0;  // 1000, 1001, 1002, or 0 before any selection
};

ConfigDialogState dialogState;

CheckResult checkIp(const char* text) { return parseIpv4(text, nullptr); }

void updateOk(WindowHandle dialog) {
    const ConfigDialogState& s = dialogState;
    bool enable = (s.selectedMethod == E164RadioId && s.e164Check == Valid) ||
                  (s.selectedMethod == MacRadioId && s.macCheck == Valid) ||
                  (s.selectedMethod == IpRadioId && s.ipCheck == Valid);
    enableWindow(getDlgItem(dialog, IDOK), enable);
}

void selectMethod(WindowHandle dialog, int radioId) {
    checkRadioButton(dialog, E164RadioId, IpRadioId, radioId);
    dialogState.selectedMethod = radioId;
}

// The edit's first `limit` characters into text (limit + 1 bytes); answers the count.
int readEdit(WindowHandle dialog, int id, char* text, int limit) {
    text[0] = '\0';
    int length = getDlgItemText(dialog, id, text, limit + 1);
    if (length < 0) length = 0;
    if (length > limit) length = limit;
    text[length] = '\0';
    return length;
}

void recheck(WindowHandle dialog, int editId) {
    char text[IpLimit + 1];
    switch (editId) {
        case E164EditId:
            readEdit(dialog, editId, text, E164Limit);
            dialogState.e164Check = checkE164(text);
            break;
        case MacEditId:
            readEdit(dialog, editId, text, MacLimit);
            dialogState.macCheck = checkMac(text);
            break;
        case IpEditId:
            readEdit(dialog, editId, text, IpLimit);
            dialogState.ipCheck = checkIp(text);
            break;
    }
    updateOk(dialog);
}

void open(WindowHandle dialog) {
    ClientConfig& config = clientState().config;
    switch (searchMethodOf(config)) {
        case SearchMethod::ByE164: selectMethod(dialog, E164RadioId); break;
        case SearchMethod::ByMac: selectMethod(dialog, MacRadioId); break;
        case SearchMethod::ByAddress: selectMethod(dialog, IpRadioId); break;
        default: break;  // nothing checked, selectedMethod as it was
    }
    dialogState.e164Check = checkE164(config.e164);
    setDlgItemText(dialog, E164EditId, config.e164);
    dialogState.macCheck = checkMac(config.mac);
    setDlgItemText(dialog, MacEditId, config.mac);
    dialogState.ipCheck = checkIp(config.ipText);
    setDlgItemText(dialog, IpEditId, config.ipText);
    updateOk(dialog);
}

// Each identifier that passes its check is kept, selected or not; each that
// fails is cleared.
void storeFields(WindowHandle dialog) {
    ClientConfig& config = clientState().config;
    char text[IpLimit + 1] = "";
    struct Field {
        int editId;
        int limit;
        CheckResult check;
        char* field;
        std::size_t capacity;
    };
    const Field fields[] = {
        {E164EditId, E164Limit, dialogState.e164Check, config.e164, sizeof config.e164},
        {MacEditId, MacLimit, dialogState.macCheck, config.mac, sizeof config.mac},
        {IpEditId, IpLimit, dialogState.ipCheck, config.ipText, sizeof config.ipText},
    };
    for (const Field& f : fields) {
        int length = f.check == Valid ? readEdit(dialog, f.editId, text, f.limit) : 0;
        setTextField(f.field, f.capacity, text, static_cast<std::size_t>(length));
    }
    // No radio checked: the stored method stays as it was.
    if (isDlgButtonChecked(dialog, E164RadioId) == BST_CHECKED) setSearchMethod(config, SearchMethod::ByE164);
    else if (isDlgButtonChecked(dialog, MacRadioId) == BST_CHECKED) setSearchMethod(config, SearchMethod::ByMac);
    else if (isDlgButtonChecked(dialog, IpRadioId) == BST_CHECKED) setSearchMethod(config, SearchMethod::ByAddress);
}

std::intptr_t configDialogProc(WindowHandle dialog, unsigned message, WParam wParam, LParam) {
    if (message == WM_INITDIALOG) {
        open(dialog);
        return 1;  // the platform gives the first focus (radio 1000, unclicked)
    }
    if (message != WM_COMMAND) return 0;
    int id = static_cast<short>(loWord(wParam));
    unsigned code = hiWord(wParam);
    switch (id) {
        case E164RadioId:
        case MacRadioId:
        case IpRadioId:
            // Any notification: the dialog's own handling keeps the three exclusive.
            selectMethod(dialog, id);
            updateOk(dialog);
            return 1;
        case E164EditId:
        case MacEditId:
        case IpEditId:
            if (code == EN_UPDATE) recheck(dialog, id);
            return 1;
        case IDOK:
            // OK can only arrive while enabled, so the rule is not tested again here.
            storeFields(dialog);
            endDialog(dialog, IDOK);
            return 1;
        case IDCANCEL:
            endDialog(dialog, IDCANCEL);
            return 1;
        default:
            return 0;
    }
}

}  // namespace

DialogResult runConfigDialog(WindowHandle owner) {
    // Any end but Cancel, a dialog that could not be shown included, counts as OK.
    std::intptr_t result = dialogBox(findDialogTemplate(ConfigDialogId), owner, configDialogProc);
    return result == IDCANCEL ? DialogResult::Cancel : DialogResult::Ok;
}
