// The common window layer: window.h over the driver seam, the same for every driver.
// This file: classes, the per-thread context, window records, show/size/focus, defWindowProc.
// Start reading here, then messages.cpp (queue, keys), dialogs.cpp, the controls, message_box.cpp.
#include "platform/window/layer/common/layer.h"
#include "platform/window/layer/common/reset.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Keeps the window records and carries out creation, showing, sizing, focus, capture and
// destruction on them, telling the driver and the window procedures about each change. Classes sit
// in one registry shared by the process under a mutex, while windows, focus, capture and queues
// belong to the ThreadContext of the calling thread. createWindowInternal links a record, makes
// its surface and then sends the first messages. destroyWindow only marks a record;
// freeDestroyedWindows deletes it once no call is in progress. Since a handler can destroy windows
// or move the focus, handles are checked again with isLive after messages where it matters.
struct ClassRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<ClassRecord>> classes;
};

ClassRegistry& registry() {
    static ClassRegistry* classes = new ClassRegistry;  // never destroyed: threads may outlive exit
    return *classes;
}

// The pointer outlives the lock: records are held by unique_ptr and no code here removes one, so
// growth of the vector moves the owners and not the records.
const ClassRecord* findClass(const char* name) {
    if (!name) return nullptr;
    std::lock_guard lock(registry().mutex);
    for (auto& record : registry().classes)
        if (record->name == name) return record.get();
    return nullptr;
}

bool addClass(const WindowClass& windowClass) {
    if (!windowClass.className || !windowClass.windowProc) return false;
    std::lock_guard lock(registry().mutex);
    // The duplicate check and the insertion share one lock, so two threads cannot both register
    // the same name.
    for (auto& record : registry().classes)
        if (record->name == windowClass.className) return false;
    registry().classes.push_back(std::make_unique<ClassRecord>(
        ClassRecord{windowClass.className, windowClass.style, windowClass.windowProc, windowClass.largeIcon,
                    windowClass.smallIcon, windowClass.background}));
    return true;
}

thread_local ThreadContext* threadContext = nullptr;

std::uint32_t systemColor(int index) {
    const Palette& p = palette();
    switch (index) {
    case COLOR_WINDOW: return p.view;
    case COLOR_WINDOWTEXT: return p.text;
    default: return p.window;
    }
}

}  // namespace

void registerBuiltinClasses() {
    // Once for the process, and finished before any thread looks a class up.
    static std::once_flag once;
    std::call_once(once, [] {
        addClass({"Button", 0, buttonProc, nullptr, nullptr, COLOR_3DFACE + 1});
        addClass({"Edit", CS_DBLCLKS, editProc, nullptr, nullptr, COLOR_WINDOW + 1});
        addClass({"Static", 0, staticProc, nullptr, nullptr, COLOR_3DFACE + 1});
        addClass({"Dialog", 0, dialogWindowProc, nullptr, nullptr, COLOR_3DFACE + 1});
    });
}

ThreadContext& context() {
    // Deliberately never freed at thread or process exit: the program ends
    // without running destructors that other threads could race with.
    if (!threadContext) threadContext = new ThreadContext;
    return *threadContext;
}

// Sends no messages. Edit state is released first, while the records still exist, and clearing the
// pointer lets a later context() start a new one.
void releaseContext() {
    if (!threadContext) return;
    for (auto& w : threadContext->windows)
        if (w->edit) editDestroy(w.get());
    delete threadContext;
    threadContext = nullptr;
}

// Only success is remembered, so after a failed open the next window creation tries the driver
// again.
bool ensureOpen(ThreadContext& ctx) {
    if (!ctx.opened) {
        ctx.opened = driver::open();
        // the scheme the driver found, before any window is made in it
        if (ctx.opened) followColorScheme();
    }
    return ctx.opened;
}

// Looks the address up in this thread's list before reading the record, so a handle whose record
// has been freed is not dereferenced. A window that belongs to another thread counts as not live
// here.
bool isLive(const Window* window) {
    if (!window || !threadContext) return false;
    for (auto& w : threadContext->windows)
        if (w.get() == window) return !window->destroyed;
    return false;
}

Window* topLevel(Window* window) {
    while (window && window->parent) window = window->parent;
    return window;
}

// A window counts as its own ancestor. Only parent links are followed, so an owner is not an
// ancestor of the windows it owns.
bool isAncestor(const Window* ancestor, const Window* window) {
    for (; window; window = window->parent)
        if (window == ancestor) return true;
    return false;
}

