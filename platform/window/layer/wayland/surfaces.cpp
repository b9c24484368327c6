// Top-level windows as xdg toplevels, controls as rectangles inside them, and
// the shared-memory buffers a top level is drawn in: the front one, or while
// the compositor still reads that, a copy of it (drawable).
// What Wayland leaves to the compositor (where a window goes, what is on top,
// which window is active) the calls for it leave alone.

#include "platform/window/layer/wayland/wayland.h"
#include "platform/window/layer/codepage/codepage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace wl {
namespace {

const char* const appId = QUENDRA_APP_ID;

void exposeAll(Surface* s) {
    if (!s->shown) return;
    commonExpose(s->window, Rect{0, 0, s->width, s->height});
    for (Surface* child : s->children) exposeAll(child);
}

void fillBackground(Top* top) {
    pixman_color_t color{static_cast<std::uint16_t>(((top->background >> 16) & 0xFF) * 0x101),
                         static_cast<std::uint16_t>(((top->background >> 8) & 0xFF) * 0x101),
                         static_cast<std::uint16_t>((top->background & 0xFF) * 0x101), 0xFFFF};
    pixman_box32_t all{0, 0, pixman_image_get_width(top->picture), pixman_image_get_height(top->picture)};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, top->picture, &color, 1, &all);
}

Buffer* newBuffer(Connection& t, Top* top, int width, int height);
void destroyBuffer(Buffer* b);

void setFront(Top* top, Buffer* b) {
    top->front = b;
    top->picture = b->image;
}

// A buffer of that size other than the front one that the compositor does not
// hold: a free one, else a new one while there are fewer than three (free
// ones of another size go first). Null when there is none.
Buffer* spareBuffer(Connection& t, Top* top, int width, int height) {
    auto& buffers = top->buffers;
    for (Buffer*& b : buffers)
        if (b != top->front && !b->busy && (b->width != width || b->height != height)) {
            if (b == top->attached) top->attached = nullptr;
            destroyBuffer(b);
            b = nullptr;
        }
    buffers.erase(std::remove(buffers.begin(), buffers.end(), nullptr), buffers.end());
    for (Buffer* b : buffers)
        if (b != top->front && !b->busy) return b;
    if (buffers.size() >= 3) return nullptr;
    Buffer* fresh = newBuffer(t, top, width, height);
    if (fresh) buffers.push_back(fresh);
    return fresh;
}

// The picture at the top level's size and scale, in a buffer of its own; what
// was drawn is kept where the size and scale did not change.
void ensurePicture(Top* top) {
    Connection& t = connection();
    int width = devicePixels(std::max(top->width, 1), top->scale120);
    int height = devicePixels(std::max(top->height, 1), top->scale120);
    Buffer* old = top->front;
    if (old && old->width == width && old->height == height) return;
    Buffer* fresh = spareBuffer(t, top, width, height);
    if (!fresh && (fresh = newBuffer(t, top, width, height))) top->buffers.push_back(fresh);
    if (!fresh) return;
    setFront(top, fresh);
    fillBackground(top);
    if (old)
        pixman_image_composite32(PIXMAN_OP_SRC, old->image, nullptr, top->picture, 0, 0, 0, 0, 0, 0,
                                 std::min(width, old->width), std::min(height, old->height));
}

