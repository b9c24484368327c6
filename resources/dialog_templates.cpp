// Dialog templates 102 (configuration) and 130 (password) as data, in
// dialog units; control order is also the tab and drawing order.
#include "resources/resources.h"

namespace {

constexpr std::uint32_t Child = WS_CHILD | WS_VISIBLE;
constexpr std::uint32_t EditStyle = Child | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;

// The group box starts its own group, so radio 1002 is outside the platform's
// group of 1000 and 1001; the dialog keeps the three exclusive itself.
constexpr DialogItemTemplate configItems[] = {
    {"Button", "E164 Value", E164RadioId, Child | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 18, 24, 53, 10},
    {"Button", "MAC Address", MacRadioId, Child | BS_AUTORADIOBUTTON, 18, 42, 59, 10},
    {"Button", "Settings", StaticId, Child | BS_GROUPBOX | WS_GROUP, 7, 7, 173, 77},
    {"Button", "IP Address", IpRadioId, Child | BS_AUTORADIOBUTTON, 18, 60, 50, 10},
    {"Button", "OK", IDOK, Child | BS_PUSHBUTTON | WS_TABSTOP, 24, 96, 58, 16},
    {"Button", "Cancel", IDCANCEL, Child | BS_PUSHBUTTON | WS_TABSTOP, 102, 96, 59, 16},
    {"Edit", "", E164EditId, EditStyle, 84, 22, 80, 12},
    {"Edit", "", MacEditId, EditStyle, 84, 40, 80, 12},
    {"Edit", "", IpEditId, EditStyle, 84, 58, 80, 12},
};

// Caption without a system menu (no close box); system-modal, brought to the
// foreground, made even if a control fails, and no idle messages to the owner.
constexpr DialogTemplate configDialog = {
    WS_POPUP | WS_CAPTION | DS_SYSMODAL | DS_SETFOREGROUND | DS_NOFAILCREATE | DS_NOIDLEMSG | DS_MODALFRAME |
        DS_SETFONT,
    0, 0, 190, 119,
    "IP Phone Configuration",
    8, "MS Sans Serif",
    configItems, static_cast<int>(sizeof configItems / sizeof configItems[0]),
};

constexpr DialogItemTemplate passwordItems[] = {
    {"Button", "OK", IDOK, Child | BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 70, 50, 14},
    {"Button", "Cancel", IDCANCEL, Child | BS_PUSHBUTTON | WS_TABSTOP, 100, 70, 50, 14},
    {"Edit", "", PasswordEditId, EditStyle | ES_PASSWORD, 20, 30, 140, 12},
    {"Button", "User Password", StaticId, Child | BS_GROUPBOX, 14, 14, 157, 48},
};

// Modal with a close box; neither topmost nor brought to the foreground.
constexpr DialogTemplate passwordDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0, 0, 190, 95,
    "IP Phone Password Entry",
    8, "MS Sans Serif",
    passwordItems, static_cast<int>(sizeof passwordItems / sizeof passwordItems[0]),
};

}  // namespace

const DialogTemplate* findDialogTemplate(int id) {
    switch (id) {
        case ConfigDialogId: return &configDialog;
        case PasswordDialogId: return &passwordDialog;
        default: return nullptr;
    }
}
