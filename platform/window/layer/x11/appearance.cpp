// The desktop's colour scheme: its settings portal over the session bus when
// one answers, else the XSETTINGS manager's theme name and GTK_THEME. Decided
// when the first connection opens, before any window maps (so nothing shows
// light first), and followed while windows are open.
//
// The portal is asked once per process, without starting it (a desktop that
// has none must not start one for us) and for at most `portalWait`: the first
// dialog waits for the answer. Its connection is kept only when it answered,
// for the SettingChanged signal, and is read by the thread that opened it.

#include "platform/window/layer/x11/x11.h"

#include <dbus/dbus.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace x11::appearance {
namespace {

constexpr int portalWait = 50;  // ms, for the whole exchange with the bus and the portal
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";

// What the desktop said; -1: not said. Guarded by `lock`.
struct Desktop {
    std::mutex lock;
    int portalColorScheme = -1;  // 0 no preference, 1 dark, 2 light
    int portalContrast = -1;     // 0 normal, 1 high
    std::string xsettingsTheme;  // Net/ThemeName, "" when there is no manager
    DBusConnection* portal = nullptr;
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

// A uint32 inside any number of variants (Read wraps its answer in one more).
bool readUint(DBusMessageIter* it, int* value) {
    int type = dbus_message_iter_get_arg_type(it);
    if (type == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        return readUint(&inner, value);
    }
    if (type != DBUS_TYPE_UINT32) return false;
    dbus_uint32_t v;
    dbus_message_iter_get_basic(it, &v);
    *value = int(v);
    return true;
}

DBusMessage* call(const char* destination, const char* path, const char* interface, const char* member) {
    DBusMessage* m = dbus_message_new_method_call(destination, path, interface, member);
    if (m) dbus_message_set_auto_start(m, false);
    return m;
}

DBusPendingCall* send(DBusConnection* c, DBusMessage* m) {
    DBusPendingCall* pending = nullptr;
    if (m && !dbus_connection_send_with_reply(c, m, &pending, portalWait)) pending = nullptr;
    if (m) dbus_message_unref(m);
    return pending;
}

DBusPendingCall* askSetting(DBusConnection* c, const char* key) {
    DBusMessage* m = call(portalName, portalPath, settingsInterface, "Read");
    if (m && !dbus_message_append_args(m, DBUS_TYPE_STRING, &appearanceNamespace, DBUS_TYPE_STRING, &key,
                                       DBUS_TYPE_INVALID)) {
        dbus_message_unref(m);
        m = nullptr;
    }
    return send(c, m);
}

// The answer's value, or -1 (an error, no portal, no answer in time).
int answer(DBusPendingCall* pending) {
    if (!pending) return -1;
    dbus_pending_call_block(pending);  // bounded by the call's timeout
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    dbus_pending_call_unref(pending);
    int value = -1;
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        DBusMessageIter it;
        if (dbus_message_iter_init(reply, &it) && !readUint(&it, &value)) value = -1;
    }
    if (reply) dbus_message_unref(reply);
    return value;
}

void askPortal(Desktop& d) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;  // no bus: never launch one
    dbus_threads_init_default();        // the screen-reader bridge uses libdbus on its own thread
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address, &error);
    dbus_error_free(&error);
    if (!c) return;
    dbus_connection_set_exit_on_disconnect(c, false);
    // Hello and both questions go at once; the bus answers them in order.
    DBusPendingCall* hello = send(c, call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "Hello"));
    DBusPendingCall* color = askSetting(c, "color-scheme");
    DBusPendingCall* contrast = askSetting(c, "contrast");
    answer(hello);
    int colorValue = answer(color), contrastValue = answer(contrast);
    if (colorValue < 0 && contrastValue < 0) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        return;
    }
    DBusMessage* match = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch");
    const char* rule = "type='signal',sender='org.freedesktop.portal.Desktop',"
                       "interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                       "arg0='org.freedesktop.appearance'";
    if (match && dbus_message_append_args(match, DBUS_TYPE_STRING, &rule, DBUS_TYPE_INVALID)) {
        dbus_message_set_no_reply(match, true);
        dbus_connection_send(c, match, nullptr);
        dbus_connection_flush(c);
    }
    if (match) dbus_message_unref(match);
    std::lock_guard guard(d.lock);
    d.portalColorScheme = colorValue;
    d.portalContrast = contrastValue;
    d.portal = c;
    d.portalThread = std::this_thread::get_id();
}

// The portal's signals already read from its socket; true when one changed the scheme.
bool takeSignals(Desktop& d) {
    if (!d.portal || d.portalThread != std::this_thread::get_id()) return false;
    bool changed = false;
    dbus_connection_read_write(d.portal, 0);
    while (DBusMessage* m = dbus_connection_pop_message(d.portal)) {
        DBusMessageIter it;
        const char *space = nullptr, *key = nullptr;
        int value;
        if (dbus_message_is_signal(m, settingsInterface, "SettingChanged") && dbus_message_iter_init(m, &it) &&
            dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&it, &space);
            if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&it, &key);
                if (dbus_message_iter_next(&it) && readUint(&it, &value) &&
                    std::strcmp(space, appearanceNamespace) == 0) {
                    std::lock_guard guard(d.lock);
                    if (std::strcmp(key, "color-scheme") == 0) d.portalColorScheme = value;
                    if (std::strcmp(key, "contrast") == 0) d.portalContrast = value;
                    update(d);
                    changed = true;
                }
            }
        }
        dbus_message_unref(m);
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

void opened(Connection& t) {
    static std::once_flag once;
    std::call_once(once, [] { askPortal(desktop()); });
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
    int fd = -1;
    if (d.portal && d.portalThread == std::this_thread::get_id() && !dbus_connection_get_unix_fd(d.portal, &fd))
        fd = -1;
    return fd;
}

bool poll(Connection& t) {
    takeSignals(desktop());
    return reportIfChanged(t);
}

}  // namespace x11::appearance

namespace driver {

ColorScheme colorScheme() { return ColorScheme(x11::appearance::desktop().scheme.load()); }

}  // namespace driver