// Needs the window and all its parents to be visible. Null would give true, so callers check the
// handle first.
bool isShowing(const Window* window) {
    for (; window; window = window->parent)
        if (!window->visible || window->destroyed) return false;
    return true;
}

void freeDestroyedWindows(ThreadContext& ctx) {
    // While a call is in progress, a frame further up the stack may still hold a pointer to a
    // destroyed record.
    if (ctx.callDepth > 0) return;
    auto gone = [](const QueuedMessage& m) { return m.message.window && m.message.window->destroyed; };
    // The queues are purged before the windows because the test reads each message's window
    // record, which must still exist.
    std::erase_if(ctx.queue, gone);
    std::erase_if(ctx.inputQueue, gone);
    std::erase_if(ctx.windows, [](const std::unique_ptr<Window>& w) { return w->destroyed; });
}

// A class stores its colour index plus one, so that 0 can mean no background: COLOR_WINDOW + 1
// leads back to COLOR_WINDOW and the palette's view colour. Without one, the palette's window
// colour is used.
std::uint32_t classBackground(const Window* window) {
    int background = window->windowClass ? window->windowClass->background : 0;
    return background > 0 ? systemColor(background - 1) : palette().window;
}

LResult copyTextOut(const char* text, std::size_t length, WParam capacity, LParam buffer) {
    const int room = int(capacity);
    char* out = reinterpret_cast<char*>(buffer);
    if (!out || room <= 0) return 0;
    // The capacity includes the terminator: with 4, "hello" is copied as "hel", the zero goes to
    // out[3], and 3 is returned.
    const std::size_t n = std::min<std::size_t>(std::size_t(room - 1), length);
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
    return LResult(n);
}

void invalidate(Window* window) {
    if (!window) return;
    window->invalid = true;
    window->erase = true;
}

// The display server keeps each top-level window's pixels as shown, and no
// screen shows more than 4096 of one window a side. As Windows bounds a window
// by its largest tracking size, a top level is never made larger: a scaled
// window's logical size shrinks with its scale, so the bound holds as shown.
constexpr int LargestShownSide = 4096;
int boundedSide(const Window* window, int side) {
    // Negative sides become 0 for controls too; the upper bound below applies only to top levels.
    side = std::max(side, 0);
    if (window->parent) return side;
    // An unaware window at scale 200 is limited to 4096 * 100 / 200 = 2048 logical pixels. Scales
    // under 100 count as 100, which also keeps the divisor from being zero.
    const int largest = window->dpiUnaware ? LargestShownSide * 100 / std::max(window->dpiScale, 100) : LargestShownSide;
    return std::min(side, largest);
}

void sendSizeIfChanged(Window* window) {
    unsigned kind = window->iconic ? SIZE_MINIMIZED : SIZE_RESTORED;
    if (window->sizeReported && window->reportedWidth == window->width && window->reportedHeight == window->height &&
        window->reportedKind == kind)
        return;
    // The report is recorded before it is sent, so a WM_SIZE handler that calls setWindowPos with
    // the same size does not trigger another WM_SIZE. The kind is compared as well, so minimising
    // is reported although the stored size stays the same, and it is reported with size 0.
    window->sizeReported = true;
    window->reportedWidth = window->width;
    window->reportedHeight = window->height;
    window->reportedKind = kind;
    LParam size = kind == SIZE_MINIMIZED ? 0 : makeLParam(window->width, window->height);
    sendMessage(window, WM_SIZE, kind, size);
}

