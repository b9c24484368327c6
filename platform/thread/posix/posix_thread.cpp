// Detached threads with std::thread (pthreads).
#include "platform/thread/thread.h"

#include <system_error>
#include <thread>

bool startThread(ThreadBody body) {
    try {
        // Detached: a joinable std::thread destroyed at exit would call std::terminate.
        std::thread(body).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
