// main_window_probe.exe: the program's main window as another process sees
// it, for the Windows end-to-end test (run under Wine in the test's prefix).
//   main_window_probe start-minimised EXE   starts EXE as a shortcut set to "Run: Minimized"
//                                           does (STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE),
//                                           waits for it, exits with its exit status
//   main_window_probe show CLASS            one line for the first window of CLASS:
//                                           "outer WxH client WxH iconic N visible N mintrack WxH"
//                                           (mintrack: the least outer size Windows gives a
//                                           captioned window, SM_CXMINTRACK x SM_CYMINTRACK)
//   main_window_probe restore CLASS         restores it, as a click on its task-bar button
//                                           would, then prints it as show does
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int show(HWND window) {
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    std::printf("outer %ldx%ld client %ldx%ld iconic %d visible %d mintrack %dx%d\n", outer.right - outer.left,
                outer.bottom - outer.top, client.right, client.bottom, IsIconic(window) ? 1 : 0,
                IsWindowVisible(window) ? 1 : 0, GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK));
    return 0;
}

int startMinimised(char* exe) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, exe, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("cannot start %s: %lu\n", exe, GetLastError());
        return 99;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 99;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "start-minimised") == 0) return startMinimised(argv[2]);
    if (argc == 3 && (std::strcmp(argv[1], "show") == 0 || std::strcmp(argv[1], "restore") == 0)) {
        HWND window = FindWindowA(argv[2], nullptr);
        if (!window) {
            std::printf("no window\n");
            return 1;
        }
        if (argv[1][0] == 'r') {
            ShowWindow(window, SW_RESTORE);
            for (int i = 0; i < 50 && IsIconic(window); ++i) Sleep(100);
        }
        return show(window);
    }
    std::fprintf(stderr, "usage: main_window_probe start-minimised EXE | show CLASS | restore CLASS\n");
    return 2;
}
