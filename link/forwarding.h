// Input events to the phone, with pointer-move thinning, and the keep-alive.
#pragma once

#include <cstdint>

// Event codes are the window message numbers that carry them.
enum EventCode : int {
    KeyPressEvent = 256,
    CharacterEvent = 258,
    PointerMoveEvent = 512,
    LeftDownEvent = 513,
    LeftUpEvent = 514,
    LeftDoubleClickEvent = 515,
};

// Modifier flags of a character event. They follow the layout of the PC
// BIOS keyboard-status byte, whose bits 0 and 1 are the right and the left
// Shift. The key state read for a character has one Shift (VK_SHIFT), which
// does not say which of the two is down, so Shift sets both bits. The four
// high bits are toggle states in that byte, as the lock keys and Insert send
// them here (shell/main_window.cpp).
enum ModifierFlag : std::uint32_t {
    ShiftFlag = 0x03, ControlFlag = 0x04, AltFlag = 0x08, ScrollLockFlag = 0x10,
    NumLockFlag = 0x20, CapsLockFlag = 0x40, InsertFlag = 0x80,
};

bool forwardInput(EventCode event, std::uint32_t word, std::uint32_t value);
bool startKeepAlive();
