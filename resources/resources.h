// The program's resources, addressed by number as the window layer expects:
// dialog templates 102 and 130, strings 103 and 109, icons 107 and 108,
// accelerator table 109. Start with the ids below.
#pragma once

#include "platform/window/window.h"

enum ResourceId : int {
    ConfigDialogId = 102,
    TitleStringId = 103,
    CommandNothingId = 104,
    LargeIconId = 107,
    SmallIconId = 108,
    ClassNameStringId = 109,
    AcceleratorTableId = 109,
    PasswordDialogId = 130,
};

// Control ids of the two dialogs
enum ControlId : int {
    E164RadioId = 1000,
    MacRadioId = 1001,
    IpRadioId = 1002,
    E164EditId = 1008,
    MacEditId = 1009,
    IpEditId = 1010,
    PasswordEditId = 1011,
    StaticId = -1,
};

const DialogTemplate* findDialogTemplate(int id);   // null when unknown
// Copies string `id` cut to capacity - 1 bytes; answers its length, 0 when unknown.
int loadString(int id, char* buffer, int capacity);
const Icon* findIcon(int id);                        // null when unknown
const Accelerator* findAcceleratorTable(int id, int* count);
