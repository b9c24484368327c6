/*
 * Keeps the boxes in one process-wide list behind one mutex, so a receiver thread can add a box
 * while the test thread reads. Readers get a copy taken under the lock, and boxes accumulate until
 * the list is cleared.
 */
#include "tests/link/fake_message_box.h"

#include <mutex>

namespace {
std::mutex& boxMutex() {
    static auto* m = new std::mutex;  // never destroyed: a detached receiver may call in at exit
    return *m;
}
std::vector<RecordedBox>& boxes() {
    static auto* b = new std::vector<RecordedBox>;
    return *b;
}
}  // namespace

int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned type) {
    std::lock_guard<std::mutex> lock(boxMutex());
    boxes().push_back({owner, text ? text : "", caption ? caption : "", type, std::this_thread::get_id()});
    return IDOK;
}

std::vector<RecordedBox> recordedBoxes() {
    std::lock_guard<std::mutex> lock(boxMutex());
    return boxes();
}

void clearRecordedBoxes() {
    std::lock_guard<std::mutex> lock(boxMutex());
    boxes().clear();
}
