// The two dialogs' behaviour as tables of cases, run on both user32s: our own
// (the common layer on the scripted driver, dialogs_test.cpp) and, in the
// Windows build, Windows' own under Wine with real input (dialogs_user32_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/dialogs.h"
#include "core/client_state.h"
#include "resources/resources.h"

namespace dialog_cases {

inline void setField(char* field, std::size_t capacity, const char* text) {
    setTextField(field, capacity, text, std::strlen(text));
}

inline void setStored(const char* method, const char* e164, const char* mac, const char* ip) {
    ClientConfig& c = clientState().config;
    setField(c.searchMethod, sizeof c.searchMethod, method);
    setField(c.e164, sizeof c.e164, e164);
    setField(c.mac, sizeof c.mac, mac);
    setField(c.ipText, sizeof c.ipText, ip);
}

// The whole field: the text, then zeros to its end.
inline std::string field(const char* data, std::size_t capacity) { return std::string(data, capacity); }
inline std::string padded(const std::string& text, std::size_t capacity) {
    std::string out = text;
    out.resize(capacity, '\0');
    return out;
}

// Start-up owns the dialogs by its still hidden main window; so do the tests
// that look at the dialog's own window.
inline WindowHandle hiddenOwner() {
    static const WindowClass ownerClass = {"ConfigTestOwner", 0, defWindowProc, nullptr, nullptr, COLOR_WINDOW + 1};
    registerClass(&ownerClass);
    return createWindow("ConfigTestOwner", "owner", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, 0,
                        CW_USEDEFAULT, 0, nullptr);
}

// ---- Configuration dialog ------------------------------------------------------------

enum class Do {
    Select,   // click radio `id`
    Type,     // click edit `id`, type text at the end
    Replace,  // click edit `id`, select all of it, type text over it
    Enter,    // the Enter key wherever the focus is
};

struct Step {
    Do what;
    int id;
    std::string text;
    bool okEnabled;  // expected once the step is done
};

enum class End { OkButton, EnterKey, CancelButton, EscapeKey, CloseRequest };

struct ConfigCase {
    const char* name;
    const char *method, *e164, *mac, *ip;  // in ClientConfig when the dialog opens
    int checkedAtOpen;                     // radio id, 0: none
    bool okAtOpen;
    std::vector<Step> steps;
    End end;
    DialogResult result;
    const char *wantMethod, *wantE164, *wantMac, *wantIp;  // ClientConfig afterwards
};

inline const std::string E30 = "123456789012345678901234567890";

inline const std::vector<ConfigCase>& configCases() {
    static const std::vector<ConfigCase> cases = {
        {"first run: nothing checked, all empty, OK disabled",
         "", "", "", "", 0, false, {}, End::EscapeKey, DialogResult::Cancel, "", "", "", ""},
        {"MAC typed to its last digit, then E164 with nothing typed",
         "", "", "", "", 0, false,
         {{Do::Select, MacRadioId, "", false},
          {Do::Type, MacEditId, "00:11:22:33:44:5", false},
          {Do::Type, MacEditId, "5", true},
          {Do::Select, E164RadioId, "", false},
          {Do::Select, MacRadioId, "", true}},
         End::OkButton, DialogResult::Ok, "2", "", "00:11:22:33:44:55", ""},
        {"MAC followed by more characters: the first 17 pass and are stored",
         "", "", "", "", 0, false,
         {{Do::Select, MacRadioId, "", false}, {Do::Type, MacEditId, "00:11:22:33:44:55xyz", true}},
         End::EnterKey, DialogResult::Ok, "2", "", "00:11:22:33:44:55", ""},
        {"E164 of 30 characters is stored as its first 24",
         "", "", "", "", 0, false,
         {{Do::Select, E164RadioId, "", false}, {Do::Type, E164EditId, E30, true}},
         End::OkButton, DialogResult::Ok, "1", "123456789012345678901234", "", ""},
        {"stored method 3 with 10.0.0.300 opens with IP checked and OK disabled",
         "3", "", "", "10.0.0.300", IpRadioId, false,
         {{Do::Replace, IpEditId, "10.0.0.30", true}},
         End::OkButton, DialogResult::Ok, "3", "", "", "10.0.0.30"},
        {"E164 confirmed while the MAC edit fails its check: MAC cleared",
         "2", "", "00:11:22:33:44:55", "", MacRadioId, true,
         {{Do::Replace, MacEditId, "00:11:22", false},
          {Do::Select, E164RadioId, "", false},
          {Do::Type, E164EditId, "4930", true}},
         End::OkButton, DialogResult::Ok, "1", "4930", "", ""},
        {"letters are a valid E164 value",
         "", "", "", "", 0, false,
         {{Do::Select, E164RadioId, "", false}, {Do::Type, E164EditId, "abc", true}},
         End::EnterKey, DialogResult::Ok, "1", "abc", "", ""},
        {"every identifier that passes is stored, selected or not",
         "", "", "", "", 0, false,
         {{Do::Select, IpRadioId, "", false},
          {Do::Type, E164EditId, "555", false},
          {Do::Type, MacEditId, "AA:bb:CC:dd:EE:ff", false},
          {Do::Type, IpEditId, "192.168.1.10", true}},
         End::OkButton, DialogResult::Ok, "3", "555", "AA:bb:CC:dd:EE:ff", "192.168.1.10"},
        {"Enter does nothing while OK is disabled",
         "", "", "", "", 0, false,
         {{Do::Select, MacRadioId, "", false},
          {Do::Type, MacEditId, "00:11", false},
          {Do::Enter, 0, "", false}},
         End::EscapeKey, DialogResult::Cancel, "", "", "", ""},
        {"stored values open checked and enabled; Enter confirms them unchanged",
         "1", "4930123", "00:11:22:33:44:55", "10.0.0.1", E164RadioId, true, {},
         End::EnterKey, DialogResult::Ok, "1", "4930123", "00:11:22:33:44:55", "10.0.0.1"},
        {"Cancel keeps the configuration as it was",
         "1", "4930", "", "", E164RadioId, true,
         {{Do::Replace, E164EditId, "999", true}, {Do::Select, IpRadioId, "", false}},
         End::CancelButton, DialogResult::Cancel, "1", "4930", "", ""},
        {"the window manager's close is Cancel",
         "2", "", "00:11:22:33:44:55", "", MacRadioId, true,
         {{Do::Replace, MacEditId, "", false}},
         End::CloseRequest, DialogResult::Cancel, "2", "", "00:11:22:33:44:55", ""},
        {"an emptied selected identifier disables OK",
         "1", "1", "", "", E164RadioId, true,
         {{Do::Replace, E164EditId, "", false}, {Do::Type, E164EditId, "2", true}},
         End::OkButton, DialogResult::Ok, "1", "2", "", ""},
    };
    return cases;
}

// The four fields as the case leaves them, each to its whole size.
inline void expectConfirmed(const ConfigCase& c) {
    const ClientConfig& cfg = clientState().config;
    EXPECT_EQ(field(cfg.searchMethod, 2), padded(c.wantMethod, 2));
    EXPECT_EQ(field(cfg.e164, 25), padded(c.wantE164, 25));
    EXPECT_EQ(field(cfg.mac, 18), padded(c.wantMac, 18));
    EXPECT_EQ(field(cfg.ipText, 256), padded(c.wantIp, 256));
}

// ---- Password dialog ------------------------------------------------------------------

struct PasswordCase {
    const char* name;
    std::string typed;
    End end;
    DialogResult result;
    std::string password;  // afterwards; the field held "before" when the dialog opened
};

inline const std::vector<PasswordCase>& passwordCases() {
    static const std::vector<PasswordCase> cases = {
        {"typed and Enter", "s3cr3t", End::EnterKey, DialogResult::Ok, "s3cr3t"},
        {"nothing typed gives an empty password", "", End::OkButton, DialogResult::Ok, ""},
        {"30 characters are cut to 23", E30, End::OkButton, DialogResult::Ok, E30.substr(0, 23)},
        {"Cancel button keeps the old one", "new", End::CancelButton, DialogResult::Cancel, "before"},
        {"Escape keeps the old one", "new", End::EscapeKey, DialogResult::Cancel, "before"},
        {"close box keeps the old one", "new", End::CloseRequest, DialogResult::Cancel, "before"},
    };
    return cases;
}

}  // namespace dialog_cases
