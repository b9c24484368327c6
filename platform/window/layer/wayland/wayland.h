// The Wayland driver: libwayland-client behind driver.h, one connection per
// thread. A top-level window is an xdg toplevel with one wl_surface; its
// controls are rectangles inside it, drawn into the top level's picture with
// the clipping X gives child windows (a control covers its parent, a later
// sibling an earlier one), so the common layer sees the same windows as on X11.
// Start reading at display.cpp (open, globals, the pump), then surfaces.cpp.
#pragma once

#include "platform/window/layer/driver.h"
#include "platform/window/layer/keys/key_roles.h"
#include "platform/window/layer/keys/keymap.h"

#include "fractional-scale-v1-client.h"
#include "text-input-unstable-v3-client.h"
#include "viewporter-client.h"
#include "xdg-activation-v1-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-shell-client.h"

#include <pixman.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct libdecor;
struct libdecor_frame;

namespace wl {

struct Top;

// A window of the common layer: a top level, or a control inside one.
// driver::Surface* handed to the common layer points at one of these.
struct Surface {
    std::uint32_t id;                // for a screen reader: unique in the process, below 2^29
    Window* window;
    Surface* parent;                 // null for a top level
    Top* top;                        // the top level this one lives in
    std::vector<Surface*> children;  // in creation order: a later one lies above
    int x, y, width, height;         // logical pixels; x/y relative to the parent
    bool shown;                      // showSurface called, hideSurface not
    std::uint32_t background;
    driver::Cursor cursor;
};

struct Buffer {
    Top* top = nullptr;
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    std::size_t size = 0;
    int width = 0, height = 0;
    bool busy = false;                  // the compositor holds it
    pixman_image_t* image = nullptr;    // over data
};

struct Top : Surface {
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;  // with the toplevel while shown
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    libdecor_frame* frame = nullptr;    // in place of toplevel where the client draws the frame
    // Where the compositor tells a fractional scale: the buffer is drawn at
    // it and shown at the logical size through the viewport.
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    int preferred120 = 0;               // its scale in 120ths; 0: not told
    Top* owner = nullptr;
    std::string title;                  // UTF-8
    bool fixedSize = false;
    bool closeBox = true;
    bool minimizeBox = true;
    bool configured = false;            // the first configure since it was shown has come
    bool pendingPresent = false;        // drawn since the last commit: goes out at the next pump
    bool framed = false;                // a frame has been committed since it was mapped
    int scale = 1;                      // the buffer's scale: the outputs it is on ask for it
    int scale120 = 120;                 // what it is drawn at, in 120ths: the fractional one, or scale
    std::vector<wl_output*> outputs;    // those it has entered
    // What is drawn in: width x height times scale, the front buffer's image.
    pixman_image_t* picture = nullptr;
    Buffer* front = nullptr;
    Buffer* attached = nullptr;         // the buffer the compositor was last given
    bool drawn = false;                 // drawn in since that
    int canvases = 0;                   // open on it now
    std::vector<Buffer*> buffers;       // two, a third while both are held
    bool plainKeys = false;
    std::string pendingToken;           // an activation token that came before the first configure
};

struct Output {
    wl_output* output;
    std::uint32_t name;
    int scale = 1;
    int width = 0, height = 0;  // current mode, in pixels
};

// What a keycode means to us, decided once per keymap from its level-0 keysym.
struct KeyCodeInfo {
    int virtualKey;
    int scanCode;
    bool extended;
    unsigned char role;  // x11::KeyRole
};


struct Keyboard {
    wl_keyboard* keyboard = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* compose = nullptr;
    KeyCodeInfo codes[256] = {};
    unsigned char held[32] = {};
    x11::Layout layout = x11::Layout::Us;
    xkb_mod_mask_t levelThreeMask = 0;  // what the keymap's AltGr key sets
    bool capsLockedBeforePress = false, numLockedBeforePress = false;
    std::string pendingDead;   // UTF-8 accent of a dead key waiting for its letter
    Top* focus = nullptr;
    bool keysHeldDue = false;  // focus came: the held keys go to common with the next modifiers
    int repeatRate = 25, repeatDelay = 600;  // per second, ms
    int repeatTimer = -1;                    // timerfd
    std::uint32_t repeatKey = 0;             // xkb keycode repeating, 0: none
};

// text-input-v3 (text_input.cpp): enabled for the top level with the keyboard.
struct TextInput {
    zwp_text_input_manager_v3* manager = nullptr;
    zwp_text_input_v3* input = nullptr;
    Top* focus = nullptr;        // its enter: the top level it is for
    bool enabled = false;        // enabled and committed for focus
    std::string pendingCommit;   // UTF-8, applied at done
    std::string pendingPreedit;  // UTF-8, shown from done on (here: only remembered)
    std::string preedit;         // the one shown now: a dead key's accent while it waits
};

struct Pointer {
    wl_pointer* pointer = nullptr;
    Top* over = nullptr;          // the top level the pointer is in
    double x = 0, y = 0;          // logical, in that top level
    unsigned buttons = 0;         // MK_*BUTTON held
    Surface* grab = nullptr;      // where the press that is held began (X's implicit grab)
    std::uint32_t enterSerial = 0;
    wl_surface* cursorSurface = nullptr;
    wl_cursor_theme* theme = nullptr;
    int themeScale = 0;
    int shownCursor = -1;         // the cursor set now: driver::Cursor, -1 none
};

struct Font;

struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    libdecor* decor = nullptr;     // opened for the frames this client draws
    bool framesHaveClose = false;  // the compositor's own frames always show a close button
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;
    xdg_activation_v1* activation = nullptr;
    std::vector<xdg_activation_token_v1*> tokens;  // asked for, not yet answered
    wl_seat* seat = nullptr;
    wl_data_device_manager* dataDeviceManager = nullptr;
    wl_data_device* dataDevice = nullptr;
    std::vector<Output> outputs;
    std::vector<Top*> tops;
    Keyboard keyboard;
    TextInput textInput;
    Pointer pointer;
    std::uint32_t lastSerial = 0;  // of the latest input event: a selection needs one
    bool reported = false;         // something went to the common layer in this pump
    // Clipboard: the offer the compositor names as the selection, and ours.
    wl_data_offer* selection = nullptr;
    bool selectionHasText = false;
    wl_data_offer* newestOffer = nullptr;
    bool newestOfferHasText = false;
    wl_data_source* source = nullptr;
    std::string sourceText;        // UTF-8, what we offer while our source is the selection
    int reportedScheme = 0;        // the colour scheme this thread's windows were painted in
    // Input that came after a key press a screen reader is told of, in order,
    // for the next pumps: the thread handles that key's messages first, so the
    // reader hears each key's change on its own (libwayland dispatches all it read).
    std::deque<std::function<void()>> heldInput;
    bool keyPosted = false;        // such a press went to the common layer in this pump
    bool replaying = false;        // heldInput is being handled
};