void bufferReleased(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener bufferListener = {bufferReleased};

Buffer* newBuffer(Connection& t, Top* top, int width, int height) {
    int stride = width * 4;
    std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    int fd = memfd_create("quendra-km-buffer", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(t.shm, fd, static_cast<std::int32_t>(size));
    auto* b = new Buffer{};
    b->top = top;
    b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    b->data = data;
    b->size = size;
    b->width = width;
    b->height = height;
    b->image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, static_cast<std::uint32_t*>(data), stride);
    wl_buffer_add_listener(b->buffer, &bufferListener, b);
    return b;
}

void destroyBuffer(Buffer* b) {
    pixman_image_unref(b->image);
    wl_buffer_destroy(b->buffer);
    munmap(b->data, b->size);
    delete b;
}

// ---- activation ----------------------------------------------------------------

// The launcher's token (XDG_ACTIVATION_TOKEN) goes with the first top level
// that maps, once: unset then, so that nothing the program starts reuses it.
void activateFromLauncher(Connection& t, Top* top) {
    static std::atomic<bool> used{false};  // per process: any thread's first top level
    if (used.exchange(true)) return;
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    if (t.activation && token && *token) xdg_activation_v1_activate(t.activation, token, top->surface);
    unsetenv("XDG_ACTIVATION_TOKEN");
}

// A token asked for our own surface, with the latest input's serial: the
// compositor decides whether it is good enough to raise the window. Pending
// ones are the connection's (destroyed with it); their data is the surface.
void tokenDone(void* data, xdg_activation_token_v1* token, const char* name) {
    auto* surface = static_cast<wl_surface*>(data);
    Connection& t = connection();
    t.tokens.erase(std::remove(t.tokens.begin(), t.tokens.end(), token), t.tokens.end());
    xdg_activation_token_v1_destroy(token);
    for (Top* top : t.tops) {
        if (top->surface != surface) continue;
        // Only a mapped window is activated: before its first frame, it waits.
        if (top->framed) xdg_activation_v1_activate(t.activation, name, surface);
        else top->pendingToken = name;
    }
}
const xdg_activation_token_v1_listener tokenListener = {tokenDone};

// ---- xdg toplevel --------------------------------------------------------------

// A configure is done: the first maps the window, so it is exposed, and its
// first frame goes out whole once the paints that brings are done (at the
// next pump). A later one is acknowledged by the next commit: a new picture
// when one waits, else the one on screen again.
void configureDone(Connection& t, Top* top) {
    if (top->configured) {
        present(t, top);
        return;
    }
    top->configured = true;
    ensurePicture(top);
    top->pendingPresent = true;
    exposeAll(top);
    t.reported = true;
}

// The window is mapped once its first frame is committed: only then can it be activated.
void firstFrameOut(Connection& t, Top* top) {
    top->framed = true;
    activateFromLauncher(t, top);
    if (!top->pendingToken.empty()) xdg_activation_v1_activate(t.activation, top->pendingToken.c_str(), top->surface);
    top->pendingToken.clear();
}

void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    configureDone(connection(), static_cast<Top*>(data));
}
const xdg_surface_listener xdgSurfaceListener = {surfaceConfigure};

// A fixed-size window keeps its size; another takes what the compositor gives (0: ours).
void resizedTo(Top* top, int width, int height) {
    if (top->fixedSize || width <= 0 || height <= 0 || (width == top->width && height == top->height)) return;
    top->width = width;
    top->height = height;
    if (top->configured) {
        ensurePicture(top);
        top->pendingPresent = true;
    }
    commonConfigured(top->window, width, height, false);
    if (top->configured) exposeAll(top);
    connection().reported = true;
}

void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    resizedTo(static_cast<Top*>(data), width, height);
}
void toplevelClose(void* data, xdg_toplevel*) {
    commonCloseRequest(static_cast<Top*>(data)->window);
    connection().reported = true;
}
void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose, toplevelBounds,
                                                toplevelCapabilities};

void surfaceEnter(void* data, wl_surface*, wl_output* output) {
    Top* top = static_cast<Top*>(data);
    top->outputs.push_back(output);
    rescale(connection(), top);
}
void surfaceLeave(void* data, wl_surface*, wl_output* output) {
    Top* top = static_cast<Top*>(data);
    top->outputs.erase(std::remove(top->outputs.begin(), top->outputs.end(), output), top->outputs.end());
    rescale(connection(), top);
}
const wl_surface_listener surfaceListener = {surfaceEnter, surfaceLeave};

void preferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale120) {
    Top* top = static_cast<Top*>(data);
    top->preferred120 = static_cast<int>(std::clamp<std::uint32_t>(scale120, 120, 8 * 120));
    rescale(connection(), top);
}
const wp_fractional_scale_v1_listener fractionalListener = {preferredScale};

void setSizeLimits(Top* top) {
    decorLimits(top);
    if (!top->toplevel || !top->fixedSize) return;
    xdg_toplevel_set_min_size(top->toplevel, std::max(top->width, 1), std::max(top->height, 1));
    xdg_toplevel_set_max_size(top->toplevel, std::max(top->width, 1), std::max(top->height, 1));
}

