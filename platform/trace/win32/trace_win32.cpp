// A GUI program's standard error goes nowhere unless it was redirected, so
// on Windows a file named by QUENDRA_TRACE is what a user can send; "1" uses
// the standard error handle when there is one. Appending writes keep each
// line whole across threads.
#include "platform/trace/trace.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace {

HANDLE sink = INVALID_HANDLE_VALUE;

}  // namespace

bool traceOpen() {
    char value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QUENDRA_TRACE", value, sizeof value);
    if (n == 0 || n >= sizeof value || std::strcmp(value, "0") == 0) return false;
    if (std::strcmp(value, "1") == 0) {
        sink = GetStdHandle(STD_ERROR_HANDLE);
        if (sink == nullptr) sink = INVALID_HANDLE_VALUE;
    } else {
        sink = CreateFileA(value, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return sink != INVALID_HANDLE_VALUE;
}

void traceWrite(const char* line, std::size_t length) {
    if (sink == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    (void)WriteFile(sink, line, static_cast<DWORD>(length), &written, nullptr);
}
