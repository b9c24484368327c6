// Detached threads on Windows (CreateThread).
#include "platform/thread/thread.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace {

DWORD WINAPI runBody(LPVOID parameter) {
    // The parameter carries the body: a function pointer, one per thread.
    ThreadBody body = nullptr;
    static_assert(sizeof body == sizeof parameter);
    std::memcpy(&body, &parameter, sizeof body);
    body();
    return 0;
}

}  // namespace

bool startThread(ThreadBody body) {
    LPVOID parameter = nullptr;
    std::memcpy(&parameter, &body, sizeof body);
    HANDLE thread = CreateThread(nullptr, 0, runBody, parameter, 0, nullptr);
    if (thread == nullptr) return false;
    // Detached: nothing waits for it; it may still run when the process ends.
    CloseHandle(thread);
    return true;
}
