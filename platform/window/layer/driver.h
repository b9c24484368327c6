// The seam inside the window layer: the common part (windows, messages,
// controls, dialog manager, message box) drives a display through these calls,
// and the display reports input back through the `common*` calls at the end.
// Two drivers exist: x11/ (Xlib + Xft, the Linux program) and scripted/ (no
// display, the unit tests of both builds). Everything here is per calling
// thread: each thread that shows windows has its own connection (a message
// box on another thread opens its own). The Windows program does not use
// this seam: it runs on user32 through platform/window/win32/; its unit tests
// run the common part over the scripted driver, as the Linux ones do.
#pragma once

#include "platform/window/window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace accessible {
struct Node;
}

namespace driver {

struct Surface;  // the driver's native window (an X window on X11)

// Opens this thread's connection; idempotent. False when no display can be
// reached (the driver has then written its one line to stderr).
bool open();
// Closes this thread's connection; common calls it when a thread's last window
// has gone after a message box (the receiver thread's box).
void close();

enum class Cursor { Arrow, IBeam };  // the class cursors the layer's classes use

struct SurfaceSpec {
    Window* window;              // the common layer's window, handed back in events
    Surface* parent;             // null for a top-level window
    int x, y, width, height;     // client area in pixels; x/y relative to the parent,
                                 // or screen coordinates (CW_USEDEFAULT: let the WM place it)
    const char* title;           // ANSI code page; WM_NAME (a caption, or a control's own text)
    // WM_CLASS of a control: instance = its id in decimal, class "Button", "Edit" or
    // "Static". Top levels: "Dialog" for dialogs, "MessageBox" for the box, the
    // window class name for a window (the driver may give every top level one
    // program-wide class so that a desktop ties them to the program).
    const char* instanceName;
    const char* className;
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
    Cursor cursor;               // shown while the pointer is over this surface
};

// Common creates a dialog's group boxes before its other controls: X stacks a
// later sibling above an earlier one, so a group box made later would cover
// the radios and edits it frames.
Surface* createSurface(const SurfaceSpec& wanted);
void destroySurface(Surface* surface);        // this one surface; common calls it for each control
// Mapping a top-level window with activate also raises it and asks for focus.
void showSurface(Surface* surface, bool activate);
// Also waits until the server has done it: endDialog calls it at once, so a
// closed dialog is gone from the screen before the modal loop destroys it.
void hideSurface(Surface* surface);
void moveSurface(Surface* surface, int x, int y);
void resizeSurface(Surface* surface, int width, int height);  // keeps fixed-size hints in step
void raiseSurface(Surface* surface, bool activate);
void setSurfaceTitle(Surface* surface, const char* title);     // ANSI
void setTopmost(Surface* surface, bool topmost);
void requestForeground(Surface* surface);
// Keyboard focus to this surface (after it is mapped). Common calls it for a
// top level after showSurface(top, true), after a modal dialog is first mapped,
// and when its focus moves into another top level.
void focusSurface(Surface* surface);
// Common sets it (any surface of the top level will do) while a password edit
// has the focus: the driver then keeps its keys away from any input-method
// server, composing dead keys locally only.
void setPlainKeyInput(Surface* surface, bool plain);
bool isIconic(Surface* surface);
void surfaceOrigin(Surface* surface, int* x, int* y);  // client origin in screen coordinates
// For a screen reader: the surface's key in the accessible tree (the X window
// id; on Wayland a number of the driver's, below 2^29), and the scale it is
// shown at (100 unless the common layer made it dpi-unaware: then its 96-dpi
// sizes show at its scale).
std::uintptr_t accessibleKey(Surface* surface);
int shownScale(Surface* surface);
void workArea(Rect* area);                    // usable screen area
// The desktop's scale in percent, read now: Xft.dpi (RESOURCE_MANAGER) over
// 96, in Windows' steps of 25, never below 100. Common reads it once per top level.
int desktopScale();
// The scale a dpi-unaware window's 96-dpi pixels are drawn at, read now: its
// text is measured in the font of that size. X11: desktopScale(); Wayland,
// where every window keeps its 96-dpi logical size: the outputs' buffer scale.
int unawareScale();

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
// y is the top of the text cell; text is ANSI bytes (converted to the display's form here);
// the font is the one the canvas's window measures with
void drawString(Canvas* canvas, FontKind kind, int x, int y, const char* text, int length, std::uint32_t rgb);

// What a password edit shows for each character it holds: U+25CF, as UTF-8.
// Only this ever reaches the display (and a screen reader) for a password.
constexpr const char passwordMaskUtf8[] = "\xE2\x97\x8F";
// `count` masks in a row: their width, and drawn as drawString draws text.
int maskWidth(FontKind kind, int scale, int count);
void drawMask(Canvas* canvas, FontKind kind, int x, int y, int count, std::uint32_t rgb);

// Antialiased shapes: edges are blended by how much of each pixel they cover,
// so a straight edge on whole pixels stays sharp and curves are smooth at any
// scale. Coordinates are the canvas's pixels, as fillRect's; alpha 255 is opaque.
void fillRoundRect(Canvas* canvas, const Rect& rect, int radius, std::uint32_t rgb, int alpha = 255);
// A frame `width` pixels deep inside rect, its outer corners rounded by radius.
void strokeRoundRect(Canvas* canvas, const Rect& rect, int radius, int width, std::uint32_t rgb, int alpha = 255);
// The circle (ellipse) inscribed in box, filled or as a ring `width` deep inside it.
void fillCircle(Canvas* canvas, const Rect& box, std::uint32_t rgb, int alpha = 255);
void strokeCircle(Canvas* canvas, const Rect& box, int width, std::uint32_t rgb, int alpha = 255);
// A line `width` pixels wide between the two points' centres, with round ends.
void drawSmoothLine(Canvas* canvas, int x0, int y0, int x1, int y1, int width, std::uint32_t rgb, int alpha = 255);
// A convex polygon of `points` (x, y) pairs.
void fillSmoothPolygon(Canvas* canvas, const int* xy, int points, std::uint32_t rgb, int alpha = 255);

// ---- Colour scheme -------------------------------------------------------------------
// The desktop's choice: its settings portal's appearance (colour scheme and
// contrast) when one answers, else the XSETTINGS theme name and GTK_THEME.
enum class ColorScheme { Light, Dark, HighContrast };
// Decided when the first connection opens (before any window maps; the portal
// gets a few tens of milliseconds), then followed: the driver reports a change
// through commonColorSchemeChanged.
ColorScheme colorScheme();
// The colour X shows in a surface before its first paint.
void setSurfaceBackground(Surface* surface, std::uint32_t rgb);

// ---- Other services ----------------------------------------------------------------
void beep();
void setClipboardText(const std::string& ansiText);
// Blocks (bounded) until the clipboard owner answers; false when there is none.
bool getClipboardText(std::string* ansiText);

// Time in milliseconds for caret blinking and double-click decisions.
std::uint32_t milliseconds();

}  // namespace driver