// Returns null when the driver cannot be opened, the class is unknown, a child's parent is not
// live, no surface is made or WM_CREATE answers -1.
Window* createWindowInternal(const CreateParams& p) {
    ThreadContext& ctx = context();
    registerBuiltinClasses();
    if (!ensureOpen(ctx)) return nullptr;
    const ClassRecord* windowClass = findClass(p.className);
    if (!windowClass) return nullptr;
    Window* parent = (p.style & WS_CHILD) ? p.parent : nullptr;
    if ((p.style & WS_CHILD) && !isLive(parent)) return nullptr;
    // An owner given as a control is replaced by its top level. A child gets no owner in its
    // record, as its parent takes that role.
    Window* owner = isLive(p.owner) ? topLevel(p.owner) : nullptr;

    auto record = std::make_unique<Window>();
    Window* w = record.get();
    w->context = &ctx;
    w->windowClass = windowClass;
    w->proc = windowClass->proc;
    w->title = p.title ? p.title : "";
    // WS_VISIBLE is not kept in the style: the window starts hidden, and showWindow at the end
    // sets the visible flag and sends the messages that go with it.
    w->style = p.style & ~WS_VISIBLE;
    w->id = p.id;
    w->parent = parent;
    w->owner = parent ? nullptr : owner;
    w->x = p.x;
    w->y = p.y;
    w->enabled = !(p.style & WS_DISABLED);
    w->font = p.font;
    // One scale per window, read when its top level is made; controls take their parent's.
    w->dpiScale = parent ? parent->dpiScale
                  : p.dpiScale > 0 ? p.dpiScale
                  : p.dpiUnaware   ? driver::unawareScale()
                                   : driver::desktopScale();
    w->dpiUnaware = parent ? parent->dpiUnaware : p.dpiUnaware;
    // boundedSide reads the parent, the scale and the unaware flag from the record, so these must
    // be set before the size.
    w->width = boundedSide(w, p.width);
    w->height = boundedSide(w, p.height);
    // The record joins the list before any message is sent, because isLive looks there; otherwise
    // calls made by a WM_CREATE handler on its own window would be refused.
    ctx.windows.push_back(std::move(record));
    if (parent) parent->children.push_back(w);

    // A child's surface is named by its control id, a top level's by surfaceClass or else the
    // class name. The string is a local because hints only points into it until createSurface
    // returns.
    std::string instance = parent ? std::to_string(p.id) : (p.surfaceClass ? p.surfaceClass : windowClass->name);
    driver::SurfaceSpec hints{};
    hints.window = w;
    hints.parent = parent ? parent->surface : nullptr;
    hints.x = p.x;
    hints.y = p.y;
    hints.width = w->width;
    hints.height = w->height;
    hints.scale = w->dpiScale;
    hints.dpiUnaware = w->dpiUnaware;
    hints.title = w->title.c_str();
    hints.instanceName = instance.c_str();
    hints.className = p.surfaceClass ? p.surfaceClass : windowClass->name.c_str();
    hints.transientFor = owner ? owner->surface : nullptr;
    hints.dialog = p.dialog;
    hints.modal = p.dialog && owner;
    hints.topmost = false;
    hints.closeBox = !parent && (p.style & WS_SYSMENU);
    hints.minimizeBox = !parent && (p.style & WS_MINIMIZEBOX) && (p.style & WS_SYSMENU);
    hints.maximizeBox = !parent && (p.style & WS_MAXIMIZEBOX) && (p.style & WS_SYSMENU);
    hints.fixedSize = !(p.style & WS_THICKFRAME);
    hints.largeIcon = windowClass->largeIcon;
    hints.smallIcon = windowClass->smallIcon;
    hints.background = classBackground(w);
    // Class cursors: the edit class's is the I-beam, every other class's the arrow.
    hints.cursor = windowClass->name == "Edit" ? driver::Cursor::IBeam : driver::Cursor::Arrow;
    // Dialogs override the hints above: they are fixed in size, have no minimise or maximise box,
    // and take topmost from DS_SYSMODAL.
    if (p.dialog) {
        hints.topmost = p.style & DS_SYSMODAL;
        hints.closeBox = p.style & WS_SYSMENU;
        hints.minimizeBox = hints.maximizeBox = false;
        hints.fixedSize = true;
    }
    w->surface = driver::createSurface(hints);
    if (!w->surface) {
        // The record is already in the list, so it is marked and left for freeDestroyedWindows.
        // Taking it out of the parent's children keeps that list free of a pointer that will be
        // deleted.
        w->destroyed = true;
        if (parent) std::erase(parent->children, w);
        return nullptr;
    }
    if (sendMessage(w, WM_CREATE, 0, 0) == -1) {
        destroyWindow(w);
        return nullptr;
    }
    // A dialog gets no WM_SIZE at this point; other windows learn their first size here, after
    // WM_CREATE and before they are shown.
    if (!p.dialog) sendSizeIfChanged(w);
    if (p.style & WS_VISIBLE) showWindow(w, SW_SHOW);
    return w;
}

