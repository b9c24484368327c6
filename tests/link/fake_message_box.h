// A one-function test double for the window layer's messageBox: it records
// each box (owner, text, caption, type, the calling thread) and answers IDOK
// at once, as a user pressing OK would.
#pragma once

#include "platform/window/window.h"

#include <string>
#include <thread>
#include <vector>

struct RecordedBox {
    WindowHandle owner;
    std::string text;
    std::string caption;
    unsigned type;
    std::thread::id thread;
};

std::vector<RecordedBox> recordedBoxes();
void clearRecordedBoxes();
