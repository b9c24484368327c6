// Inside the common window layer: the window record, the per-thread context
// and the helpers the files of common/ share. Not for config/ or shell/.
#pragma once

#include "platform/window/layer/common/theme.h"
#include "platform/window/layer/driver.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Win32 numbers used only inside the layer.
constexpr unsigned WM_ERASEBKGND = 0x0014;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr unsigned EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_LIMITTEXT = 0x00C5, EN_MAXTEXT = 0x0501;
constexpr std::size_t defaultEditLimit = 32767, largestEditLimit = 0x7FFFFFFE;
constexpr unsigned DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4, DLGC_HASSETSEL = 0x8,
                   DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20, DLGC_RADIOBUTTON = 0x40,
                   DLGC_WANTCHARS = 0x80, DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000;
constexpr std::uint32_t SS_NOPREFIX = 0x80;

struct ClassRecord {
    std::string name;
    std::uint32_t style;
    WindowProc proc;
    const Icon* largeIcon;
    const Icon* smallIcon;
    int background;  // COLOR_* + 1, 0 for none
};

enum class ControlKind { None, PushButton, RadioButton, GroupBox, Edit, Static };

// The text of an edit: grows only by wipe-and-copy and is wiped when freed,
// because a password edit holds the password.
struct EditBuffer {
    char* data = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;
};

struct EditState {
    EditBuffer text;
    EditBuffer undo;           // previous text, never kept for a password edit
    bool hasUndo = false;
    std::size_t caret = 0;     // insertion point
    std::size_t anchor = 0;    // other end of the selection (== caret: none)
    std::size_t firstVisible = 0;
    std::size_t limit = defaultEditLimit;  // characters typed or pasted; WM_SETTEXT is not limited
    bool dragging = false;
};

struct DialogState {
    DialogProc proc = nullptr;
    bool ended = false;
    std::intptr_t result = 0;
    int defaultId = IDOK;
    bool defaultExplicit = false;   // DM_SETDEFID or a BS_DEFPUSHBUTTON set it
    bool messageBox = false;
    bool warningIcon = false;
};

struct ThreadContext;

struct Window {
    ThreadContext* context = nullptr;
    const ClassRecord* windowClass = nullptr;
    WindowProc proc = nullptr;
    std::string title;               // never an edit's content (that lives in EditState)
    std::uint32_t style = 0;
    int id = 0;
    Window* parent = nullptr;
    Window* owner = nullptr;
    std::vector<Window*> children;   // creation order = tab and Z order
    driver::Surface* surface = nullptr;
    int x = 0, y = 0;                // client origin: parent-relative, or screen (CW_USEDEFAULT: unknown)
    int width = 0, height = 0;       // client size
    bool visible = false, enabled = true, iconic = false, destroyed = false;
    bool invalid = false, erase = false;
    bool sizeReported = false;
    int reportedWidth = 0, reportedHeight = 0;
    unsigned reportedKind = SIZE_RESTORED;
    Window* lastFocus = nullptr;     // top-level: the focus to give back on activation
    ControlKind kind = ControlKind::None;
    driver::FontKind font = driver::FontKind::System;
    int dpiScale = 100;              // percent: the desktop's when its top level was made
    bool dpiUnaware = false;         // laid out in 96-dpi pixels; the driver shows it at dpiScale
    bool checked = false, pressed = false, spaceHeld = false, mouseHeld = false;
    std::unique_ptr<EditState> edit;
    std::unique_ptr<DialogState> dialog;
    int lastClickButton = 0;
    std::uint32_t lastClickTime = 0;
    int lastClickX = 0, lastClickY = 0;
};

using KeyState = std::array<std::uint8_t, 256>;  // 0x80 down, 0x01 toggled

struct QueuedMessage {
    Message message;
    bool carriesKeyState = false;
    KeyState keyState{};             // the key state once this message is handed out
};

struct ThreadContext {
    bool opened = false;
    std::vector<std::unique_ptr<Window>> windows;   // destroyed ones stay until no call is in progress
    std::deque<QueuedMessage> queue;        // posted: handed out before input, as on Win32
    std::deque<QueuedMessage> inputQueue;   // keys and pointer
    bool quitPending = false;
    int quitValue = 0;
    Window* focus = nullptr;
    Window* capture = nullptr;       // setCapture's holder
    KeyState keyState{};             // as of the message being handled
    KeyState inputKeyState{};        // as of the last input the driver reported
    bool altGrControl = false;       // the fake Ctrl press that AltGr brings is in effect
    int callDepth = 0;               // dispatches and sends in progress
};

