// The desktop's colour scheme: its settings portal (portal_settings.h) when
// it answers, else the XSETTINGS manager's theme name and GTK_THEME. Decided
// before the first window maps (so nothing shows light first), and followed
// while windows are open.

#include "platform/window/layer/desktop/portal_settings.h"
#include "platform/window/layer/x11/x11.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace x11::appearance {
namespace {

// What the XSETTINGS manager said, guarded by `lock`, and the scheme decided.
struct Desktop {
    std::mutex lock;
    std::string xsettingsTheme;  // Net/ThemeName, "" when there is no manager
    std::atomic<int> scheme{int(driver::ColorScheme::Light)};
};

Desktop& desktop() {
    static Desktop* state = new Desktop;  // never destroyed: other threads may read it during exit
    return *state;
}

bool containsNoCase(const std::string& text, const char* word) {
    std::string lower;
    for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(word) != std::string::npos;
}

// Caller holds the lock.
driver::ColorScheme decide(const Desktop& d) {
    portal_settings::Appearance portal = portal_settings::current();
    if (portal.contrast == 1) return driver::ColorScheme::HighContrast;
    if (portal.colorScheme == 1) return driver::ColorScheme::Dark;
    if (portal.colorScheme == 2) return driver::ColorScheme::Light;
    // GTK_THEME overrides the desktop's theme, as it does for GTK programs.
    const char* gtkTheme = std::getenv("GTK_THEME");
    std::string theme = gtkTheme && *gtkTheme ? gtkTheme : d.xsettingsTheme;
    if (containsNoCase(theme, "highcontrast")) return driver::ColorScheme::HighContrast;
    if (containsNoCase(theme, "dark")) return driver::ColorScheme::Dark;
    return driver::ColorScheme::Light;
}

// Caller holds the lock.
void update(Desktop& d) { d.scheme.store(int(decide(d))); }

// ---- XSETTINGS -----------------------------------------------------------------------

// Net/ThemeName from the manager's _XSETTINGS_SETTINGS: a byte-order byte, a
// serial, a count, then per setting its type, name, serial and value.
std::string themeName(const unsigned char* data, unsigned long size) {
    if (size < 12) return {};
    bool big = data[0] != 0;
    auto card16 = [&](unsigned long at) {
        return big ? unsigned(data[at]) << 8 | data[at + 1] : unsigned(data[at + 1]) << 8 | data[at];
    };
    auto card32 = [&](unsigned long at) {
        unsigned long high = big ? card16(at) : card16(at + 2), low = big ? card16(at + 2) : card16(at);
        return high << 16 | low;
    };
    auto padded = [](unsigned long n) { return (n + 3) & ~3ul; };
    unsigned long count = card32(8), at = 12;
    for (unsigned long i = 0; i < count && at + 4 <= size; ++i) {
        unsigned type = data[at];
        unsigned long nameLength = card16(at + 2);
        unsigned long nameAt = at + 4;
        at = nameAt + padded(nameLength) + 4;  // name, then the last-change serial
        if (at > size) break;
        std::string name(reinterpret_cast<const char*>(data + nameAt), nameLength);
        if (type == 0) {  // integer
            at += 4;
        } else if (type == 1) {  // string
            if (at + 4 > size) break;
            unsigned long length = card32(at);
            if (at + 4 + length > size) break;
            if (name == "Net/ThemeName") return std::string(reinterpret_cast<const char*>(data + at + 4), length);
            at += 4 + padded(length);
        } else if (type == 2) {  // colour
            at += 8;
        } else {
            break;
        }
    }
    return {};
}

// Finds the manager (if any), watches it, and reads its theme.
void readManager(XThread& t) {
    XGrabServer(t.display);  // the owner must not go between the look-up and the watch
    t.xsettingsOwner = XGetSelectionOwner(t.display, t.xsettingsSelection);
    if (t.xsettingsOwner) XSelectInput(t.display, t.xsettingsOwner, PropertyChangeMask | StructureNotifyMask);
    XUngrabServer(t.display);
    std::string theme;
    if (t.xsettingsOwner) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(t.display, t.xsettingsOwner, t.xsettingsSettings, 0,
                               65536, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            data && format == 8)
            theme = themeName(data, items);
        if (data) XFree(data);
    }
    Desktop& d = desktop();
    std::lock_guard guard(d.lock);
    d.xsettingsTheme = theme;
    update(d);
}

// Reports a scheme this thread's windows have not been painted in yet.
bool reportIfChanged(XThread& t) {
    int now = desktop().scheme.load();
    if (now == t.reportedScheme) return false;
    t.reportedScheme = now;
    commonColorSchemeChanged();
    return true;
}

}  // namespace

// The portal is asked once the first connection is up (the bus thread's work
// beside them slows the open's round trips), and its first answers are waited
// for (a bounded time) only when the first window is about to map: the portal
// answers while the fonts and the windows are made.
void opening() { portal_settings::start(); }

void opened(XThread& t) {
    std::string selection = "_XSETTINGS_S" + std::to_string(t.screen);
    // One round trip for the three.
    char* names[] = {selection.data(), const_cast<char*>("_XSETTINGS_SETTINGS"), const_cast<char*>("MANAGER")};
    Atom atoms[3] = {};
    XInternAtoms(t.display, names, 3, False, atoms);
    t.xsettingsSelection = atoms[0];
    t.xsettingsSettings = atoms[1];
    t.managerAtom = atoms[2];
    // A manager that starts later announces itself on the root window.
    XSelectInput(t.display, t.root, StructureNotifyMask);
    readManager(t);
    t.reportedScheme = desktop().scheme.load();
}

// Windows made before the answer took the scheme known then; a different
// one repaints them before anything shows.
void beforeFirstMap(XThread& t) {
    portal_settings::awaitFirst();
    Desktop& d = desktop();
    {
        std::lock_guard guard(d.lock);
        update(d);
    }
    reportIfChanged(t);
}

bool event(XThread& t, const XEvent& e) {
    if (e.type == ClientMessage && e.xclient.window == t.root &&
        e.xclient.message_type == t.managerAtom && static_cast<Atom>(e.xclient.data.l[1]) == t.xsettingsSelection) {
        readManager(t);
    } else if (t.xsettingsOwner && e.type == PropertyNotify && e.xproperty.window == t.xsettingsOwner) {
        readManager(t);
    } else if (t.xsettingsOwner && e.type == DestroyNotify && e.xdestroywindow.window == t.xsettingsOwner) {
        readManager(t);
    } else {
        return false;
    }
    return true;
}

int descriptor() { return portal_settings::changeDescriptor(); }

bool poll(XThread& t) {
    if (portal_settings::takeChange()) {
        Desktop& d = desktop();
        std::lock_guard guard(d.lock);
        update(d);
    }
    return reportIfChanged(t);
}

}  // namespace x11::appearance

namespace driver::onX11 {

ColorScheme colorScheme() { return ColorScheme(x11::appearance::desktop().scheme.load()); }

}  // namespace driver::onX11
