// The scripted window driver's test interface: no display, input queued by the
// test and delivered one item each time a loop would wait, and what was shown.
// Start reading at reset(), the input helpers, then the inspection calls.
#pragma once

#include "platform/window/layer/driver.h"

#include <functional>
#include <string>
#include <vector>

namespace scripted {

// ---- Set-up ----------------------------------------------------------------------

// Forgets this thread's windows, queue and key state, every recorded surface,
// message box, beep and the clipboard, and makes the display available again.
// Call it at the start of each test.
void reset();
// false: driver::open() answers false (as when no display can be reached).
void setDisplayAvailable(bool available);
void setWorkArea(const Rect& area);   // default 0, 0, 1024, 768
void setDesktopScale(int percent);    // what driver::desktopScale() answers; default 100
// What driver::colorScheme() answers (default light). A change while windows
// are open is what the desktop's notice brings: call commonColorSchemeChanged.
void setColorScheme(driver::ColorScheme scheme);
// driver::milliseconds() advances this much per call (default 1000, so that
// two clicks are never a double click unless a test makes the step small).
void setClockStep(std::uint32_t milliseconds);

// ---- Input script (per calling thread) ----------------------------------------------
// Items are delivered in order, one each time this thread's message loop (or a
// modal loop) has nothing left to do. When a loop would wait and nothing is
// queued, the driver throws ScriptExhausted: a test never hangs.

struct ScriptExhausted : std::exception {
    const char* what() const noexcept override;
};

enum Modifier : unsigned { NoModifier = 0, Shift = 1, Control = 2, Alt = 4, AltGr = 8 };

// Fills scan code and extended bit from the US PC layout for `virtualKey`
// (right-hand and dedicated-block keys extended as Windows marks them).
KeyInput keyInput(int virtualKey, bool down, unsigned modifiers = NoModifier, const char* text = "");

void queueKey(const KeyInput& input);                        // to the focused surface
// Down (with `text` as the typed characters) then up. The modifiers are only
// the state carried by the events: no separate Shift/Ctrl/Alt key messages.
void pressKey(int virtualKey, unsigned modifiers = NoModifier, const char* text = "");
// Each character as its US-layout key (Shift where needed), down with the
// character as text, then up.
void typeText(const std::string& text);
void pressTab();
void pressShiftTab();
void pressEnter();
void pressEscape();
void pressSpace();
void pressArrow(int virtualKey);   // VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN

// Pointer input for a window (a control or a top-level), client coordinates.
void queuePointer(WindowHandle window, PointerKind kind, int button, int x, int y, unsigned flags);
// Left press and release in the middle of control `id` of the active dialog.
void clickControl(int id);
void clickAt(WindowHandle window, int x, int y);

void queueClose(WindowHandle window);                        // the WM's close (WM_DELETE_WINDOW)
void closeActiveDialog();
void queueFocus(WindowHandle window, bool gained);
void queueConfigured(WindowHandle window, int width, int height, bool iconic);
void queueKeysHeld(bool shiftDown, bool controlDown, bool altDown, bool capsLockOn, bool numLockOn);

// Runs `callback` when its turn comes (the loop being idle): inspect state,
// then queue more input.
void whenIdle(std::function<void()> callback);
// Posts WM_QUIT when its turn comes: ends a getMessage loop.
void queueQuit();
int pendingItems();   // items of this thread's script not yet delivered

// ---- Inspection ------------------------------------------------------------------------

// The most recently shown dialog (or message box) of this thread still mapped, or null.
WindowHandle activeDialog();
// Of control `id` in the active dialog ("" / false / 0 when there is none):
std::string controlText(int id);
bool controlChecked(int id);
bool controlEnabled(int id);
bool controlFocused(int id);
bool controlExists(int id);
int focusedControlId();   // 0 when the focus is on no control of the active dialog

struct DrawnText {
    int x, y;             // top-left of the text cell, surface coordinates
    std::string text;
    std::uint32_t rgb;
};

// An antialiased shape of a paint. rect: the shape's rectangle or circle box;
// a line's two points as left, top (one end) and right, bottom (the other);
// a polygon's bounds, its point count in width.
struct DrawnShape {
    enum Kind { FillRoundRect, StrokeRoundRect, FillCircle, StrokeCircle, Line, Polygon } kind;
    Rect rect;
    int radius, width;
    std::uint32_t rgb;
    int alpha;
};

struct SurfaceRecord {
    WindowHandle window;  // null once destroyed
    WindowHandle parentWindow;
    WindowHandle transientForWindow;
    std::string title, instanceName, className;
    bool mapped, destroyed;
    int x, y, width, height;
    bool dialog, modal, topmost, closeBox, minimizeBox, maximizeBox, fixedSize, foregroundRequested;
    int mapCount, raiseCount, focusCount, paintCount;
    int scale;            // percent, as the common layer gave it
    bool dpiUnaware;      // the driver would show it at `scale`; its sizes here stay 96-dpi ones
    std::vector<DrawnText> texts;         // strings drawn by its last completed paint
    std::vector<DrawnShape> shapes;       // antialiased shapes of its last paint, in order
    int yellowPolygons;                   // warning-icon triangles in its last paint
    std::uint32_t background;             // what X would show before a paint (0xRRGGBB)
    std::vector<std::pair<int, int>> horizontalLines;   // (y, length) of 1-px lines in its last paint
    bool plainKeyInput;   // top level: a password edit has the focus (local input method only)
    driver::Cursor cursor;
};

std::vector<SurfaceRecord> surfaces();                 // every surface made since reset, in order
bool surfaceOf(WindowHandle window, SurfaceRecord* record);
// Texts drawn by the last paint of `window`'s surface (empty when none).
std::vector<DrawnText> drawnTexts(WindowHandle window);
std::vector<DrawnText> controlTexts(int id);           // of control `id` in the active dialog

struct MessageBoxRecord {
    std::string caption;
    std::string text;
    WindowHandle owner;   // the owner window, or null
    unsigned type;        // MB_OK, plus MB_ICONEXCLAMATION when the warning icon was drawn
    bool mapped;          // still on screen
};
std::vector<MessageBoxRecord> messageBoxes();          // every box shown since reset, any thread

int beeps();
std::string clipboardText();
void setClipboardText(const std::string& text);
void setClipboardOwned(bool owned);                    // false: getClipboardText answers false

}  // namespace scripted