// The built-in classes go in first, so a program that registers "Button" or "Edit" gets false
// instead of replacing the control.
bool registerClass(const WindowClass* windowClass) {
    registerBuiltinClasses();
    return windowClass && addClass(*windowClass);
}

WindowHandle createWindow(const char* className, const char* title, std::uint32_t style, int x, int y, int width,
                          int height, WindowHandle owner, unsigned flags) {
    // A default width decides both sides, and the height passed in is then ignored.
    if (width == CW_USEDEFAULT) {
        width = 320;
        height = 240;
    }
    // The frame is the window manager's: outer size and client size are one.
    return createWindowInternal({className, title, style, x, (x == CW_USEDEFAULT && !(style & WS_CHILD)) ? CW_USEDEFAULT : y,
                                 width, height, owner, owner, 0, false, nullptr, driver::FontKind::System,
                                 (flags & WINDOW_DPI_UNAWARE) != 0});
}

// The order matters: WM_DESTROY goes out while the window, its children and its surface still
// exist, then the children are destroyed, then the edit state and the surface, and only then is
// the record marked. Returns false for a window that is already gone.
bool destroyWindow(WindowHandle window) {
    if (!isLive(window)) return false;
    ThreadContext& ctx = *window->context;
    // The focus is dropped without WM_KILLFOCUS, unlike a change made through setFocusInternal.
    if (ctx.focus && isAncestor(window, ctx.focus)) ctx.focus = nullptr;
    releaseCaptureWithin(window);
    // Holds off freeDestroyedWindows until the end, as the steps below still use the records of
    // this window and its children.
    ++ctx.callDepth;
    sendMessage(window, WM_DESTROY, 0, 0);
    // A copy is needed because each child erases itself from window->children while it is being
    // destroyed.
    std::vector<Window*> children = window->children;
    for (Window* child : children) destroyWindow(child);
    if (window->edit) editDestroy(window);
    if (window->dialog) window->dialog->ended = true;
    if (window->surface) driver::destroySurface(window->surface);
    window->surface = nullptr;
    window->destroyed = true;
    window->visible = false;
    if (window->parent) std::erase(window->parent->children, window);
    // Records that remain must not keep a pointer to this window or its controls, since these are
    // deleted later. isAncestor can still walk the parent links because nothing has been freed
    // yet.
    for (auto& other : ctx.windows) {
        if (other->lastFocus && isAncestor(window, other->lastFocus)) other->lastFocus = nullptr;
        if (other->owner == window) other->owner = nullptr;
    }
    --ctx.callDepth;
    return true;
}

LResult defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (!isLive(window)) return 0;
    switch (message) {
    case WM_CLOSE:
        destroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off, as in Win32. Closing goes from
        // WM_SYSCOMMAND to WM_CLOSE to destroyWindow, so a window procedure can step in at either
        // message.
        if ((wParam & 0xFFF0) == SC_CLOSE) sendMessage(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes; nothing else: there is no menu to enter, so no menu mode.
        if (window->parent) return sendMessage(window->parent, message, wParam, lParam);
        if (wParam == unsigned(VK_F4) && (lParam & KEYDATA_ALT)) sendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCHAR:
    case WM_SYSKEYUP:
        return 0;
    case WM_SETTEXT: {
        window->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (window->surface) driver::setSurfaceTitle(window->surface, window->title.c_str());
        invalidate(window);
        return 1;
    }
    case WM_GETTEXT:
        return copyTextOut(window->title.data(), window->title.size(), wParam, lParam);
    case WM_GETTEXTLENGTH:
        return LResult(window->title.size());
    case WM_ERASEBKGND: {
        DrawHandle draw = reinterpret_cast<DrawHandle>(wParam);  // as Win32 passes the DC
        // A class without a background paints nothing here, yet the message is still answered with
        // 1.
        if (draw && window->windowClass && window->windowClass->background > 0)
            driver::fillRect(draw->canvas, {0, 0, window->width, window->height}, classBackground(window));
        return 1;
    }
    case WM_PAINT: {
        PaintInfo paint;
        // Nothing is drawn beyond the erase, but beginPaint is what clears the invalid flag;
        // without this pair the window would stay due for painting.
        beginPaint(window, &paint);
        endPaint(window, &paint);
        return 0;
    }
    default:
        return 0;
    }
}

// A desktop starts an X11 program without a show command: its window shows normal.
int startupShowCommand() { return SW_SHOWNORMAL; }