void makeToplevel(Connection& t, Top* top) {
    top->configured = false;
    top->framed = false;
    if (decorate(t, top, appId)) return;
    top->xdgSurface = xdg_wm_base_get_xdg_surface(t.wmBase, top->surface);
    xdg_surface_add_listener(top->xdgSurface, &xdgSurfaceListener, top);
    top->toplevel = xdg_surface_get_toplevel(top->xdgSurface);
    xdg_toplevel_add_listener(top->toplevel, &toplevelListener, top);
    xdg_toplevel_set_title(top->toplevel, top->title.c_str());
    xdg_toplevel_set_app_id(top->toplevel, appId);
    // A dialog belongs to its owner where the owner is on screen.
    if (top->owner && top->owner->toplevel && top->owner->configured)
        xdg_toplevel_set_parent(top->toplevel, top->owner->toplevel);
    setSizeLimits(top);
    if (t.decorations) {
        top->decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(t.decorations, top->toplevel);
        zxdg_toplevel_decoration_v1_set_mode(top->decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    top->configured = false;
    wl_surface_commit(top->surface);
}

void dropToplevel(Top* top) {
    undecorate(top);
    if (top->decoration) zxdg_toplevel_decoration_v1_destroy(top->decoration);
    if (top->toplevel) xdg_toplevel_destroy(top->toplevel);
    if (top->xdgSurface) xdg_surface_destroy(top->xdgSurface);
    top->decoration = nullptr;
    top->toplevel = nullptr;
    top->xdgSurface = nullptr;
    top->configured = false;
    top->framed = false;
    top->attached = nullptr;
    wl_surface_attach(top->surface, nullptr, 0, 0);
    wl_surface_commit(top->surface);
}

void forget(Surface* s) {
    if (s->parent) {
        auto& siblings = s->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), s), siblings.end());
    }
    for (Surface* child : s->children) child->parent = nullptr;
}

// What a control's change of place or visibility uncovers of its parent.
void exposeParent(Surface* s, int x, int y, int width, int height) {
    if (s->parent && showing(s->parent)) commonExpose(s->parent->window, Rect{x, y, x + width, y + height});
}

}  // namespace

// Through libdecor, whose configure tells the size and maps the window at once.
void configured(Connection& t, Top* top, int width, int height) {
    resizedTo(top, width, height);
    configureDone(t, top);
}

Top* topOf(wl_surface* surface) {
    for (Top* top : connection().tops)
        if (top->surface == surface) return top;
    return nullptr;
}

bool showing(const Surface* s) {
    for (; s; s = s->parent)
        if (!s->shown) return false;
    return true;
}

void originInTop(const Surface* s, int* x, int* y) {
    *x = *y = 0;
    for (; s && s->parent; s = s->parent) *x += s->x, *y += s->y;
}

Surface* surfaceAt(Top* top, int x, int y, int* localX, int* localY) {
    Surface* found = top;
    for (bool deeper = true; deeper;) {
        deeper = false;
        // The later child lies above: the first hit from the end.
        for (auto child = found->children.rbegin(); child != found->children.rend(); ++child) {
            Surface* c = *child;
            if (!c->shown || x < c->x || y < c->y || x >= c->x + c->width || y >= c->y + c->height) continue;
            x -= c->x, y -= c->y;
            found = c;
            deeper = true;
            break;
        }
    }
    *localX = x, *localY = y;
    return found;
}

void drawable(Connection& t, Top* top) {
    Buffer* front = top->front;
    if (!front || !front->busy) return;
    Buffer* spare = spareBuffer(t, top, front->width, front->height);
    if (!spare) return;  // three held: drawn where it is
    std::memcpy(spare->data, front->data, front->size);
    setFront(top, spare);
}

void present(Connection& t, Top* top) {
    if (!top->configured || !top->front) return;
    // Shown elsewhere than now (hidden since): attached again from a buffer of its own.
    if (top->front != top->attached) drawable(t, top);
    top->pendingPresent = false;
    Buffer* b = top->front;
    if (top->viewport) wp_viewport_set_destination(top->viewport, std::max(top->width, 1), std::max(top->height, 1));
    else wl_surface_set_buffer_scale(top->surface, top->scale);
    // Nothing drawn since it went out: the commit alone (a configure's acknowledgement).
    if (b != top->attached || top->drawn) {
        b->busy = true;
        top->attached = b;
        top->drawn = false;
        wl_surface_attach(top->surface, b->buffer, 0, 0);
        wl_surface_damage(top->surface, 0, 0, top->width, top->height);
    }
    wl_surface_commit(top->surface);
    bool first = !top->framed;
    if (first) firstFrameOut(t, top);
    wl_display_flush(t.display);
    if (first) accessibility::windowShown();
}

void paintDone(Connection& t, Top* top) {
    if (top->framed) present(t, top);
    else top->pendingPresent = true;
}

