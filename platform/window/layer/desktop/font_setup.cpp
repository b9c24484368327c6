#include "platform/window/layer/desktop/font_setup.h"

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace font_setup {
namespace {

// Never destroyed: the process may end while it reads, with no one waiting.
std::thread* reader = nullptr;
std::once_flag started, joined;
std::atomic<bool> running{false};

}  // namespace

void start() {
    std::call_once(started, [] {
        reader = new std::thread([] {
            FcInit();
            // What the reading freed stays in this thread's arena, which the
            // windows' thread does not allocate from: given back.
            malloc_trim(0);
        });
        running.store(true);
    });
}

void await() {
    if (!running.load()) return;
    std::call_once(joined, [] { reader->join(); });
}

}  // namespace font_setup