// Returns whether the window was visible before the call, not whether the call succeeded. Apart
// from SW_HIDE the command makes no difference.
bool showWindow(WindowHandle window, int command) {
    if (!isLive(window)) return false;
    bool wasVisible = window->visible;
    ThreadContext& ctx = *window->context;
    if (command == SW_HIDE) {
        if (!wasVisible) return false;
        sendMessage(window, WM_SHOWWINDOW, 0, 0);
        releaseCaptureWithin(window);
        window->visible = false;
        driver::hideSurface(window->surface);
        // A hidden control loses the focus with the usual WM_KILLFOCUS, while for a top level the
        // focus record is just cleared.
        if (ctx.focus && isAncestor(window, ctx.focus)) {
            if (window->parent) setFocusInternal(nullptr, false);
            else ctx.focus = nullptr;
        }
        return true;
    }
    // Showing a visible window does nothing: it is neither raised nor activated.
    if (wasVisible) return true;
    sendMessage(window, WM_SHOWWINDOW, 1, 0);
    window->visible = true;
    invalidate(window);
    if (window->parent) {
        driver::showSurface(window->surface, false);
        return false;
    }
    // The show command is always "normal": the window is mapped and activated.
    driver::showSurface(window->surface, true);
    if (window->enabled) {
        // The control that last had the focus gets it back; if there is none or it is gone, the
        // top level itself takes it.
        Window* target = isLive(window->lastFocus) ? window->lastFocus : window;
        setFocusInternal(target, false);
        driver::focusSurface(window->surface);
    }
    return false;
}

bool updateWindow(WindowHandle window) {
    if (!isLive(window)) return false;
    // Paints at once, within this call. A window that is hidden, or has a hidden parent, keeps its
    // invalid flag.
    if (window->invalid && isShowing(window)) sendMessage(window, WM_PAINT, 0, 0);
    return true;
}

bool invalidateRect(WindowHandle window, const Rect*, bool erase) {
    if (!isLive(window)) return false;
    window->invalid = true;
    // An earlier request to erase survives a later call with erase false. The rectangle is not
    // used: the whole window becomes invalid.
    window->erase = window->erase || erase;
    return true;
}

bool setWindowPos(WindowHandle window, WindowHandle, int x, int y, int width, int height, unsigned flags) {
    if (!isLive(window)) return false;
    bool mapped = isShowing(window);
    bool iconic = !window->parent && mapped && (window->iconic || driver::isIconic(window->surface));
    if (!(flags & SWP_NOMOVE) && (x != window->x || y != window->y)) {
        window->x = x;
        window->y = y;
        driver::moveSurface(window->surface, x, y);
    }
    if (!(flags & SWP_NOSIZE)) {
        // Bounding comes before the comparison, so asking again for 5000 on a top level already
        // held at 4096 counts as no change and causes no repaint.
        width = boundedSide(window, width);
        height = boundedSide(window, height);
        if (width != window->width || height != window->height) {
            window->width = width;
            window->height = height;
            // An unmapped or iconic window only records it; the driver keeps
            // the fixed-size hints in step without mapping anything.
            driver::resizeSurface(window->surface, width, height);
            invalidate(window);
        }
    }
    // Raising or activating an iconic window would restore it under most
    // window managers, so a minimised window is only resized.
    if (!(flags & SWP_NOZORDER) && mapped && !iconic && !window->parent)
        driver::raiseSurface(window->surface, !(flags & SWP_NOACTIVATE));
    // Called whatever the flags were; it sends WM_SIZE only if the size or the minimised state
    // differs from the last report.
    sendSizeIfChanged(window);
    return true;
}

bool getClientRect(WindowHandle window, Rect* rect) {
    if (!isLive(window) || !rect) return false;
    *rect = {0, 0, window->width, window->height};
    return true;
}

bool getWindowRect(WindowHandle window, Rect* rect) {
    if (!isLive(window) || !rect) return false;
    int x = 0, y = 0;
    if (isShowing(window)) {
        driver::surfaceOrigin(window->surface, &x, &y);
    } else {
        // Without a shown surface the stored positions are added up through the parents, with
        // CW_USEDEFAULT counted as 0. An 80 by 30 control at 10,20 in a hidden window at 100,50
        // gives {110, 70, 190, 100}.
        for (Window* w = window; w; w = w->parent) {
            x += w->x == CW_USEDEFAULT ? 0 : w->x;
            y += w->y == CW_USEDEFAULT ? 0 : w->y;
        }
    }
    *rect = {x, y, x + window->width, y + window->height};
    return true;
}

