// The event stream of the load runs: the link driver forwards it through forwardInput and the
// simulator checks that it arrived whole, in order and once. Plain numbers only, so that the
// simulator reads the wire with its own code and a layout fault still shows.
#pragma once

#include <cstdint>

namespace load {

struct Event {
    int code;             // 256 key, 258 character, 512 move, 513 press, 514 release
    std::uint32_t word;   // key code, character or button flags
    std::uint32_t value;  // modifier flags or position (y high, x low)
};

// A character, an extended key, a move and a press or release, in turn: no two moves are
// adjacent, so thinning forwards every one. Moves, presses and releases carry their own index
// in their position (x its low 15 bits, y the next 15), so a receiver can tell a gap from a repeat.
inline Event event(std::uint64_t i) {
    const std::uint32_t round = static_cast<std::uint32_t>(i / 4);
    const std::uint32_t position = static_cast<std::uint32_t>((i >> 15) & 0x7FFF) << 16 |
                                   static_cast<std::uint32_t>(i & 0x7FFF);
    switch (i % 4) {
    case 0: return {258, 'a' + round % 26, 0};
    case 1: return {256, 0x21 + round % 8, 0};  // Page Up .. the arrow keys
    case 2: return {512, 0, position};
    default: return round % 2 == 0 ? Event{513, 1, position} : Event{514, 0, position};
    }
}

}  // namespace load
