// The desktop's colour scheme: its settings portal over the session bus when
// one answers, else the XSETTINGS manager's theme name and GTK_THEME. Decided
// when the first connection opens, before any window maps (so nothing shows
// light first), and followed while windows are open.
//
// The portal is asked once per process, without starting it (a desktop that
// has none must not start one for us) and for at most `portalWait`: the first
// dialog waits for the answer. Its connection (session_bus.h) is kept only
// when it answered, for the SettingChanged signal, and is read by the thread
// that opened it.

#include "platform/window/layer/x11/session_bus.h"
#include "platform/window/layer/x11/x11.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace x11::appearance {
namespace {

constexpr int portalWait = 50;  // ms, for the whole exchange with the bus and the portal
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";

// What the desktop said; -1: not said. Values guarded by `lock`; the portal's
// connection is set once (before any other thread can look) and then used by
// its own thread only.
struct Desktop {
    std::mutex lock;
    int portalColorScheme = -1;  // 0 no preference, 1 dark, 2 light
    int portalContrast = -1;     // 0 normal, 1 high
    std::string xsettingsTheme;  // Net/ThemeName, "" when there is no manager
    std::unique_ptr<bus::Connection> portal;
    std::thread::id portalThread;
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
    if (d.portalContrast == 1) return driver::ColorScheme::HighContrast;
    if (d.portalColorScheme == 1) return driver::ColorScheme::Dark;
    if (d.portalColorScheme == 2) return driver::ColorScheme::Light;
    // GTK_THEME overrides the desktop's theme, as it does for GTK programs.
    const char* gtkTheme = std::getenv("GTK_THEME");
    std::string theme = gtkTheme && *gtkTheme ? gtkTheme : d.xsettingsTheme;
    if (containsNoCase(theme, "highcontrast")) return driver::ColorScheme::HighContrast;
    if (containsNoCase(theme, "dark")) return driver::ColorScheme::Dark;
    return driver::ColorScheme::Light;
}

void update(Desktop& d) { d.scheme.store(int(decide(d))); }

// ---- The portal ----------------------------------------------------------------------

bool fromSettings(const bus::Message& m) { return m.interface == settingsInterface; }

// A Read's answer, or -1 (an error, no portal, no answer in time).
int answerTo(const std::vector<bus::Message>& messages, std::uint32_t serial) {
    for (const bus::Message& m : messages) {
        if (m.replySerial != serial || serial == 0) continue;
        std::uint32_t value;
        bus::BodyReader body(m);
        return m.type == 2 && m.signature == "v" && body.uint32InVariants(&value) ? int(value) : -1;
    }
    return -1;
}

// The questions go out before the display is opened, and the answers are
// taken once it is: the portal answers while the connection is set up.
struct Asking {
    std::unique_ptr<bus::Connection> bus;
    std::uint32_t color = 0, contrast = 0;
    std::chrono::steady_clock::time_point deadline;
};

Asking& asking() {
    static Asking* state = new Asking;
    return *state;
}

void askPortal() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;  // no bus: never launch one
    Asking& a = asking();
    a.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(portalWait);
    a.bus = std::make_unique<bus::Connection>();
    if (!a.bus->open(address)) {
        a.bus.reset();
        return;
    }
    // Both questions at once, after Hello; the portal is not started for them.
    a.color = a.bus->call(portalName, portalPath, settingsInterface, "Read", {appearanceNamespace, "color-scheme"});
    a.contrast = a.bus->call(portalName, portalPath, settingsInterface, "Read", {appearanceNamespace, "contrast"});
}

void takeAnswers(Desktop& d) {
    Asking& a = asking();
    if (!a.bus) return;
    std::unique_ptr<bus::Connection> bus = std::move(a.bus);
    std::vector<bus::Message> messages;
    auto answered = [&messages](std::uint32_t serial) {
        return std::any_of(messages.begin(), messages.end(),
                           [serial](const bus::Message& m) { return m.replySerial == serial; });
    };
    while (!(answered(a.color) && answered(a.contrast))) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(a.deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !bus->receive(&messages, int(left.count()))) break;
    }
    int colorValue = answerTo(messages, a.color), contrastValue = answerTo(messages, a.contrast);
    if (colorValue < 0 && contrastValue < 0) return;  // no portal: the connection goes
    bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
              {"type='signal',sender='org.freedesktop.portal.Desktop',interface='org.freedesktop.portal.Settings',"
               "member='SettingChanged',arg0='org.freedesktop.appearance'"},
              true);
    std::lock_guard guard(d.lock);
    d.portalColorScheme = colorValue;
    d.portalContrast = contrastValue;
    d.portal = std::move(bus);
    d.portalThread = std::this_thread::get_id();
    update(d);
}

// The portal's signals that have arrived; true when one changed a value.
bool takeSignals(Desktop& d) {
    // only the thread that owns the portal's connection touches it
    if (d.portalThread != std::this_thread::get_id() || !d.portal) return false;
    std::vector<bus::Message> messages;
    if (!d.portal->receive(&messages, 0)) {
        d.portal.reset();  // the bus has gone: the values stay as they were
        return false;
    }
    bool changed = false;
    for (const bus::Message& m : messages) {
        if (m.type != 4 || !fromSettings(m) || m.member != "SettingChanged" || m.signature != "ssv") continue;
        bus::BodyReader body(m);
        std::string space, key;
        std::uint32_t value;
        if (!body.string(&space) || !body.string(&key) || !body.uint32InVariants(&value) ||
            space != appearanceNamespace)
            continue;
        std::lock_guard guard(d.lock);
        if (key == "color-scheme") d.portalColorScheme = int(value);
        if (key == "contrast") d.portalContrast = int(value);
        update(d);
        changed = true;
    }
    return changed;
}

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
void readManager(Connection& t) {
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
bool reportIfChanged(Connection& t) {
    int now = desktop().scheme.load();
    if (now == t.reportedScheme) return false;
    t.reportedScheme = now;
    commonColorSchemeChanged();
    return true;
}

}  // namespace

void opening() {
    static std::once_flag once;
    std::call_once(once, askPortal);
}

void opened(Connection& t) {
    static std::once_flag once;
    std::call_once(once, [] { takeAnswers(desktop()); });
    std::string selection = "_XSETTINGS_S" + std::to_string(t.screen);
    t.xsettingsSelection = XInternAtom(t.display, selection.c_str(), False);
    t.xsettingsSettings = XInternAtom(t.display, "_XSETTINGS_SETTINGS", False);
    t.managerAtom = XInternAtom(t.display, "MANAGER", False);
    // A manager that starts later announces itself on the root window.
    XSelectInput(t.display, t.root, StructureNotifyMask);
    readManager(t);
    t.reportedScheme = desktop().scheme.load();
}

bool event(Connection& t, const XEvent& e) {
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

int descriptor() {
    Desktop& d = desktop();
    return d.portalThread == std::this_thread::get_id() && d.portal ? d.portal->descriptor() : -1;
}

bool poll(Connection& t) {
    takeSignals(desktop());
    return reportIfChanged(t);
}

}  // namespace x11::appearance

namespace driver::onX11 {

ColorScheme colorScheme() { return ColorScheme(x11::appearance::desktop().scheme.load()); }

}  // namespace driver::onX11
