// window.h onto user32, one call to one call: handles are HWNDs, messages and
// styles are the Win32 numbers already. What is added: one window procedure
// per registered class reached through a small table, icons made from the
// 16-colour pictures of resources/, and the DPI context of the main window.
#include "platform/window/win32/win32.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

static_assert(sizeof(Rect) == sizeof(RECT) && offsetof(Rect, bottom) == offsetof(RECT, bottom));
static_assert(sizeof(Accelerator) == sizeof(ACCEL) && offsetof(Accelerator, key) == offsetof(ACCEL, key) &&
              offsetof(Accelerator, command) == offsetof(ACCEL, cmd));

namespace win32 {
namespace {

using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
using WindowContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);

struct DpiCalls {
    SetContext setThreadContext = nullptr;
    WindowContext windowContext = nullptr;
};

const DpiCalls& dpiCalls() {
    static const DpiCalls calls = [] {
        DpiCalls c;
        if (HMODULE user = GetModuleHandleA("user32.dll")) {
            c.setThreadContext = reinterpret_cast<SetContext>(
                reinterpret_cast<void*>(GetProcAddress(user, "SetThreadDpiAwarenessContext")));
            c.windowContext = reinterpret_cast<WindowContext>(
                reinterpret_cast<void*>(GetProcAddress(user, "GetWindowDpiAwarenessContext")));
        }
        return c;
    }();
    return calls;
}

}  // namespace

DpiScope::DpiScope(HWND window) {
    const DpiCalls& calls = dpiCalls();
    if (calls.windowContext != nullptr && window != nullptr) enter(calls.windowContext(window));
}

DpiScope DpiScope::unaware() {
    DpiScope scope;
    scope.enter(DPI_AWARENESS_CONTEXT_UNAWARE);
    return scope;
}

void DpiScope::enter(void* context) {
    const DpiCalls& calls = dpiCalls();
    if (calls.setThreadContext != nullptr && context != nullptr)
        previous = calls.setThreadContext(static_cast<DPI_AWARENESS_CONTEXT>(context));
}

DpiScope::~DpiScope() {
    const DpiCalls& calls = dpiCalls();
    if (calls.setThreadContext != nullptr && previous != nullptr)
        calls.setThreadContext(static_cast<DPI_AWARENESS_CONTEXT>(previous));
}

}  // namespace win32

using namespace win32;

namespace {

// ---- Classes: the window procedure of each registered class ----------------------

struct ClassEntry {
    ATOM atom;
    WindowProc proc;
};
std::mutex classLock;
std::vector<ClassEntry> classes;

WindowProc procOf(HWND window) {
    const ATOM atom = static_cast<ATOM>(GetClassWord(window, GCW_ATOM));
    std::lock_guard<std::mutex> hold(classLock);
    for (const ClassEntry& entry : classes)
        if (entry.atom == atom) return entry.proc;
    return nullptr;
}

LRESULT CALLBACK classThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowProc proc = procOf(window);
    if (proc == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return proc(handle(window), message, wParam, lParam);
}

// ---- Icons from the 16-colour pictures ---------------------------------------------

const IconImage* imageOfWidth(const Icon* icon, int width) {
    if (icon == nullptr || icon->imageCount <= 0) return nullptr;
    for (int i = 0; i < icon->imageCount; ++i)
        if (icon->images[i].width == width) return &icon->images[i];
    return &icon->images[0];
}

int paletteIndex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // transparent
}

