// The main window: its class, its size for the phone's display, and its
// procedure, where WM_PAINT draws the display line, WM_SIZE puts the size
// back, extended key presses always go to forwardInput, and characters and
// pointer actions go there while the phone takes them. Start reading at
// mainWindowProc.
#include "shell/main_window.h"

#include "core/client_state.h"
#include "link/forwarding.h"
#include "resources/resources.h"

#include <cstring>

namespace {

constexpr short KeyDownBit = static_cast<short>(0x8000);

bool keyHeld(int virtualKey) {
    return (getKeyState(virtualKey) & KeyDownBit) != 0;
}

bool keyHeldOrToggled(int virtualKey) {
    return getKeyState(virtualKey) != 0;
}

void paintDisplayLine(WindowHandle window) {
    PaintInfo paint{};
    DrawHandle draw = beginPaint(window, &paint);
    if (draw == nullptr) return;
    char line[TextCapacity];
    clientState().link.displayLine.read(line, sizeof line);
    Rect client{};
    getClientRect(window, &client);
    drawText(draw, line, static_cast<int>(std::strlen(line)), &client, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    endPaint(window, &paint);
}

}  // namespace

namespace {
// Far above any real display, and a window of it costs the display server
// 64 MB at 32 bits per pixel, where 65535 x 65535 would cost 16 GB.
constexpr int LargestDisplaySide = 4096;
int clampedSide(int side) { return side < 1 ? 1 : side > LargestDisplaySide ? LargestDisplaySide : side; }

// Set once the phone accepted the login; until then the window is 100 x 100
// outer (a ConnectAccepted read during the connection changes nothing yet).
bool sizedForDisplay = false;

}  // namespace

OuterSize mainWindowSize() {
    if (!sizedForDisplay) return {100, 100};
    const LinkState& link = clientState().link;
    // The client area is the display, as the phone sent it but bounded; the
    // platform adds the frame of the style.
    Rect rect{100, 100, 100 + clampedSide(link.displayWidth.load()), 100 + clampedSide(link.displayHeight.load())};
    adjustWindowRect(&rect, MainWindowStyle, false);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void sizeMainWindowForDisplay(WindowHandle window) {
    sizedForDisplay = true;
    keepMainWindowSize(window);
}

// Always built, declared only for test builds (QUENDRA_TEST_BUILD).
void resetMainWindowForTest();
void resetMainWindowForTest() { sizedForDisplay = false; }

void keepMainWindowSize(WindowHandle window) {
    // setWindowPos reports WM_SIZE only when the size really changes, so
    // re-applying the size from WM_SIZE ends after one round.
    const OuterSize size = mainWindowSize();
    setWindowPos(window, HWND_TOP, 0, 0, size.width, size.height, SWP_NOMOVE);
}

std::uint32_t characterModifierFlags() {
    std::uint32_t flags = 0;
    // Windows flips the toggle bit of Shift, Ctrl and Alt on every press, so
    // after an odd number of presses it would report them held while up:
    // only their down bit counts. The lock keys and Insert mean their toggle.
    if (keyHeld(VK_SHIFT)) flags |= ShiftFlag;
    if (keyHeld(VK_CONTROL)) flags |= ControlFlag;
    if (keyHeld(VK_MENU)) flags |= AltFlag;
    if (keyHeldOrToggled(VK_SCROLL)) flags |= ScrollLockFlag;
    if (keyHeldOrToggled(VK_NUMLOCK)) flags |= NumLockFlag;
    if (keyHeldOrToggled(VK_CAPITAL)) flags |= CapsLockFlag;
    if (keyHeldOrToggled(VK_INSERT)) flags |= InsertFlag;
    return flags;
}

LResult mainWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    LinkState& link = clientState().link;
    switch (message) {
    case WM_PAINT:
        paintDisplayLine(window);
        return 0;
    case WM_SIZE:
        keepMainWindowSize(window);
        return 1;
    case WM_DESTROY:
        postQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        // Extended keys (arrows, editing block, keypad Enter and divide...) go
        // as key presses whether or not the phone takes characters.
        if ((static_cast<std::uint32_t>(lParam) & KEYDATA_EXTENDED) != 0)
            forwardInput(KeyPressEvent, static_cast<std::uint32_t>(wParam), 0);
        return 0;
    case WM_CHAR:
        if (link.keyboardShared.load() == 1)
            forwardInput(CharacterEvent, static_cast<std::uint32_t>(wParam & 0xFF), characterModifierFlags());
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        if (link.mouseShared.load() == 1)
            forwardInput(static_cast<EventCode>(message), static_cast<std::uint32_t>(wParam),
                         static_cast<std::uint32_t>(lParam));
        return 0;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

bool registerMainWindowClass(const char* className) {
    static WindowClass mainClass{};
    mainClass.className = className;
    // Redraw all on resize so the centred line stays centred; no CS_DBLCLKS, so
    // a double click reaches the phone as two presses and two releases.
    mainClass.style = CS_HREDRAW | CS_VREDRAW;
    mainClass.windowProc = mainWindowProc;
    mainClass.largeIcon = findIcon(LargeIconId);
    mainClass.smallIcon = findIcon(SmallIconId);
    mainClass.background = COLOR_WINDOW + 1;
    return registerClass(&mainClass);
}

WindowHandle createMainWindow(const char* className, const char* title) {
    const OuterSize size = mainWindowSize();
    // The phone's display in its own pixels: the window layer shows it at the
    // desktop's scale and maps the pointer back, as for a program unaware of DPI.
    return createWindow(className, title, MainWindowStyle, CW_USEDEFAULT, 0, size.width, size.height, nullptr,
                        WINDOW_DPI_UNAWARE);
}