// The window manager draws the frame outside the client area and setWindowPos
// sizes the client area, so the outer rectangle of a client rectangle is that
// rectangle: the round trip is exact under any window manager and under none.
bool adjustWindowRect(Rect* rect, std::uint32_t, bool) { return rect != nullptr; }

bool setWindowText(WindowHandle window, const char* text) {
    if (!isLive(window)) return false;
    return sendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(text ? text : "")) != 0;
}

int getWindowText(WindowHandle window, char* buffer, int capacity) {
    // The buffer is emptied before the handle is checked, so the caller can read it even when the
    // window is gone.
    if (buffer && capacity > 0) buffer[0] = 0;
    if (!isLive(window) || !buffer || capacity <= 0) return 0;
    return int(sendMessage(window, WM_GETTEXT, WParam(capacity), reinterpret_cast<LParam>(buffer)));
}

// Returns whether the window was disabled before. WM_ENABLE and the repaint follow only a real
// change.
bool enableWindow(WindowHandle window, bool enable) {
    if (!isLive(window)) return false;
    bool wasDisabled = !window->enabled;
    if (window->enabled == enable) return wasDisabled;
    window->enabled = enable;
    ThreadContext& ctx = *window->context;
    if (!enable) releaseCaptureWithin(window);
    if (!enable && ctx.focus && isAncestor(window, ctx.focus)) {
        // A top-level (a modal dialog's owner) keeps its focus record for later.
        if (window->parent) setFocusInternal(nullptr, false);
        else {
            // Saved before the focus is cleared, so that commonFocus or showWindow can give it
            // back once the window is enabled and active again.
            window->lastFocus = ctx.focus;
            setFocusInternal(nullptr, false);
        }
    }
    if (enable) window->style &= ~WS_DISABLED;
    else window->style |= WS_DISABLED;
    sendMessage(window, WM_ENABLE, enable, 0);
    invalidate(window);
    return wasDisabled;
}

bool isWindowEnabled(WindowHandle window) { return isLive(window) && window->enabled; }

void setFocusInternal(Window* window, bool byDialog) {
    ThreadContext& ctx = context();
    Window* old = isLive(ctx.focus) ? ctx.focus : nullptr;
    if (old == window) return;
    // The new focus is stored before WM_KILLFOCUS is sent, so a handler that asks getFocus already
    // sees it.
    ctx.focus = window;
    if (old) sendMessage(old, WM_KILLFOCUS, reinterpret_cast<WParam>(window), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the window; in
    // either case WM_SETFOCUS must not follow.
    if (window && ctx.focus == window && isLive(window)) {
        Window* top = topLevel(window);
        if (window != top) top->lastFocus = window;  // the control to give back on activation
        // The driver is asked to move its focus only when the change crosses from one top level to
        // another that is showing.
        if (old && topLevel(old) != top && isShowing(top)) driver::focusSurface(top->surface);
        sendMessage(window, WM_SETFOCUS, reinterpret_cast<WParam>(old), 0);
        if (byDialog && window->kind == ControlKind::Edit) editSelectAll(window);
    }
    // The dialog being left is told first, then the one being entered if it is a different one, so
    // a move within one dialog is reported once.
    if (old && isLive(old) && topLevel(old)->dialog) dialogFocusChanged(topLevel(old));
    if (window && isLive(window) && topLevel(window)->dialog && (!old || topLevel(old) != topLevel(window)))
        dialogFocusChanged(topLevel(window));
}

// Returns the previous focus window; null can mean that there was none or that the handle was not
// live. Passing null clears the focus.
WindowHandle setFocus(WindowHandle window) {
    ThreadContext& ctx = context();
    Window* old = isLive(ctx.focus) ? ctx.focus : nullptr;
    if (window && !isLive(window)) return nullptr;
    setFocusInternal(window, false);
    return old;
}

WindowHandle getFocus() {
    ThreadContext& ctx = context();
    return isLive(ctx.focus) ? ctx.focus : nullptr;
}

// ---- Capture ----------------------------------------------------------------------------

namespace {

void changeCapture(ThreadContext& ctx, Window* to) {
    Window* old = isLive(ctx.capture) ? ctx.capture : nullptr;
    // Changed before the old holder is notified, so its WM_CAPTURECHANGED handler sees the new
    // state in getCapture. Capturing the same window again sends nothing.
    ctx.capture = to;
    if (old && old != to) sendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LParam>(to));
}

}  // namespace