ThreadContext& context();
void releaseContext();                // forgets this thread's context; only when it holds no window
bool ensureOpen(ThreadContext& ctx);  // driver::open() once per thread
bool isLive(const Window* window);    // a window of this thread, not destroyed
Window* topLevel(Window* window);
bool isAncestor(const Window* ancestor, const Window* window);  // or the same
bool isShowing(const Window* window); // visible together with all its parents
void freeDestroyedWindows(ThreadContext& ctx);

struct CreateParams {
    const char* className;
    const char* title;               // WM_NAME: for an edit always ""
    std::uint32_t style;
    int x, y, width, height;         // client, pixels
    Window* parent;                  // controls
    Window* owner;                   // top-levels
    int id;
    bool dialog;                     // a dialog or message box surface
    const char* surfaceClass;        // WM_CLASS override (null: the class name)
    driver::FontKind font;
    bool dpiUnaware = false;         // WINDOW_DPI_UNAWARE: 96-dpi pixels, the driver scales
    int dpiScale = 0;                // a top level's scale when already read (0: read it now)
};
Window* createWindowInternal(const CreateParams& params);
void setFocusInternal(Window* window, bool byDialog);
void releaseCaptureWithin(Window* window);  // when the holder is `window` or inside it
void invalidate(Window* window);
void sendSizeIfChanged(Window* window);
std::uint32_t classBackground(const Window* window);
// WM_GETTEXT's answer for `text`: at most capacity - 1 bytes and a zero into
// the caller's buffer (the message's wParam and lParam); the bytes copied.
LResult copyTextOut(const char* text, std::size_t length, WParam capacity, LParam buffer);

// messages.cpp
void postInternal(const QueuedMessage& message);
bool nextMessage(Message* message, bool block, bool* idle);  // false: nothing now (non-blocking)
Window* nextWindowToPaint(ThreadContext& ctx);

// paint.cpp
struct DrawContext {
    Window* window;
    driver::Canvas* canvas;
    driver::FontKind font;
    std::uint32_t textColor;
};
// The scale a window is laid out and measured at (100 for an unaware one, which
// the driver scales), and a length of its 96-dpi look at that scale.
int layoutScale(const Window* window);
int scaled(const Window* window, int pixels);
int lineWidth(const Window* window);   // a 1-pixel line, frame or dot at its scale
// The focus ring: `focusRingWidth` deep inside r, in the palette's ring colour.
void drawFocusRing(driver::Canvas* canvas, const Window* window, const Rect& r, int radius);
// Text measured as `window` shows it, in its pixels: an unaware window's font is
// the one the driver draws it with, its sizes brought back to 96-dpi pixels, so
// that centred text stays centred once scaled.
int textWidthFor(const Window* window, driver::FontKind font, const char* text, int length);
driver::FontMetrics fontMetricsFor(const Window* window, driver::FontKind font);
int maskWidthFor(const Window* window, driver::FontKind font, int count);   // password masks
int drawPrefixedText(driver::Canvas* canvas, const Window* window, driver::FontKind font, const char* text, int length,
                     const Rect& r, unsigned format, std::uint32_t rgb);
int mulDiv(int number, int numerator, int denominator);

// controls (buttons.cpp, edit.cpp, static_text.cpp)
void registerBuiltinClasses();
LResult buttonProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
LResult editProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
LResult staticProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
void clickRadio(Window* radio);      // check it, uncheck the rest of its group, BN_CLICKED
void editSelectAll(Window* edit);
void editDestroy(Window* edit);      // wipes the buffers
std::vector<std::string> wrapLines(driver::FontKind font, int scale, const char* text, int width);

// dialogs.cpp
LResult dialogWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
bool isDialogMessage(Window* dialog, const Message& message);
std::intptr_t runModal(Window* dialog, Window* owner);
void dialogFocusChanged(Window* dialog);
bool isPushButton(const Window* window);
bool isRadio(const Window* window);
bool isStaticLike(const Window* window);
std::vector<Window*> groupOf(Window* control);
void notifyParent(Window* control, unsigned code);
