// Shared by the user32 backend's files: handle conversions and the thread DPI
// context helpers. window.h comes first: <windows.h> then turns its WM_*, VK_*
// and IDOK names into macros of the same values.
#pragma once

#include "platform/window/window.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace win32 {

inline HWND hwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
inline WindowHandle handle(HWND window) { return reinterpret_cast<WindowHandle>(window); }
inline HINSTANCE instance() { return GetModuleHandleA(nullptr); }

// While alive, the calling thread works in the DPI awareness context of one
// window (the main window is DPI-unaware: it is created and sized in logical
// pixels, and the desktop scales it). A no-op on systems without per-thread
// contexts (before Windows 10 1607).
class DpiScope {
public:
    explicit DpiScope(HWND window);  // the window's own context
    static DpiScope unaware();
    ~DpiScope();
    DpiScope(const DpiScope&) = delete;
    DpiScope& operator=(const DpiScope&) = delete;
    DpiScope(DpiScope&& other) noexcept : previous(other.previous) { other.previous = nullptr; }

private:
    DpiScope() = default;
    void enter(void* context);
    void* previous = nullptr;
};

}  // namespace win32