HICON makeIcon(const IconImage* image) {
    if (image == nullptr) return nullptr;
    const int w = image->width, h = image->height;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = w;
    header.bV5Height = -h;  // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    const int maskStride = (w + 15) / 16 * 2;  // monochrome rows are word-aligned
    std::vector<unsigned char> mask(static_cast<std::size_t>(maskStride) * static_cast<std::size_t>(h), 0);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int index = paletteIndex(image->rows[y][x]);
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
            if (index < 0) {
                pixels[at] = 0;
                mask[static_cast<std::size_t>(y * maskStride + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
            } else {
                pixels[at] = image->palette[index] | 0xFF000000u;
            }
        }
    }
    HBITMAP maskBitmap = CreateBitmap(w, h, 1, 1, mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = maskBitmap;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(color);
    if (maskBitmap != nullptr) DeleteObject(maskBitmap);
    return icon;
}

// ---- The message loop keeps the whole MSG of the last message it got -----------------

thread_local MSG lastMessage{};

MSG toMsg(const Message* message) {
    if (lastMessage.hwnd == hwnd(message->window) && lastMessage.message == message->message &&
        lastMessage.wParam == message->wParam && lastMessage.lParam == message->lParam)
        return lastMessage;
    MSG m{};
    m.hwnd = hwnd(message->window);
    m.message = message->message;
    m.wParam = message->wParam;
    m.lParam = message->lParam;
    m.time = static_cast<DWORD>(GetMessageTime());
    return m;
}

struct AcceleratorTable {
    const Accelerator* table;
    int count;
    HACCEL handle;
};
std::mutex acceleratorLock;
std::vector<AcceleratorTable> acceleratorTables;

HACCEL acceleratorHandle(const Accelerator* table, int count) {
    std::lock_guard<std::mutex> hold(acceleratorLock);
    for (const AcceleratorTable& known : acceleratorTables)
        if (known.table == table && known.count == count) return known.handle;
    std::vector<ACCEL> entries(static_cast<std::size_t>(count));
    std::memcpy(entries.data(), table, entries.size() * sizeof(ACCEL));
    HACCEL created = CreateAcceleratorTableA(entries.data(), count);
    if (created != nullptr) acceleratorTables.push_back({table, count, created});
    return created;
}

}  // namespace

// ---- Windows ------------------------------------------------------------------------------

bool registerClass(const WindowClass* windowClass) {
    if (windowClass == nullptr || windowClass->className == nullptr || windowClass->windowProc == nullptr) return false;
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.style = windowClass->style;
    c.lpfnWndProc = classThunk;
    c.hInstance = instance();
    c.hIcon = makeIcon(imageOfWidth(windowClass->largeIcon, 32));
    c.hIconSm = makeIcon(imageOfWidth(windowClass->smallIcon, 16));
    c.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(windowClass->background));
    c.lpszClassName = windowClass->className;
    std::lock_guard<std::mutex> hold(classLock);
    const ATOM atom = RegisterClassExA(&c);
    if (atom == 0) return false;
    classes.push_back({atom, windowClass->windowProc});
    return true;
}

WindowHandle createWindow(const char* className, const char* title, std::uint32_t style, int x, int y, int width,
                          int height, WindowHandle owner, unsigned flags) {
    if ((flags & WINDOW_DPI_UNAWARE) == 0)
        return handle(CreateWindowExA(0, className, title, style, x, y, width, height, hwnd(owner), nullptr,
                                      instance(), nullptr));
    // Made in the unaware context, the window keeps it: the desktop scales it
    // as a whole, and its messages carry 96-dpi pixels.
    DpiScope scope = DpiScope::unaware();
    return handle(CreateWindowExA(0, className, title, style, x, y, width, height, hwnd(owner), nullptr, instance(),
                                  nullptr));
}

bool destroyWindow(WindowHandle window) { return DestroyWindow(hwnd(window)) != FALSE; }

LResult defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return DefWindowProcA(hwnd(window), message, wParam, lParam);
}

LResult sendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return SendMessageA(hwnd(window), message, wParam, lParam);
}

bool postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return PostMessageA(hwnd(window), message, wParam, lParam) != FALSE;
}

bool showWindow(WindowHandle window, int command) { return ShowWindow(hwnd(window), command) != FALSE; }

int startupShowCommand() {
    // Passed as it stands: SW_SHOWDEFAULT would not reach the main window, as the
    // dialogs shown before it (or, under Wine, nothing at all) take the start-up value.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
}

bool updateWindow(WindowHandle window) { return UpdateWindow(hwnd(window)) != FALSE; }

bool invalidateRect(WindowHandle window, const Rect* area, bool erase) {
    DpiScope scope(hwnd(window));
    return InvalidateRect(hwnd(window), reinterpret_cast<const RECT*>(area), erase) != FALSE;
}

bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width, int height,
                  unsigned flags) {
    DpiScope scope(hwnd(window));
    return SetWindowPos(hwnd(window), hwnd(insertAfter), x, y, width, height, flags) != FALSE;
}

bool getClientRect(WindowHandle window, Rect* rect) {
    DpiScope scope(hwnd(window));
    return GetClientRect(hwnd(window), reinterpret_cast<RECT*>(rect)) != FALSE;
}

