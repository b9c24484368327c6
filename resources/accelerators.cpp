// Accelerator table 109: Alt+'?' and Alt+'/' give command 104, which nothing
// handles, so the two combinations are swallowed instead of reaching the phone.
#include "resources/resources.h"

namespace {

// Character entries (no FVIRTKEY): they match the typed character, whatever
// Shift does to produce it on the keyboard's layout.
constexpr Accelerator mainAccelerators[] = {
    {FALT, '?', CommandNothingId},
    {FALT, '/', CommandNothingId},
};

}  // namespace

const Accelerator* findAcceleratorTable(int id, int* count) {
    if (id != AcceleratorTableId) {
        if (count != nullptr) *count = 0;
        return nullptr;
    }
    if (count != nullptr) *count = static_cast<int>(sizeof mainAccelerators / sizeof mainAccelerators[0]);
    return mainAccelerators;
}