Connection& connection();  // this thread's (display null when closed)
inline Surface* own(driver::Surface* s) { return reinterpret_cast<Surface*>(s); }
inline driver::Surface* seam(Surface* s) { return reinterpret_cast<driver::Surface*>(s); }

// scale.cpp: the arithmetic of scales and positions (no compositor needed)
int bufferScale(const std::vector<int>& outputScales, int fallback);
// A logical position from the compositor's fixed-point one, rounded down, so
// that a position inside the window never maps outside its logical size.
int logicalPosition(double v);
// A logical length or position in device pixels at a scale in 120ths, rounded.
int devicePixels(int logical, int scale120);
// evdev key code (as wl_keyboard gives it) to the X / xkb keycode the tables use.
inline unsigned xkbKeycode(std::uint32_t evdev) { return evdev + 8; }

// surfaces.cpp
Top* topOf(wl_surface* surface);
// The shown control (or the top level) under a logical point of a top level,
// and that point in its coordinates.
Surface* surfaceAt(Top* top, int x, int y, int* localX, int* localY);
void originInTop(const Surface* s, int* x, int* y);
bool showing(const Surface* s);  // shown, and every parent shown
// The front buffer made one the compositor does not hold, before drawing in it.
void drawable(Connection& t, Top* top);
void present(Connection& t, Top* top);
// A paint of the top level is done: shown at once once a first frame is out;
// until then (the first exposure's paints) it waits for the pump.
void paintDone(Connection& t, Top* top);
void rescale(Connection& t, Top* top);
void destroyBuffers(Top* top);
// A configure of the top level's size (fixed-size windows are given theirs).
void configured(Connection& t, Top* top, int width, int height);

// decor.cpp: the client's own frame, where the compositor offers none
bool decorate(Connection& t, Top* top, const char* appId);  // false: plain toplevel
void undecorate(Top* top);
void decorTitle(Top* top);
void decorLimits(Top* top);
void closeDecor(Connection& t);

// input.cpp
void seatCapabilities(Connection& t, std::uint32_t capabilities);
// At the start of a pump: the held input, until a key press is posted again.
void replayHeldInput(Connection& t);
void repeatDue(Connection& t);
void topGone(Connection& t, Top* top);
void closeInput(Connection& t);
bool shift(const Connection& t);
bool control(const Connection& t);

// text_input.cpp
void openTextInput(Connection& t);            // once the seat and the manager are bound
void textInputPlain(Connection& t, Top* top);  // the top level's plainKeys changed
void textInputTopGone(Connection& t, Top* top);
void closeTextInput(Connection& t);

// text.cpp
void closeFonts();
// drawing.cpp
int scaledBy(int value, int percent);

// appearance.cpp: the desktop's colour scheme (portal, GTK_THEME)
void appearanceOpening();
void appearanceOpened(Connection& t);
int appearanceDescriptor();     // readable when the portal told a change; -1 none
bool appearancePoll(Connection& t);  // true when a change went to the common layer

// clipboard.cpp
void openClipboard(Connection& t);
void closeClipboard(Connection& t);

// accessibility.cpp: screen readers, as on X11 (x11/accessibility.h tells the calls)
namespace accessibility {
void threadOpened();
void threadClosing();
void windowShown();  // a top level's first frame is committed and flushed
void sync(Connection& t);
bool keyDispatched();
void syncAfterKey(Connection& t);
void surfaceGone(const Surface* s);
void textDrawn(const Surface* s, const char* ansi, int length);
// A key before anything else sees it (code: xkb's); true when a reader took it.
bool keyForReaders(Connection& t, unsigned code, bool press, std::uint32_t time);
int wakeDescriptor();
bool runRequests(Connection& t);
}  // namespace accessibility

// A paint in progress: the top level's picture, clipped to the surface's own
// visible part, in device pixels (logical times the scale).
struct Canvas {
    Connection* thread;
    Surface* surface;
    Top* top;
    int originX, originY;  // the surface's origin in the top level, logical
    int scale120;          // device pixels per logical one, in 120ths
    pixman_image_t* picture;
};
// The seam's Surface and Canvas are the X11 driver's types; this driver's
// are its own, behind the seam's pointers.
inline Canvas* own(driver::Canvas* c) { return reinterpret_cast<Canvas*>(c); }

}  // namespace wl
