// The scripted driver: driver.h with no display, for unit tests. Surfaces are
// records, drawing keeps the strings, input comes from a per-thread script.
// Start reading at driver::pumpEvents, then the test interface at the end.
#include "platform/window/layer/scripted/scripted_window.h"

#include "platform/window/layer/common/reset.h"
#include "platform/window/layer/common/theme.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace driver {

// Plays the part of a window system in memory: surfaces are heap records in one list shared by the
// threads under a mutex, while queued input, focus and lock-key state belong to the calling
// thread. A test queues closures, and each blocking pumpEvents call runs one, which hands its
// input to the common layer. Drawing gathers in the pending fields from beginCanvas on and
// replaces the record's drawing at endCanvas; the query functions read the records. Destroyed
// surfaces stay listed until reset, so closed windows can still be examined. The mutex is not
// recursive, so code holding it must not call a function that locks it.
struct Surface {
    // The creating thread. keyTarget and activeDialog consider only surfaces of the calling
    // thread, so tests on several threads do not see each other's dialogs as active.
    std::thread::id thread;
    scripted::SurfaceRecord record;
    // Not owned. It stays valid after the parent is destroyed, because destroySurface only marks
    // records and reset frees them.
    Surface* parent = nullptr;
    Surface* transientFor = nullptr;
    // Taken from the shared counter at each show, so the larger of two values was shown later.
    // Zero means never shown, which messageBoxes relies on.
    long showSerial = 0;
    // what the paint in progress has drawn; becomes the record's at endCanvas
    std::vector<scripted::DrawnText> pendingTexts;
    // Counts polygons filled in the palette's warning colour; messageBoxes later reads the
    // finished count as the sign of an exclamation icon.
    int pendingYellow = 0;
    std::vector<std::pair<int, int>> pendingLines;
    std::vector<scripted::DrawnShape> pendingShapes;
};

// Lives from beginCanvas to endCanvas, which deletes it. It holds no drawing itself, so two
// canvases open on one surface would write into the same pending fields.
struct Canvas {
    Surface* surface;
};

}  // namespace driver

