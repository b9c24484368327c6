// The seam inside the window layer: the common part (windows, messages,
// controls, dialog manager, message box) drives a display through these calls,
// and the display reports input back through the `common*` calls at the end.
// Two drivers exist: x11/ (Xlib + Xft) and scripted/ (no display, for tests).
// Everything here is per calling thread: each thread that shows windows has
// its own connection (a message box on another thread opens its own).
#pragma once

#include "window.h"

#include <cstdint>
#include <string>

namespace driver {

struct Surface;  // the driver's native window (an X window on X11)

// Opens this thread's connection; idempotent. False when no display can be
// reached (the driver has then written its one line to stderr).
bool open();
// Closes this thread's connection (a message-box thread when its box ends).
void close();

struct SurfaceSpec {
    Window* window;              // the common layer's window, handed back in events
    Surface* parent;             // null for a top-level window
    int x, y, width, height;     // client area in pixels; x/y relative to the parent,
                                 // or screen coordinates (CW_USEDEFAULT: let the WM place it)
    const char* title;           // ANSI code page; WM_NAME (a caption, or a control's own text)
    const char* instanceName;    // WM_CLASS instance: the control id in decimal, or a program name
    const char* className;       // WM_CLASS class: "Button", "Edit", "Static", a window class name
    Surface* transientFor;       // owner of a top-level window, or null
    bool dialog;                 // _NET_WM_WINDOW_TYPE_DIALOG
    bool modal;                  // _NET_WM_STATE_MODAL
    bool topmost;                // _NET_WM_STATE_ABOVE
    bool closeBox;               // false: the WM offers no close (Motif hints)
    bool minimizeBox;
    bool maximizeBox;
    bool fixedSize;              // min = max size hints
    int scale;                   // percent: desktopScale() when the top level was made
    // Sizes, drawing and pointer positions of this window are in 96-dpi pixels:
    // the driver shows it at `scale` (sizes rounded, positions it reports floored,
    // so they stay inside the logical client area). Screen positions are not scaled.
    bool dpiUnaware;
    const Icon* largeIcon;       // may be null
    const Icon* smallIcon;       // may be null
    std::uint32_t background;    // 0xRRGGBB
};

Surface* createSurface(const SurfaceSpec& wanted);
void destroySurface(Surface* surface);
// Mapping a top-level window with activate also raises it and asks for focus.
void showSurface(Surface* surface, bool activate);
void hideSurface(Surface* surface);           // also waits until the server has done it
void moveSurface(Surface* surface, int x, int y);
void resizeSurface(Surface* surface, int width, int height);  // keeps fixed-size hints in step
void raiseSurface(Surface* surface, bool activate);
void setSurfaceTitle(Surface* surface, const char* title);     // ANSI
void setTopmost(Surface* surface, bool topmost);
void requestForeground(Surface* surface);
void focusSurface(Surface* surface);          // keyboard focus to this surface (after it is mapped)
// Keys typed while plain is set bypass the input method (a password field has focus):
// text comes from the key's own symbol, no compose, nothing reaches an input-method server.
void setPlainKeyInput(Surface* surface, bool plain);
bool isIconic(Surface* surface);
void surfaceOrigin(Surface* surface, int* x, int* y);  // client origin in screen coordinates
void workArea(Rect* area);                    // usable screen area
// The desktop's scale in percent, read now: Xft.dpi (RESOURCE_MANAGER) over
// 96, in Windows' steps of 25, never below 100. Common reads it once per top level.
int desktopScale();

// Reads the display's events and reports them through the common* calls below.
// With block, waits until at least one event has been reported.
void pumpEvents(bool block);

// ---- Drawing -------------------------------------------------------------------
enum class FontKind { Dialog, System };

struct FontMetrics {
    int height;          // tmHeight
    int ascent;          // tmAscent
    int letterExtent;    // width of "A..Za..z" (52 letters), for dialog base units
};

// pointSize/face matter for FontKind::Dialog (the 8-point dialog font maps to a sans face).
// scale: percent, the font's size as a window of that scale shows it (pixels grow with it).
FontMetrics fontMetrics(FontKind kind, int pointSize, const char* face, int scale);
int textWidth(FontKind kind, int scale, const char* text, int length);   // ANSI bytes

struct Canvas;  // a drawing target: one surface, between beginCanvas and endCanvas
Canvas* beginCanvas(Surface* surface);
void endCanvas(Canvas* canvas);
void fillRect(Canvas* canvas, const Rect& rect, std::uint32_t rgb);
void drawLine(Canvas* canvas, int x0, int y0, int x1, int y1, std::uint32_t rgb);  // both ends included
void drawDottedRect(Canvas* canvas, const Rect& rect, std::uint32_t rgb);         // focus ring
void fillEllipse(Canvas* canvas, const Rect& box, std::uint32_t rgb);
void fillPolygon(Canvas* canvas, const int* xy, int points, std::uint32_t rgb);
// y is the top of the text cell; text is ANSI bytes (converted to the display's form here);
// the font is the one the canvas's window measures with
void drawString(Canvas* canvas, FontKind kind, int x, int y, const char* text, int length, std::uint32_t rgb);

// ---- Other services ----------------------------------------------------------------
void beep();
void setClipboardText(const std::string& ansiText);
// Blocks (bounded) until the clipboard owner answers; false when there is none.
bool getClipboardText(std::string* ansiText);

// Time in milliseconds for caret blinking and double-click decisions.
std::uint32_t milliseconds();

}  // namespace driver

// ---- Reports from the driver to the common layer (implemented in common/) -------

struct KeyInput {
    bool down;               // press or release
    bool repeat;             // auto-repeat press (previous-state bit)
    int virtualKey;          // Windows VK, already decided by the driver
    int scanCode;            // set-1 scan code without E0
    bool extended;           // the E0 prefix / KF_EXTENDED
    // Modifier state after this event, from the display's own state:
    bool shiftDown, controlDown, altDown, altGrDown;
    bool capsLockOn, numLockOn;
    // Text typed by this press, ANSI code-page bytes (input-method result); empty for releases.
    char text[16];
    int textLength;
    bool deadKey;            // the press started a dead-key sequence (WM_DEADCHAR)
};

enum class PointerKind { Move, Down, Up, Wheel };

struct PointerInput {
    PointerKind kind;
    int button;              // 1 left, 2 middle, 3 right (Down/Up); wheel: +1 / -1
    // Client coordinates of the surface the event is for; outside its client
    // area too while a press that began in it lasts (X's implicit grab):
    // common gives those to the capture holder and drops them otherwise.
    int x, y;
    unsigned flags;          // MK_* after the event
};

void commonKeyInput(Window* window, const KeyInput& input);
void commonPointerInput(Window* window, const PointerInput& input);
void commonCloseRequest(Window* window);                      // WM_DELETE_WINDOW
void commonExpose(Window* window, const Rect& area);
void commonConfigured(Window* window, int width, int height, bool iconic);
void commonFocus(Window* window, bool gained);
// A screen reader's "click" on a button or radio: done as a click would be, if the
// control is still shown and enabled; true when it was.
bool commonAccessibleClick(Window* window);
// The keyboard's held keys, re-read on focus-in (a release sent elsewhere must not leave a key down).
void commonKeysHeld(bool shiftDown, bool controlDown, bool altDown, bool capsLockOn, bool numLockOn);

// Added by the common layer (see SEAM_CHANGES.txt); implemented in common/.
// Test builds: forgets this thread's windows (no messages sent), queue, focus
// and key state, so that the next test starts clean. Drivers need not call it.
void commonResetThread();
