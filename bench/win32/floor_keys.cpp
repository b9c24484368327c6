// quendra-bench-floor-win ADDRESS PORT: the least a key-forwarding Win32
// program can do - one window, one 172-byte datagram per WM_KEYDOWN - as the
// baseline of the Windows build's key-to-datagram bench (run under Wine).
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>

namespace {

// Opens a UDP socket and a window, then sends one fixed-size datagram for each key-down message
// the window receives. The socket, destination and frame are globals because the window procedure
// uses them, so main fills in the first two before it creates the window.
SOCKET out = INVALID_SOCKET;
sockaddr_in to{};
char frame[172] = {0, 20, 0, 67, 0, 21, 0, 8, 1, 0};

LRESULT CALLBACK floorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN) {
        // Only this byte changes between datagrams: it takes the low byte of the virtual-key code,
        // so VK_LEFT stores 0x25. Auto-repeated key-downs send too.
        frame[13] = static_cast<char>(wParam);
        sendto(out, frame, sizeof frame, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    out = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(argv[1]);
    to.sin_port = htons(static_cast<u_short>(std::atoi(argv[2])));
    WNDCLASSA c{};
    c.lpfnWndProc = floorProc;
    c.hInstance = GetModuleHandleA(nullptr);
    // A class background given as a system colour must be the colour index plus one.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    c.lpszClassName = "QuendraBenchFloor";
    RegisterClassA(&c);
    HWND window = CreateWindowExA(0, c.lpszClassName, "quendra-bench-floor-win", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                  300, 0, 246, 89, nullptr, nullptr, c.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    MSG m;
    // Zero means WM_QUIT and -1 an error; both end the loop.
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}
