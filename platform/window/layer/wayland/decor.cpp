// Frames drawn by the client where the compositor draws none: libdecor,
// opened at run time only on a compositor without xdg-decoration, or for a
// window without a close box where the compositor's frames always have one
// (KWin), so that the X11 start and the usual compositor-framed windows load
// none of it. libdecor then owns the xdg toplevel; its configure comes here.

#include "platform/window/layer/wayland/wayland.h"
#include "platform/window/layer/desktop/font_setup.h"
#include "platform/window/layer/desktop/portal_settings.h"
#include "platform/window/layer/desktop/session_bus.h"

#include <libdecor.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace wl {
namespace {

// The calls used, looked up once from the library.
struct Api {
#define QWL_DECOR_CALLS(X)                                                                          \
    X(libdecor_new) X(libdecor_unref) X(libdecor_decorate) X(libdecor_frame_unref)                    \
    X(libdecor_frame_set_title) X(libdecor_frame_set_app_id) X(libdecor_frame_set_parent)             \
    X(libdecor_frame_unset_capabilities) X(libdecor_frame_set_min_content_size)                       \
    X(libdecor_frame_set_max_content_size) X(libdecor_frame_map) X(libdecor_frame_commit)             \
    X(libdecor_state_new) X(libdecor_state_free) X(libdecor_configuration_get_content_size)
#define QWL_DECOR_FIELD(name) decltype(&::name) name = nullptr;
    QWL_DECOR_CALLS(QWL_DECOR_FIELD)
#undef QWL_DECOR_FIELD
};

Api api;

bool lookUp() {
    void* handle = dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    bool complete = true;
#define QWL_DECOR_LOOKUP(name)                                                                     \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name));                          \
    complete = complete && api.name;
    QWL_DECOR_CALLS(QWL_DECOR_LOOKUP)
#undef QWL_DECOR_LOOKUP
    if (!complete) {
        dlclose(handle);
        return false;
    }
    return true;
}

// Once per process, whichever thread's connection comes first.
bool openLibrary() {
    static const bool opened = lookUp();
    return opened;
}

// A broken plugin leaves the window without a frame, not the program without a window.
void decorError(libdecor*, libdecor_error, const char*) {}
libdecor_interface contextInterface = [] {
    libdecor_interface calls{};
    calls.error = decorError;
    return calls;
}();

void frameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    Top* top = static_cast<Top*>(data);
    int width = 0, height = 0;
    // A fixed-size window keeps its size; another takes what the compositor gives (0: ours).
    bool given = api.libdecor_configuration_get_content_size(configuration, frame, &width, &height);
    if (top->fixedSize || !given || width <= 0 || height <= 0) width = top->width, height = top->height;
    libdecor_state* state = api.libdecor_state_new(std::max(width, 1), std::max(height, 1));
    api.libdecor_frame_commit(frame, state, configuration);
    api.libdecor_state_free(state);
    configured(connection(), top, width, height);
}
void frameClose(libdecor_frame*, void* data) {
    commonCloseRequest(static_cast<Top*>(data)->window);
    connection().reported = true;
}
void frameCommit(libdecor_frame*, void* data) { wl_surface_commit(static_cast<Top*>(data)->surface); }
void dismissPopup(libdecor_frame*, const char*, void*) {}
libdecor_frame_interface frameInterface = [] {
    libdecor_frame_interface calls{};
    calls.configure = frameConfigure;
    calls.close = frameClose;
    calls.commit = frameCommit;
    calls.dismiss_popup = dismissPopup;
    return calls;
}();

// The plugin asks the session bus for the cursor theme as it loads, with
// libdbus's own wait of many seconds, and would start a bus where none is
// named. It is given the bus only where the portal's question (ours, bounded)
// came back in time, and then only the bus's unix sockets; otherwise an
// address that fails at once, so the first window never waits on the bus.
libdecor* openContext(wl_display* display) {
    portal_settings::start();
    portal_settings::awaitFirst();
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved = named ? named : "";
    std::string given = portal_settings::settled() ? session_bus::answeringUnixEntries(saved) : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", given.empty() ? "disabled:" : given.c_str(), 1);
    // Its frames are ours to draw, also where the compositor would draw them:
    // it reads this as its registry's globals arrive, by the round trip's end.
    const char* forced = std::getenv("LIBDECOR_FORCE_CSD");
    std::string savedForced = forced ? forced : "";
    setenv("LIBDECOR_FORCE_CSD", "1", 1);
    libdecor* context = api.libdecor_new(display, &contextInterface);
    if (context) wl_display_roundtrip(display);
    if (forced) setenv("LIBDECOR_FORCE_CSD", savedForced.c_str(), 1);
    else unsetenv("LIBDECOR_FORCE_CSD");
    if (named) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return context;
}

}  // namespace

bool decorate(Connection& t, Top* top, const char* appId) {
    if (t.decorations && (top->closeBox || !t.framesHaveClose)) return false;
    if (!t.decor) {
        font_setup::await();  // its plugin's title text reads fontconfig too
        if (!openLibrary()) return false;
        t.decor = openContext(t.display);
        if (!t.decor) return false;
    }
    top->frame = api.libdecor_decorate(t.decor, top->surface, &frameInterface, top);
    if (!top->frame) return false;
    api.libdecor_frame_set_title(top->frame, top->title.c_str());
    api.libdecor_frame_set_app_id(top->frame, appId);
    if (top->owner && top->owner->frame && top->owner->configured)
        api.libdecor_frame_set_parent(top->frame, top->owner->frame);
    if (!top->closeBox) api.libdecor_frame_unset_capabilities(top->frame, LIBDECOR_ACTION_CLOSE);
    if (!top->minimizeBox) api.libdecor_frame_unset_capabilities(top->frame, LIBDECOR_ACTION_MINIMIZE);
    // A fixed-size window has no edge to drag and no maximise button.
    if (top->fixedSize)
        api.libdecor_frame_unset_capabilities(top->frame, static_cast<libdecor_capabilities>(
                                                              LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    decorLimits(top);
    api.libdecor_frame_map(top->frame);
    return true;
}

void undecorate(Top* top) {
    if (!top->frame) return;
    api.libdecor_frame_unref(top->frame);
    top->frame = nullptr;
}

void decorTitle(Top* top) {
    if (top->frame) api.libdecor_frame_set_title(top->frame, top->title.c_str());
}

void decorLimits(Top* top) {
    if (!top->frame || !top->fixedSize) return;
    int width = std::max(top->width, 1), height = std::max(top->height, 1);
    api.libdecor_frame_set_min_content_size(top->frame, width, height);
    api.libdecor_frame_set_max_content_size(top->frame, width, height);
}

void closeDecor(Connection& t) {
    if (t.decor) api.libdecor_unref(t.decor);
    t.decor = nullptr;
}

}  // namespace wl