// ---- Reports from the driver to the common layer (implemented in common/) -------

// When a press's characters are queued. An input method that holds a press
// past the wait is answered later: the key goes first, its characters after.
enum class KeyCharacters : unsigned char {
    WithKey,  // behind its key message, as TranslateMessage posts them
    Later,    // none now: the input method has not answered the press yet
    Only,     // that answer: only the characters, the key was reported before
};

// One report per physical press or release, whatever input method runs.
// AltGr is ONE report: virtualKey VK_MENU, scan 0x38, extended, altGrDown true on
// the press and false on the release; common adds the fake left Ctrl (scan 0x1D)
// that Windows makes up before it, releases it before the VK_MENU release, and
// reads VK_CONTROL/VK_MENU as down while AltGr is held.
struct KeyInput {
    bool down;               // press or release
    bool repeat;             // auto-repeat press (previous-state bit)
    int virtualKey;          // Windows VK, already decided by the driver; 0: text only (below)
    int scanCode;            // set-1 scan code without E0
    bool extended;           // the E0 prefix / KF_EXTENDED
    // Modifier state after this event, from the display's own state. controlDown
    // and altDown are the real Ctrl and Alt keys (AltGr sets only altGrDown); for
    // the Alt key itself altDown is true on its press, false on its release.
    bool shiftDown, controlDown, altDown, altGrDown;
    bool capsLockOn, numLockOn;
    // Text typed by this press, ANSI code-page bytes (input-method result); empty
    // for releases. Ctrl+Alt without AltGr on a layout with a third level (German
    // Ctrl+Alt+Q): the layout's AltGr character ('@'); none on US.
    char text[16];
    int textLength;
    // The press started a dead-key sequence (WM_DEADCHAR): text is the spacing
    // accent (0xB4 for acute). The next letter's press carries the composed
    // character (0xE9), or accent and letter when they do not combine.
    bool deadKey;
    // text is what an input method committed for the press: it stands for the
    // key's own character, a table key's (Enter, Space, Ctrl+letter) included.
    bool committed;
    KeyCharacters characters;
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

// window: the common window of the X window that got the event (or null);
// common routes keys to its own focused control of the same top level and
// drops input for a disabled top level (a modal dialog's owner). A virtualKey
// of 0 with text (an input-method server committed it without a key of its
// own) gives WM_CHAR messages only.
void commonKeyInput(Window* window, const KeyInput& input);
void commonPointerInput(Window* window, const PointerInput& input);
void commonCloseRequest(Window* window);                      // WM_DELETE_WINDOW
void commonExpose(Window* window, const Rect& area);   // common invalidates a shown window itself
void commonConfigured(Window* window, int width, int height, bool iconic);  // width/height ignored while iconic
void commonFocus(Window* window, bool gained);
// A screen reader's "click" on a button or radio: done as a click would be, if the
// control is still shown and enabled; true when it was.
bool commonAccessibleClick(Window* window);
// What a screen reader is shown of a top-level window now (the nodes of
// accessibility/accessible_tree.h; keys from driver::accessibleKey); false,
// with no nodes, when it is destroyed or hidden. `focused`: the keyboard focus
// is in it; `drawn`: the text the program drew last in it (ANSI), for a top
// level of the program's own (the main window's line).
bool commonAccessibleSnapshot(Window* window, bool focused, const std::string& drawn,
                              std::vector<accessible::Node>& nodes);
// The desktop switched colour scheme: common repaints this thread's windows in it.
void commonColorSchemeChanged();
// The keyboard's held keys, re-read on focus-in (a release sent elsewhere must not leave a key down).
void commonKeysHeld(bool shiftDown, bool controlDown, bool altDown, bool capsLockOn, bool numLockOn);