namespace {

using driver::Surface;

// Shared by all threads: a test thread inspects what another thread showed.
struct Shared {
    std::mutex mutex;
    // Kept in creation order. The surfaces are separate heap objects, so a Surface pointer stays
    // good when the vector grows.
    std::vector<std::unique_ptr<Surface>> surfaces;
    Rect workArea{0, 0, 1024, 768};
    int desktopScale = 100;
    driver::ColorScheme colorScheme = driver::ColorScheme::Light;
    bool displayAvailable = true;
    std::string clipboard;
    // Gates reading: while false, the stored text is kept but both clipboard readers act as if
    // there were none.
    bool clipboardOwned = false;
    int beeps = 0;
    long showSerial = 0;
    std::uint32_t clock = 0;
    std::uint32_t clockStep = 1000;
};

Shared& shared() {
    static Shared* state = new Shared;  // never destroyed: other threads may outlive main's statics
    return *state;
}

// One per thread: an item runs only when the thread that queued it pumps events, and focus set on
// one thread is unknown to the others.
struct ThreadScript {
    bool open = false;
    std::deque<std::function<void()>> items;
    Surface* focused = nullptr;
    bool capsLockOn = false, numLockOn = false;
};

thread_local ThreadScript script;

// The null test matters because destroySurface sets a record's window to null; without it a null
// handle would match the first destroyed surface.
Surface* findSurface(WindowHandle window) {
    if (!window) return nullptr;
    for (auto& surface : shared().surfaces)
        if (surface->record.window == window) return surface.get();
    return nullptr;
}

// A surface counts as within itself, so destroySurface catches the surface it was given as well as
// its descendants. Only parent links are followed; a surface that is merely transient for another
// is not within it.
bool isWithin(Surface* surface, Surface* ancestor) {
    for (; surface; surface = surface->parent)
        if (surface == ancestor) return true;
    return false;
}

Surface* topOf(Surface* surface) {
    while (surface && surface->parent) surface = surface->parent;
    return surface;
}

// Picks where a key goes at the moment it is delivered: the focused surface if there is one,
// otherwise this thread's most recently shown top-level surface that is still mapped, otherwise
// null. The lock is released on return, so the key is handled without it.
WindowHandle keyTarget() {
    std::lock_guard lock(shared().mutex);
    // destroySurface clears only the calling thread's focus, so a focused surface destroyed from
    // another thread has to be caught here.
    if (script.focused && !script.focused->record.destroyed) return script.focused->record.window;
    Surface* best = nullptr;
    for (auto& surface : shared().surfaces)
        if (surface->thread == std::this_thread::get_id() && !surface->parent && surface->record.mapped &&
            (!best || surface->showSerial > best->showSerial))
            best = surface.get();
    return best ? best->record.window : nullptr;
}

void queueItem(std::function<void()> item) { script.items.push_back(std::move(item)); }

// The extended flag separates keys that share a scan code: VK_DELETE and VK_DECIMAL both have
// 0x53, and only the first is extended.
struct KeyCode {
    int virtualKey, scan;
    bool extended;
};

// US PC layout, set-1 scan codes; the extended bit where Windows sets it.
constexpr KeyCode keyCodes[] = {
    {VK_BACK, 0x0E, false},  {VK_TAB, 0x0F, false},     {VK_RETURN, 0x1C, false}, {VK_ESCAPE, 0x01, false},
    {VK_SPACE, 0x39, false}, {VK_SHIFT, 0x2A, false},   {VK_LSHIFT, 0x2A, false}, {VK_RSHIFT, 0x36, false},
    {VK_CONTROL, 0x1D, false}, {VK_LCONTROL, 0x1D, false}, {VK_RCONTROL, 0x1D, true},
    {VK_MENU, 0x38, false},  {VK_LMENU, 0x38, false},   {VK_RMENU, 0x38, true},   {VK_CAPITAL, 0x3A, false},
    {VK_NUMLOCK, 0x45, true}, {VK_SCROLL, 0x46, false}, {VK_PAUSE, 0x45, false},  {VK_CANCEL, 0x46, true},
    {VK_SNAPSHOT, 0x37, true}, {VK_INSERT, 0x52, true}, {VK_DELETE, 0x53, true},  {VK_HOME, 0x47, true},
    {VK_END, 0x4F, true},    {VK_PRIOR, 0x49, true},    {VK_NEXT, 0x51, true},    {VK_LEFT, 0x4B, true},
    {VK_UP, 0x48, true},     {VK_RIGHT, 0x4D, true},    {VK_DOWN, 0x50, true},    {VK_LWIN, 0x5B, true},
    {VK_RWIN, 0x5C, true},   {VK_APPS, 0x5D, true},     {VK_CLEAR, 0x4C, false},  {VK_MULTIPLY, 0x37, false},
    {VK_SUBTRACT, 0x4A, false}, {VK_ADD, 0x4E, false},  {VK_DECIMAL, 0x53, false}, {VK_DIVIDE, 0x35, true},
    {VK_OEM_3, 0x29, false},  {VK_OEM_MINUS, 0x0C, false}, {VK_OEM_PLUS, 0x0D, false}, {VK_OEM_4, 0x1A, false},
    {VK_OEM_6, 0x1B, false},  {VK_OEM_5, 0x2B, false},     {VK_OEM_1, 0x27, false},    {VK_OEM_7, 0x28, false},
    {VK_OEM_COMMA, 0x33, false}, {VK_OEM_PERIOD, 0x34, false}, {VK_OEM_2, 0x35, false}, {VK_OEM_102, 0x56, false},
};

// Indexed by virtualKey - 'A', so the order is alphabetical and must hold 26 entries.
constexpr char letterScans[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by virtualKey - VK_NUMPAD0. These keys are reported as not extended, which tells
// VK_NUMPAD7 from VK_HOME, both 0x47.
constexpr char numpadScans[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

// Computes the regular runs and looks up the rest. For '5' the scan code is 0x02 + 4 = 0x06; '0'
// needs its own line because its code follows that of '9', which is 0x0A.
KeyCode codeOf(int virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') return {virtualKey, letterScans[virtualKey - 'A'], false};
    if (virtualKey >= '1' && virtualKey <= '9') return {virtualKey, 0x02 + virtualKey - '1', false};
    if (virtualKey == '0') return {virtualKey, 0x0B, false};
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD0 + 9)
        return {virtualKey, numpadScans[virtualKey - VK_NUMPAD0], false};
    if (virtualKey >= VK_F1 && virtualKey <= VK_F10) return {virtualKey, 0x3B + virtualKey - VK_F1, false};
    // The run of function keys ends at VK_F10 with 0x3B + 9 = 0x44; the next two keys have codes
    // outside it.
    if (virtualKey == VK_F10 + 1) return {virtualKey, 0x57, false};
    if (virtualKey == VK_F10 + 2) return {virtualKey, 0x58, false};
    for (const KeyCode& code : keyCodes)
        if (code.virtualKey == virtualKey) return code;
    // An unlisted key keeps its virtual key and gets scan code 0, as happens to the 0xE7 that
    // typeText uses.
    return {virtualKey, 0, false};
}

// US layout: the key and Shift state that type `c`.
bool usKeyFor(char c, int* virtualKey, bool* shift) {
    // This string, the shifted one and oemKeys run in parallel and must keep the same order and
    // length: '=' and '+' both stand at index 2, which is VK_OEM_PLUS.
    static const char* const unshifted = "`-=[]\\;',./";
    static const char* const shifted = "~_+{}|:\"<>?";
    static const int oemKeys[] = {VK_OEM_3, VK_OEM_MINUS, VK_OEM_PLUS, VK_OEM_4,     VK_OEM_6,     VK_OEM_5,
                                  VK_OEM_1, VK_OEM_7,     VK_OEM_COMMA, VK_OEM_PERIOD, VK_OEM_2};
    // The position is the digit: '@' stands at index 2, so it is typed with '2' and Shift.
    static const char* const shiftedDigits = ")!@#$%^&*(";
    *shift = false;
    if (c >= 'a' && c <= 'z') { *virtualKey = c - 'a' + 'A'; return true; }
    if (c >= 'A' && c <= 'Z') { *virtualKey = c; *shift = true; return true; }
    if (c >= '0' && c <= '9') { *virtualKey = c; return true; }
    if (c == ' ') { *virtualKey = VK_SPACE; return true; }
    // strchr also finds the terminating zero, so a zero character would otherwise yield index 11,
    // one past the end of oemKeys.
    if (c == 0) return false;
    if (const char* p = std::strchr(unshifted, c)) { *virtualKey = oemKeys[p - unshifted]; return true; }
    if (const char* p = std::strchr(shifted, c)) { *virtualKey = oemKeys[p - shifted]; *shift = true; return true; }
    if (const char* p = std::strchr(shiftedDigits, c)) { *virtualKey = '0' + int(p - shiftedDigits); *shift = true; return true; }
    // *virtualKey is left as the caller set it, and typeText depends on that for its fallback key.
    return false;
}

}  // namespace

// ---- driver.h ------------------------------------------------------------------------

namespace driver {

// Fails only after setDisplayAvailable(false), which lets a test follow the path of a program
// without a display.
bool open() {
    std::lock_guard lock(shared().mutex);
    if (!shared().displayAvailable) return false;
    script.open = true;
    return true;
}

void close() { script.open = false; }

Surface* createSurface(const SurfaceSpec& hints) {
    auto surface = std::make_unique<Surface>();
    surface->thread = std::this_thread::get_id();
    surface->parent = hints.parent;
    surface->transientFor = hints.transientFor;
    scripted::SurfaceRecord& r = surface->record;
    r.window = hints.window;
    r.parentWindow = hints.parent ? hints.parent->record.window : nullptr;
    r.transientForWindow = hints.transientFor ? hints.transientFor->record.window : nullptr;
    r.title = hints.title ? hints.title : "";
    r.instanceName = hints.instanceName ? hints.instanceName : "";
    r.className = hints.className ? hints.className : "";
    r.mapped = r.destroyed = false;
    std::lock_guard lock(shared().mutex);
    // Each coordinate falls back on its own: x of CW_USEDEFAULT with y of 40 gives the work area's
    // left edge and 40.
    r.x = hints.x == CW_USEDEFAULT ? shared().workArea.left : hints.x;
    r.y = hints.y == CW_USEDEFAULT ? shared().workArea.top : hints.y;
    r.width = hints.width;
    r.height = hints.height;
    r.scale = hints.scale;
    r.dpiUnaware = hints.dpiUnaware;
    r.dialog = hints.dialog;
    r.modal = hints.modal;
    r.topmost = hints.topmost;
    r.closeBox = hints.closeBox;
    r.minimizeBox = hints.minimizeBox;
    r.maximizeBox = hints.maximizeBox;
    r.fixedSize = hints.fixedSize;
    r.cursor = hints.cursor;
    r.foregroundRequested = false;
    r.mapCount = r.raiseCount = r.focusCount = r.paintCount = 0;
    r.yellowPolygons = 0;
    r.background = hints.background;
    r.plainKeyInput = false;
    // Taken before the move below, which leaves the unique_ptr empty. The list owns the surface;
    // the caller gets a plain pointer that is good until reset.
    Surface* result = surface.get();
    shared().surfaces.push_back(std::move(surface));
    return result;
}

void destroySurface(Surface* surface) {
    if (!surface) return;
    std::lock_guard lock(shared().mutex);
    // Marks the surface and its descendants instead of erasing them, so titles, texts and counts
    // survive for messageBoxes and surfaces(). Clearing the window handle keeps later lookups from
    // finding a dead surface.
    for (auto& other : shared().surfaces)
        if (isWithin(other.get(), surface)) {
            other->record.destroyed = true;
            other->record.mapped = false;
            other->record.window = nullptr;
        }
    if (script.focused && script.focused->record.destroyed) script.focused = nullptr;
}

void showSurface(Surface* surface, bool activate) {
    std::lock_guard lock(shared().mutex);
    surface->record.mapped = true;
    ++surface->record.mapCount;
    // Showing a surface again gives it a new, higher serial, so it becomes the newest for
    // activeDialog and for keyTarget's fallback.
    surface->showSerial = ++shared().showSerial;
    // A child never takes the focus here, because script.focused is meant to name the surface that
    // receives keys, and that is a top-level one.
    if (activate && !surface->parent) {
        ++surface->record.raiseCount;
        script.focused = surface;
    }
}

void hideSurface(Surface* surface) {
    std::lock_guard lock(shared().mutex);
    surface->record.mapped = false;
    // Without a focus, keys go to the newest surface still mapped, so hiding a dialog hands them
    // back to the window shown before it.
    if (script.focused == surface) script.focused = nullptr;
}

void moveSurface(Surface* surface, int x, int y) {
    std::lock_guard lock(shared().mutex);
    surface->record.x = x;
    surface->record.y = y;
}

void resizeSurface(Surface* surface, int width, int height) {
    std::lock_guard lock(shared().mutex);
    surface->record.width = width;
    surface->record.height = height;
}

void raiseSurface(Surface* surface, bool activate) {
    std::lock_guard lock(shared().mutex);
    // Leaves showSerial alone: raising an older dialog does not make it the one activeDialog
    // returns.
    ++surface->record.raiseCount;
    if (activate) script.focused = surface;
}

void setSurfaceTitle(Surface* surface, const char* title) {
    std::lock_guard lock(shared().mutex);
    surface->record.title = title ? title : "";
}

void setTopmost(Surface* surface, bool topmost) {
    std::lock_guard lock(shared().mutex);
    surface->record.topmost = topmost;
}

void requestForeground(Surface* surface) {
    std::lock_guard lock(shared().mutex);
    surface->record.foregroundRequested = true;
}

void focusSurface(Surface* surface) {
    std::lock_guard lock(shared().mutex);
    ++surface->record.focusCount;
    // Focus on a child is stored as its top-level surface, while the count above stays with the
    // surface that was asked.
    script.focused = topOf(surface);
}

void setPlainKeyInput(Surface* surface, bool plain) {
    std::lock_guard lock(shared().mutex);
    // The flag lands on the top-level record, so a test that passes a child must look for it
    // there.
    topOf(surface)->record.plainKeyInput = plain;
}

bool isIconic(Surface*) { return false; }

// The address serves as the key; it is not reused before reset, since destroyed surfaces keep
// their memory until then.
std::uintptr_t accessibleKey(Surface* surface) { return reinterpret_cast<std::uintptr_t>(surface); }

int shownScale(Surface* surface) {
    std::lock_guard lock(shared().mutex);
    return surface->record.dpiUnaware ? surface->record.scale : 100;
}

void surfaceOrigin(Surface* surface, int* x, int* y) {
    std::lock_guard lock(shared().mutex);
    int sx = 0, sy = 0;
    // Positions are relative to the parent, so they are summed up the chain: a child at (10, 20)
    // in a window at (100, 50) gives (110, 70).
    for (Surface* s = surface; s; s = s->parent) {
        sx += s->record.x;
        sy += s->record.y;
    }
    *x = sx;
    *y = sy;
}

int desktopScale() {
    std::lock_guard lock(shared().mutex);
    return shared().desktopScale;
}

// Takes no lock of its own, because desktopScale locks the mutex.
int unawareScale() { return desktopScale(); }

void workArea(Rect* area) {
    std::lock_guard lock(shared().mutex);
    *area = shared().workArea;
}

void pumpEvents(bool block) {
    // A poll that would not wait delivers nothing, so script items are used up only where the loop
    // would really block.
    if (!block) return;
    // An empty queue in a blocking call would mean waiting forever, so it throws and ends the loop
    // instead.
    if (script.items.empty()) throw scripted::ScriptExhausted();
    std::function<void()> item = std::move(script.items.front());
    // Removed before it runs, since an item may open a modal loop that calls pumpEvents again;
    // left in front, it would run a second time. No lock is held during the call.
    script.items.pop_front();
    item();
}

// Fixed metrics: a 6 x 13 cell, so dialog base units come out 6 x 13 as the
// classic 8-point dialog font gives them.
// 6 x 13 cells at 100 %, grown with the scale.
FontMetrics fontMetrics(FontKind, int, const char*, int scale) {
    // Integer division truncates: a scale of 150 gives 19, 15 and 468.
    return {13 * scale / 100, 10 * scale / 100, 52 * 6 * scale / 100};
}

// Multiplies before dividing, so widths do not add up at uneven scales: at 125 one character is 7
// wide but five are 37, not 35. A negative length counts as 0.
int textWidth(FontKind, int scale, const char*, int length) { return 6 * std::max(length, 0) * scale / 100; }

Canvas* beginCanvas(Surface* surface) {
    std::lock_guard lock(shared().mutex);
    // Drops anything left from an earlier paint, so the record will show only what this one draws.
    surface->pendingTexts.clear();
    surface->pendingYellow = 0;
    surface->pendingLines.clear();
    surface->pendingShapes.clear();
    return new Canvas{surface};
}

void endCanvas(Canvas* canvas) {
    {
        std::lock_guard lock(shared().mutex);
        Surface* s = canvas->surface;
        // The record changes only here and under the lock, so another thread sees the previous
        // paint or this one, never a half-drawn state.
        s->record.texts = std::move(s->pendingTexts);
        s->record.yellowPolygons = s->pendingYellow;
        s->record.horizontalLines = std::move(s->pendingLines);
        s->record.shapes = std::move(s->pendingShapes);
        s->pendingShapes.clear();
        ++s->record.paintCount;
        // A moved-from vector has an unspecified content, so the pending lists are cleared
        // explicitly.
        s->pendingTexts.clear();
        s->pendingLines.clear();
    }
    delete canvas;
}

void fillRect(Canvas*, const Rect&, std::uint32_t) {}

void drawLine(Canvas* canvas, int x0, int y0, int x1, int y1, std::uint32_t) {
    // Only horizontal lines are kept, as the row and the length. Both ends count, in either
    // direction: from x 10 to 19 is 10 long.
    if (y0 != y1) return;
    std::lock_guard lock(shared().mutex);
    canvas->surface->pendingLines.emplace_back(y0, std::abs(x1 - x0) + 1);
}

namespace {

// Common path of the shape calls. It takes the lock itself, so callers must not hold it; a value
// that does not apply to a kind is passed as 0.
void shape(Canvas* canvas, scripted::DrawnShape::Kind kind, const Rect& r, int radius, int width, std::uint32_t rgb,
           int alpha) {
    std::lock_guard lock(shared().mutex);
    canvas->surface->pendingShapes.push_back({kind, r, radius, width, rgb, alpha});
}

}  // namespace

void fillRoundRect(Canvas* c, const Rect& r, int radius, std::uint32_t rgb, int alpha) {
    shape(c, scripted::DrawnShape::FillRoundRect, r, radius, 0, rgb, alpha);
}
void strokeRoundRect(Canvas* c, const Rect& r, int radius, int width, std::uint32_t rgb, int alpha) {
    shape(c, scripted::DrawnShape::StrokeRoundRect, r, radius, width, rgb, alpha);
}
void fillCircle(Canvas* c, const Rect& box, std::uint32_t rgb, int alpha) {
    shape(c, scripted::DrawnShape::FillCircle, box, 0, 0, rgb, alpha);
}
void strokeCircle(Canvas* c, const Rect& box, int width, std::uint32_t rgb, int alpha) {
    shape(c, scripted::DrawnShape::StrokeCircle, box, 0, width, rgb, alpha);
}
void drawSmoothLine(Canvas* c, int x0, int y0, int x1, int y1, int width, std::uint32_t rgb, int alpha) {
    shape(c, scripted::DrawnShape::Line, {x0, y0, x1, y1}, 0, width, rgb, alpha);
}

void fillSmoothPolygon(Canvas* canvas, const int* xy, int points, std::uint32_t rgb, int alpha) {
    // Starts from the first point, so at least one point is required. The right and bottom edges
    // are the largest coordinates themselves: (5,0), (10,9), (0,9) gives 0, 0, 10, 9.
    Rect bounds{xy[0], xy[1], xy[0], xy[1]};
    for (int i = 1; i < points; ++i) {
        bounds.left = std::min(bounds.left, xy[2 * i]), bounds.right = std::max(bounds.right, xy[2 * i]);
        bounds.top = std::min(bounds.top, xy[2 * i + 1]), bounds.bottom = std::max(bounds.bottom, xy[2 * i + 1]);
    }
    // The width field carries the number of points for a polygon. The call locks and unlocks
    // before the block below locks again.
    shape(canvas, scripted::DrawnShape::Polygon, bounds, 0, points, rgb, alpha);
    if (rgb == palette().warning) {
        std::lock_guard lock(shared().mutex);
        ++canvas->surface->pendingYellow;
    }
}

// The count is in characters, not bytes, and the null text is harmless because textWidth ignores
// it.
int maskWidth(FontKind kind, int scale, int count) { return textWidth(kind, scale, nullptr, count); }

void drawMask(Canvas* canvas, FontKind kind, int x, int y, int count, std::uint32_t rgb) {
    std::string masks;
    for (int i = 0; i < count; ++i) masks += passwordMaskUtf8;
    // Recorded as ordinary text, so a test finds a password field as a run of mask characters with
    // a length in bytes.
    drawString(canvas, kind, x, y, masks.data(), int(masks.size()), rgb);
}

ColorScheme colorScheme() {
    std::lock_guard lock(shared().mutex);
    return shared().colorScheme;
}

void setSurfaceBackground(Surface* surface, std::uint32_t rgb) {
    std::lock_guard lock(shared().mutex);
    surface->record.background = rgb;
}

void drawString(Canvas* canvas, FontKind, int x, int y, const char* text, int length, std::uint32_t rgb) {
    std::lock_guard lock(shared().mutex);
    canvas->surface->pendingTexts.push_back({x, y, std::string(text, std::size_t(std::max(length, 0))), rgb});
}

void beep() {
    std::lock_guard lock(shared().mutex);
    ++shared().beeps;
}

void setClipboardText(const std::string& ansiText) {
    std::lock_guard lock(shared().mutex);
    shared().clipboard = ansiText;
    shared().clipboardOwned = true;
}

bool getClipboardText(std::string* ansiText) {
    std::lock_guard lock(shared().mutex);
    // On false the caller's string is left untouched.
    if (!shared().clipboardOwned) return false;
    *ansiText = shared().clipboard;
    return true;
}

// Advances on every call, so two clicks in one script are never a double click
// unless a test queues them as such.
std::uint32_t milliseconds() {
    std::lock_guard lock(shared().mutex);
    // With the default step the first call gives 1000 and the second 2000; a step of 0 makes time
    // stand still.
    return shared().clock += shared().clockStep;
}

}  // namespace driver

// ---- Test interface --------------------------------------------------------------------

namespace scripted {

const char* ScriptExhausted::what() const noexcept {
    return "scripted window: a loop would wait for input, but the test queued none";
}

// Clears the calling thread's script but the surfaces and settings of the whole process, so no
// thread may still hold a Surface pointer. The clock and the show counter run on.
// commonResetThread comes first, while the surfaces still exist and the mutex is free.
void reset() {
    commonResetThread();
    script.items.clear();
    script.focused = nullptr;
    script.capsLockOn = script.numLockOn = false;
    std::lock_guard lock(shared().mutex);
    shared().surfaces.clear();
    shared().workArea = {0, 0, 1024, 768};
    shared().desktopScale = 100;
    shared().colorScheme = driver::ColorScheme::Light;
    shared().displayAvailable = true;
    shared().clipboard.clear();
    shared().clipboardOwned = false;
    shared().beeps = 0;
    shared().clockStep = 1000;
}

void setClockStep(std::uint32_t milliseconds) {
    std::lock_guard lock(shared().mutex);
    shared().clockStep = milliseconds;
}

void setDisplayAvailable(bool available) {
    std::lock_guard lock(shared().mutex);
    shared().displayAvailable = available;
}

void setDesktopScale(int percent) {
    std::lock_guard lock(shared().mutex);
    shared().desktopScale = percent;
}

void setColorScheme(driver::ColorScheme scheme) {
    std::lock_guard lock(shared().mutex);
    shared().colorScheme = scheme;
}

void setWorkArea(const Rect& area) {
    std::lock_guard lock(shared().mutex);
    shared().workArea = area;
}

// Builds the event at once, and the lock-key state changes here rather than on delivery, so events
// must be built in the order they will be delivered.
KeyInput keyInput(int virtualKey, bool down, unsigned modifiers, const char* text) {
    KeyCode code = codeOf(virtualKey);
    KeyInput input{};
    input.down = down;
    input.virtualKey = code.virtualKey;
    switch (virtualKey) {  // the messages carry the generic modifier codes
    case VK_LSHIFT: case VK_RSHIFT: input.virtualKey = VK_SHIFT; break;
    case VK_LCONTROL: case VK_RCONTROL: input.virtualKey = VK_CONTROL; break;
    case VK_LMENU: case VK_RMENU: input.virtualKey = VK_MENU; break;
    default: break;
    }
    input.scanCode = code.scan;
    input.extended = code.extended;
    input.shiftDown = modifiers & Shift;
    input.controlDown = modifiers & Control;
    input.altDown = modifiers & Alt;
    input.altGrDown = modifiers & AltGr;
    // the state after the event includes the modifier key's own change
    if (input.virtualKey == VK_SHIFT) input.shiftDown = down;
    if (input.virtualKey == VK_CONTROL) input.controlDown = down;
    // With AltGr among the modifiers the menu key counts as AltGr, not Alt: releasing VK_RMENU
    // with AltGr given clears altGrDown and leaves altDown to the Alt bit.
    if (input.virtualKey == VK_MENU && !(modifiers & AltGr)) input.altDown = down;
    if (input.virtualKey == VK_MENU && (modifiers & AltGr)) input.altGrDown = down;
    // Lock keys toggle on the press only, and the release then reports the new state.
    if (down && virtualKey == VK_CAPITAL) script.capsLockOn = !script.capsLockOn;
    if (down && virtualKey == VK_NUMLOCK) script.numLockOn = !script.numLockOn;
    input.capsLockOn = script.capsLockOn;
    input.numLockOn = script.numLockOn;
    if (down && text) {
        // Text longer than the field is cut, and textLength rather than a terminator marks its
        // end.
        input.textLength = int(std::min(std::strlen(text), sizeof input.text));
        std::memcpy(input.text, text, std::size_t(input.textLength));
    }
    return input;
}

void queueKey(const KeyInput& input) {
    // The target is looked up on delivery, so a key queued now reaches a dialog that an earlier
    // item opens.
    queueItem([input] { commonKeyInput(keyTarget(), input); });
}

void pressKey(int virtualKey, unsigned modifiers, const char* text) {
    queueKey(keyInput(virtualKey, true, modifiers, text));
    queueKey(keyInput(virtualKey, false, modifiers));
}

// Queues a press and a release for each char, so "Hi" makes four items. Shift appears as a
// modifier on the 'H' events; no separate Shift key event is queued.
void typeText(const std::string& text) {
    for (char c : text) {
        int virtualKey = 0xE7;  // VK_PACKET: a character no US key types
        bool shift = false;
        usKeyFor(c, &virtualKey, &shift);
        char typed[2] = {c, 0};
        pressKey(virtualKey, shift ? Shift : NoModifier, typed);
    }
}

void pressTab() { pressKey(VK_TAB, NoModifier, "\t"); }
void pressShiftTab() { pressKey(VK_TAB, Shift, "\t"); }
void pressEnter() { pressKey(VK_RETURN, NoModifier, "\r"); }
void pressEscape() { pressKey(VK_ESCAPE, NoModifier, "\x1b"); }
void pressSpace() { pressKey(VK_SPACE, NoModifier, " "); }
void pressArrow(int virtualKey) { pressKey(virtualKey); }

void queuePointer(WindowHandle window, PointerKind kind, int button, int x, int y, unsigned flags) {
    PointerInput input{kind, button, x, y, flags};
    queueItem([window, input] { commonPointerInput(window, input); });
}

void clickAt(WindowHandle window, int x, int y) {
    queuePointer(window, PointerKind::Down, 1, x, y, MK_LBUTTON);
    // The flags describe the buttons after the event, so the release carries none.
    queuePointer(window, PointerKind::Up, 1, x, y, 0);
}

namespace {

// Looks up the control in the dialog active at that moment and throws when it is missing; the
// exception leaves through pumpEvents and the loop that called it.
WindowHandle controlNow(int id) {
    WindowHandle dialog = activeDialog();
    WindowHandle control = dialog ? getDlgItem(dialog, id) : nullptr;
    if (!control) throw std::runtime_error("scripted window: no control " + std::to_string(id) + " to click");
    return control;
}

void pointerAtCentre(int id, PointerKind kind, unsigned flags) {
    WindowHandle control = controlNow(id);
    Rect r{};
    getClientRect(control, &r);
    // Integer halves of the client size: 75 by 23 gives the point (37, 11).
    commonPointerInput(control, {kind, 1, r.right / 2, r.bottom / 2, flags});
}

}  // namespace

// Press and release are separate items and each finds the control anew, so the dialog must still
// be active for the release.
void clickControl(int id) {
    queueItem([id] { pointerAtCentre(id, PointerKind::Down, MK_LBUTTON); });
    queueItem([id] { pointerAtCentre(id, PointerKind::Up, 0); });
}

void queueClose(WindowHandle window) {
    queueItem([window] { commonCloseRequest(window); });
}

void closeActiveDialog() {
    // The dialog is chosen when the item runs, so this can be queued before the dialog exists.
    queueItem([] {
        WindowHandle dialog = activeDialog();
        if (!dialog) throw std::runtime_error("scripted window: no dialog to close");
        commonCloseRequest(dialog);
    });
}

void queueFocus(WindowHandle window, bool gained) {
    queueItem([window, gained] { commonFocus(window, gained); });
}

void queueConfigured(WindowHandle window, int width, int height, bool iconic) {
    queueItem([window, width, height, iconic] { commonConfigured(window, width, height, iconic); });
}

void queueKeysHeld(bool shiftDown, bool controlDown, bool altDown, bool capsLockOn, bool numLockOn) {
    queueItem([=] { commonKeysHeld(shiftDown, controlDown, altDown, capsLockOn, numLockOn); });
}

// Runs once the items queued before it have been delivered. No lock is held then, so the callback
// may use the query functions or queue more input.
void whenIdle(std::function<void()> callback) { queueItem(std::move(callback)); }

void queueQuit() {
    queueItem([] { postQuitMessage(0); });
}

// Counts this thread's items only; one that is running has already been removed.
int pendingItems() { return int(script.items.size()); }

// The mapped dialog of this thread with the highest show serial. When a nested dialog closes, the
// one beneath it is active again; with none left the result is null.
WindowHandle activeDialog() {
    std::lock_guard lock(shared().mutex);
    Surface* best = nullptr;
    for (auto& surface : shared().surfaces)
        if (surface->thread == std::this_thread::get_id() && !surface->parent && surface->record.dialog &&
            surface->record.mapped && (!best || surface->showSerial > best->showSerial))
            best = surface.get();
    return best ? best->record.window : nullptr;
}

namespace {

// Unlike controlNow, returns null for a missing control, so the queries below answer with an empty
// or false value.
WindowHandle control(int id) {
    WindowHandle dialog = activeDialog();
    return dialog ? getDlgItem(dialog, id) : nullptr;
}

}  // namespace

std::string controlText(int id) {
    WindowHandle c = control(id);
    if (!c) return "";
    int length = int(sendMessage(c, WM_GETTEXTLENGTH, 0, 0));
    // The reported length leaves out the terminator, hence one more byte: "OK" needs 3. The string
    // is then cut to the count actually copied.
    std::string text(std::size_t(length) + 1, '\0');
    int got = getWindowText(c, text.data(), length + 1);
    text.resize(std::size_t(std::max(got, 0)));
    return text;
}

bool controlChecked(int id) {
    WindowHandle c = control(id);
    return c && sendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool controlEnabled(int id) {
    WindowHandle c = control(id);
    return c && isWindowEnabled(c);
}

bool controlFocused(int id) {
    WindowHandle c = control(id);
    return c && getFocus() == c;
}

bool controlExists(int id) { return control(id) != nullptr; }

int focusedControlId() {
    WindowHandle dialog = activeDialog();
    WindowHandle focus = getFocus();
    if (!dialog || !focus || focus == dialog) return 0;
    // Looking the id up again proves that the focused control belongs to the active dialog; one in
    // another window with the same id gives 0.
    return getDlgItem(dialog, getDlgCtrlId(focus)) == focus ? getDlgCtrlId(focus) : 0;
}

std::vector<SurfaceRecord> surfaces() {
    std::lock_guard lock(shared().mutex);
    std::vector<SurfaceRecord> result;
    // Copies, destroyed surfaces included and in creation order, so the caller can examine them
    // without the lock.
    for (auto& surface : shared().surfaces) result.push_back(surface->record);
    return result;
}

bool surfaceOf(WindowHandle window, SurfaceRecord* record) {
    std::lock_guard lock(shared().mutex);
    Surface* surface = findSurface(window);
    // A destroyed surface is not found either, and *record is then unchanged.
    if (!surface) return false;
    *record = surface->record;
    return true;
}

std::vector<DrawnText> drawnTexts(WindowHandle window) {
    SurfaceRecord record;
    return surfaceOf(window, &record) ? record.texts : std::vector<DrawnText>{};
}

std::vector<DrawnText> controlTexts(int id) { return drawnTexts(control(id)); }

std::vector<MessageBoxRecord> messageBoxes() {
    std::lock_guard lock(shared().mutex);
    std::vector<MessageBoxRecord> result;
    for (auto& box : shared().surfaces) {
        // Keeps top-level message boxes that were shown at least once, whether or not they are
        // still open.
        if (box->parent || box->record.className != "MessageBox" || box->showSerial == 0) continue;
        // The icon is inferred from the drawing: a finished paint with a warning-coloured polygon
        // adds MB_ICONEXCLAMATION. The last field tells whether the box is still on screen.
        MessageBoxRecord record{box->record.title, "", box->record.transientForWindow,
                                MB_OK | (box->record.yellowPolygons ? MB_ICONEXCLAMATION : 0u), box->record.mapped};
        // The message is the title of a Static child; destroyed children still match, because
        // their parent link and title remain.
        for (auto& child : shared().surfaces)
            if (child->parent == box.get() && child->record.className == "Static") record.text = child->record.title;
        result.push_back(record);
    }
    return result;
}

int beeps() {
    std::lock_guard lock(shared().mutex);
    return shared().beeps;
}

std::string clipboardText() {
    std::lock_guard lock(shared().mutex);
    // An empty result can mean an empty text or a clipboard that is not owned.
    return shared().clipboardOwned ? shared().clipboard : std::string();
}

void setClipboardText(const std::string& text) { driver::setClipboardText(text); }

void setClipboardOwned(bool owned) {
    std::lock_guard lock(shared().mutex);
    // The text itself is kept, so owning the clipboard again brings it back.
    shared().clipboardOwned = owned;
}

}  // namespace scripted