void rescale(Connection& t, Top* top) {
    std::vector<int> scales;
    for (wl_output* entered : top->outputs)
        for (const Output& o : t.outputs)
            if (o.output == entered) scales.push_back(o.scale);
    // Before it is on any output: the largest any output asks for, so its first frame is sharp.
    int most = 1;
    for (const Output& o : t.outputs) most = std::max(most, o.scale);
    int scale = bufferScale(scales, most);
    int scale120 = top->preferred120 > 0 ? top->preferred120 : scale * 120;
    if (scale == top->scale && scale120 == top->scale120) return;
    top->scale = scale;
    top->scale120 = scale120;
    if (!top->picture) return;
    ensurePicture(top);
    if (top->configured) {
        paintDone(t, top);
        exposeAll(top);
        t.reported = true;
    }
}

void destroyBuffers(Top* top) {
    for (Buffer* b : top->buffers) destroyBuffer(b);
    top->buffers.clear();
    top->front = top->attached = nullptr;
    top->picture = nullptr;
}

}  // namespace wl

namespace driver::onWayland {

using namespace wl;

Surface* createSurface(const SurfaceSpec& wanted) {
    Connection& t = connection();
    if (!t.display) return nullptr;
    wl::Surface* s;
    if (wanted.parent) {
        s = new wl::Surface{};
        s->parent = own(wanted.parent);
        s->top = s->parent->top;
        s->parent->children.push_back(s);
        s->x = wanted.x;
        s->y = wanted.y;
    } else {
        Top* top = new Top{};
        top->top = top;
        top->surface = wl_compositor_create_surface(t.compositor);
        wl_surface_add_listener(top->surface, &surfaceListener, top);
        std::string title = wanted.title ? wanted.title : "";
        top->title = x11::ansiToUtf8(title.data(), static_cast<int>(title.size()));
        top->fixedSize = wanted.fixedSize;
        top->closeBox = wanted.closeBox;
        top->minimizeBox = wanted.minimizeBox;
        // An owner on another thread's connection cannot be named to this one's compositor.
        Top* owner = wanted.transientFor ? own(wanted.transientFor)->top : nullptr;
        top->owner = std::find(t.tops.begin(), t.tops.end(), owner) != t.tops.end() ? owner : nullptr;
        int most = 1;
        for (const Output& o : t.outputs) most = std::max(most, o.scale);
        top->scale = bufferScale({}, most);
        top->scale120 = top->scale * 120;
        if (t.fractionalScales && t.viewporter) {
            top->viewport = wp_viewporter_get_viewport(t.viewporter, top->surface);
            top->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(t.fractionalScales, top->surface);
            wp_fractional_scale_v1_add_listener(top->fractional, &fractionalListener, top);
        }
        t.tops.push_back(top);
        s = top;
    }
    // Apart from the filler keys a reader's tree makes up (accessible_tree.h).
    static std::atomic<std::uint32_t> lastId{0};
    do s->id = ++lastId & 0x1FFFFFFFu;
    while (s->id == 0);
    s->window = wanted.window;
    s->width = std::max(wanted.width, 0);
    s->height = std::max(wanted.height, 0);
    s->background = wanted.background;
    s->cursor = wanted.cursor;
    return seam(s);
}

void destroySurface(Surface* surface) {
    Connection& t = connection();
    wl::Surface* s = own(surface);
    if (!s || !t.display) return;
    if (s->parent && s->shown) {
        s->shown = false;
        exposeParent(s, s->x, s->y, s->width, s->height);
    }
    forget(s);
    if (t.pointer.grab == s) t.pointer.grab = nullptr;
    accessibility::surfaceGone(s);
    if (s->top != s) {
        delete s;
        return;
    }
    Top* top = s->top;
    topGone(t, top);
    for (Top* other : t.tops)
        if (other->owner == top) other->owner = nullptr;
    t.tops.erase(std::remove(t.tops.begin(), t.tops.end(), top), t.tops.end());
    if (top->toplevel || top->frame) dropToplevel(top);
    destroyBuffers(top);
    if (top->fractional) wp_fractional_scale_v1_destroy(top->fractional);
    if (top->viewport) wp_viewport_destroy(top->viewport);
    wl_surface_destroy(top->surface);
    wl_display_flush(t.display);
    delete top;
    accessibility::sync(t);
}

void showSurface(Surface* surface, bool) {
    Connection& t = connection();
    wl::Surface* s = own(surface);
    if (!s || !t.display || s->shown) return;
    s->shown = true;
    if (s->parent) {
        if (showing(s)) exposeAll(s);
        return;
    }
    // Mapped once its first configure has come: then drawn and exposed.
    makeToplevel(t, static_cast<Top*>(s));
    wl_display_flush(t.display);
}

void hideSurface(Surface* surface) {
    Connection& t = connection();
    wl::Surface* s = own(surface);
    if (!s || !t.display || !s->shown) return;
    s->shown = false;
    if (s->parent) {
        exposeParent(s, s->x, s->y, s->width, s->height);
        return;
    }
    Top* top = static_cast<Top*>(s);
    topGone(t, top);
    dropToplevel(top);
    wl_display_roundtrip(t.display);
    accessibility::sync(t);  // a closed dialog leaves the bus at once
}

void moveSurface(Surface* surface, int x, int y) {
    wl::Surface* s = own(surface);
    // A top level cannot place itself: the compositor does.
    if (!s || !s->parent || (s->x == x && s->y == y)) return;
    bool visible = showing(s);
    if (visible) exposeParent(s, s->x, s->y, s->width, s->height);
    s->x = x;
    s->y = y;
    if (visible) exposeAll(s);
}

void resizeSurface(Surface* surface, int width, int height) {
    Connection& t = connection();
    wl::Surface* s = own(surface);
    if (!s || !t.display) return;
    width = std::max(width, 0), height = std::max(height, 0);
    if (s->parent) {
        if (showing(s)) exposeParent(s, s->x, s->y, s->width, s->height);
        s->width = width, s->height = height;
        if (showing(s)) exposeAll(s);
        return;
    }
    Top* top = static_cast<Top*>(s);
    top->width = width, top->height = height;
    setSizeLimits(top);
    if (top->configured) {
        ensurePicture(top);
        paintDone(t, top);
        exposeAll(top);
    }
}

void raiseSurface(Surface* surface, bool) {
    wl::Surface* s = own(surface);
    if (!s || !s->parent) return;  // a top level cannot raise itself
    auto& siblings = s->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), s), siblings.end());
    siblings.push_back(s);
    if (showing(s)) exposeAll(s);
}