bool getWindowRect(WindowHandle window, Rect* rect) {
    DpiScope scope(hwnd(window));
    return GetWindowRect(hwnd(window), reinterpret_cast<RECT*>(rect)) != FALSE;
}

bool adjustWindowRect(Rect* rect, std::uint32_t style, bool hasMenu) {
    // The frame in 96-dpi pixels, as the one window.h sizes (the DPI-unaware
    // main window) has it; a per-monitor aware window's frame is Windows' own.
    DpiScope scope = DpiScope::unaware();
    return AdjustWindowRect(reinterpret_cast<RECT*>(rect), style, hasMenu) != FALSE;
}

bool setWindowText(WindowHandle window, const char* text) { return SetWindowTextA(hwnd(window), text) != FALSE; }

int getWindowText(WindowHandle window, char* buffer, int capacity) {
    return GetWindowTextA(hwnd(window), buffer, capacity);
}

bool enableWindow(WindowHandle window, bool enable) { return EnableWindow(hwnd(window), enable) != FALSE; }

bool isWindowEnabled(WindowHandle window) { return IsWindowEnabled(hwnd(window)) != FALSE; }

WindowHandle setFocus(WindowHandle window) { return handle(SetFocus(hwnd(window))); }

WindowHandle getFocus() { return handle(GetFocus()); }

bool isIconic(WindowHandle window) { return IsIconic(hwnd(window)) != FALSE; }

// ---- Pointer capture ---------------------------------------------------------------------

WindowHandle setCapture(WindowHandle window) { return handle(SetCapture(hwnd(window))); }

bool releaseCapture() { return ReleaseCapture() != FALSE; }

WindowHandle getCapture() { return handle(GetCapture()); }

// ---- Painting --------------------------------------------------------------------------------

DrawHandle beginPaint(WindowHandle window, PaintInfo* paint) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd(window), &ps);
    paint->draw = reinterpret_cast<DrawHandle>(dc);
    std::memcpy(&paint->paintArea, &ps.rcPaint, sizeof paint->paintArea);
    return paint->draw;
}

void endPaint(WindowHandle window, const PaintInfo* paint) {
    // EndPaint needs the device context and the painted area of BeginPaint.
    PAINTSTRUCT ps{};
    ps.hdc = reinterpret_cast<HDC>(paint->draw);
    std::memcpy(&ps.rcPaint, &paint->paintArea, sizeof ps.rcPaint);
    EndPaint(hwnd(window), &ps);
}

int drawText(DrawHandle draw, const char* text, int length, Rect* rect, unsigned format) {
    return DrawTextA(reinterpret_cast<HDC>(draw), text, length, reinterpret_cast<RECT*>(rect), format);
}

// ---- Message loop ----------------------------------------------------------------------------

bool getMessage(Message* message) {
    MSG m{};
    const BOOL got = GetMessageA(&m, nullptr, 0, 0);
    lastMessage = m;
    message->window = handle(m.hwnd);
    message->message = m.message;
    message->wParam = m.wParam;
    message->lParam = m.lParam;
    if (got == -1) {  // no message at all: end the loop as a quit with 0 would
        message->message = WM_QUIT;
        message->wParam = 0;
    }
    return got > 0;
}

bool translateMessage(const Message* message) {
    const MSG m = toMsg(message);
    return TranslateMessage(&m) != FALSE;
}

LResult dispatchMessage(const Message* message) {
    const MSG m = toMsg(message);
    return DispatchMessageA(&m);
}

void postQuitMessage(int exitValue) { PostQuitMessage(exitValue); }

bool translateAccelerator(WindowHandle window, const Accelerator* table, int count, const Message* message) {
    if (table == nullptr || count <= 0) return false;
    HACCEL accelerators = acceleratorHandle(table, count);
    if (accelerators == nullptr) return false;
    MSG m = toMsg(message);
    return TranslateAcceleratorA(hwnd(window), accelerators, &m) != 0;
}

// ---- Keyboard ---------------------------------------------------------------------------------

short getKeyState(int virtualKey) { return GetKeyState(virtualKey); }

// ---- Message box --------------------------------------------------------------------------------

int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned type) {
    return MessageBoxA(hwnd(owner), text, caption, type);
}