void releaseCaptureWithin(Window* window) {
    ThreadContext& ctx = context();
    if (isLive(ctx.capture) && isAncestor(window, ctx.capture)) changeCapture(ctx, nullptr);
}

WindowHandle setCapture(WindowHandle window) {
    ThreadContext& ctx = context();
    Window* old = isLive(ctx.capture) ? ctx.capture : nullptr;
    // A dead handle leaves the capture as it is, whereas null goes on to release it.
    if (window && !isLive(window)) return old;
    changeCapture(ctx, window);
    return old;
}

bool releaseCapture() {
    changeCapture(context(), nullptr);
    return true;
}

WindowHandle getCapture() {
    ThreadContext& ctx = context();
    return isLive(ctx.capture) ? ctx.capture : nullptr;
}

bool isIconic(WindowHandle window) {
    if (!isLive(window) || window->parent) return false;
    return window->iconic || (isShowing(window) && driver::isIconic(window->surface));
}

int getDlgCtrlId(WindowHandle control) { return isLive(control) && control->parent ? control->id : 0; }

// ---- Reports from the driver about windows ----------------------------------------------

void commonExpose(Window* window, const Rect&) {
    if (isLive(window)) invalidate(window);
}

void commonConfigured(Window* window, int width, int height, bool iconic) {
    if (!isLive(window)) return;
    window->iconic = iconic;
    // The size that comes with a minimised state is ignored, so the record keeps the size the
    // window had before.
    if (!iconic) {
        window->width = std::max(width, 0);
        window->height = std::max(height, 0);
    }
    invalidate(window);
    sendSizeIfChanged(window);
}

void commonFocus(Window* window, bool gained) {
    if (!isLive(window)) return;
    Window* top = topLevel(window);
    ThreadContext& ctx = *top->context;
    if (gained) {
        // A disabled owner of a modal dialog does not take the focus.
        if (!top->enabled || (ctx.focus && isAncestor(top, ctx.focus))) return;
        Window* target = isLive(top->lastFocus) ? top->lastFocus : top;
        setFocusInternal(target, false);
    } else if (ctx.focus && isAncestor(top, ctx.focus)) {
        // A window that is no longer active keeps no press going.
        releaseCaptureWithin(top);
        top->lastFocus = ctx.focus;
        setFocusInternal(nullptr, false);
    }
}

void commonCloseRequest(Window* window) {
    if (!isLive(window)) return;
    Window* top = topLevel(window);
    if (!top->enabled) return;  // the owner of a modal dialog
    // Posted and not sent, so the closing, which may destroy the window, runs from the queue and
    // not inside the driver's report.
    postMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Accepts only push and radio buttons that are enabled and showing. The click is posted, so true
// means it was queued, not that it has been handled.
bool commonAccessibleClick(Window* window) {
    if (!isLive(window) || !window->enabled || !isShowing(window)) return false;
    if (window->kind != ControlKind::PushButton && window->kind != ControlKind::RadioButton) return false;
    return postMessage(window, BM_CLICK, 0, 0);
}

void commonResetThread() {
    ThreadContext& ctx = context();
    for (auto& w : ctx.windows) {
        if (w->edit) editDestroy(w.get());
        w->destroyed = true;
    }
    ctx.windows.clear();
    ctx.queue.clear();
    ctx.inputQueue.clear();
    // Makes the next window creation open the driver again and read its colour scheme afresh.
    ctx.opened = false;
    ctx.quitPending = false;
    ctx.quitValue = 0;
    ctx.focus = nullptr;
    ctx.capture = nullptr;
    ctx.keyState.fill(0);
    ctx.inputKeyState.fill(0);
    ctx.altGrControl = false;
    ctx.callDepth = 0;
}

void commonColorSchemeChanged() {
    // The palette must be switched first, because classBackground below reads it. Only the calling
    // thread's windows are updated.
    followColorScheme();
    ThreadContext& ctx = context();
    for (auto& w : ctx.windows) {
        if (w->destroyed || !w->surface) continue;
        driver::setSurfaceBackground(w->surface, classBackground(w.get()));
        invalidate(w.get());
    }
}