void setSurfaceTitle(Surface* surface, const char* title) {
    wl::Surface* s = own(surface);
    if (!s || s->parent) return;
    Top* top = static_cast<Top*>(s);
    std::string ansi = title ? title : "";
    top->title = x11::ansiToUtf8(ansi.data(), static_cast<int>(ansi.size()));
    if (top->toplevel) xdg_toplevel_set_title(top->toplevel, top->title.c_str());
    decorTitle(top);
}

// Nothing is above other windows: that stays the compositor's.
void setTopmost(Surface*, bool) {}
void requestForeground(Surface* surface) {
    Connection& t = connection();
    wl::Surface* s = own(surface);
    if (!s || !t.display || !t.activation || !s->top) return;
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(t.activation);
    t.tokens.push_back(token);
    xdg_activation_token_v1_add_listener(token, &tokenListener, s->top->surface);
    if (t.seat && t.lastSerial) xdg_activation_token_v1_set_serial(token, t.lastSerial, t.seat);
    xdg_activation_token_v1_set_app_id(token, appId);
    xdg_activation_token_v1_set_surface(token, s->top->surface);
    xdg_activation_token_v1_commit(token);
}
// The compositor gives the keyboard to the window the user picks; the common
// layer moves the focus between its controls itself.
void focusSurface(Surface*) {}

// A password edit's keys go to no input-method server: its top level's text
// input is disabled while it has the focus (text_input.cpp).
void setPlainKeyInput(Surface* surface, bool plain) {
    wl::Surface* s = own(surface);
    if (!s || s->top->plainKeys == plain) return;
    s->top->plainKeys = plain;
    textInputPlain(connection(), s->top);
}

// A client is not told that its window was minimised.
bool isIconic(Surface*) { return false; }

// Wayland gives no screen positions: a top level's origin is 0, 0.
void surfaceOrigin(Surface* surface, int* x, int* y) { originInTop(own(surface), x, y); }

// Every surface is laid out in logical pixels, which the compositor scales:
// none is shown at a scale of its own.
std::uintptr_t accessibleKey(Surface* surface) { return own(surface)->id; }

int shownScale(Surface*) { return 100; }

void setSurfaceBackground(Surface* surface, std::uint32_t rgb) {
    if (wl::Surface* s = own(surface)) s->background = rgb;
}

}  // namespace driver::onWayland
