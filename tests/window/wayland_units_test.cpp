// The Wayland driver's logic no compositor reaches: the buffer scale a window
// takes from the outputs it is on, pointer positions in logical pixels, and
// the evdev key codes wl_keyboard gives, through the X11 key tables.
#include "platform/window/layer/wayland/wayland.h"
#include "platform/window/window.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace {

TEST(WaylandScale, LargestOfTheOutputsItIsOnElseTheLargestOfAll) {
    struct Case {
        std::vector<int> entered;
        int fallback;
        int want;
    } cases[] = {
        {{}, 1, 1},      // not on an output yet, none asks for more
        {{}, 2, 2},      // not on an output yet: the largest any asks for, so the first frame is sharp
        {{1}, 2, 1},     // on a 1x output only: 1, whatever the others
        {{1, 2}, 1, 2},  // across a 1x and a 2x output: sharp on both
        {{3}, 1, 3},
        {{0}, 1, 1},     // an output that has not said
        {{40}, 1, 8},    // bounded: the buffer stays a sane size
    };
    for (const Case& c : cases) EXPECT_EQ(wl::bufferScale(c.entered, c.fallback), c.want) << c.entered.size();
}

TEST(WaylandScale, PointerPositionsRoundDownToLogicalPixels) {
    // A position inside the window never maps outside its logical size.
    EXPECT_EQ(wl::logicalPosition(239.99), 239);
    EXPECT_EQ(wl::logicalPosition(0.0), 0);
    EXPECT_EQ(wl::logicalPosition(-0.25), -1);  // left of the window during a drag
}

TEST(WaylandKeys, EvdevCodesGiveTheScanCodesOfTheX11Build) {
    struct Case {
        unsigned evdev;
        unsigned long levelZero;
        int virtualKey, scan;
        bool extended;
    } cases[] = {
        {KEY_A, XK_a, 'A', 0x1E, false},          {KEY_ESC, XK_Escape, VK_ESCAPE, 0x01, false},
        {KEY_RIGHTSHIFT, XK_Shift_R, VK_SHIFT, 0x36, false},
        {KEY_KPENTER, XK_KP_Enter, VK_RETURN, 0x1C, true},
        {KEY_RIGHTALT, XK_ISO_Level3_Shift, VK_MENU, 0x38, true},
        {KEY_MUTE, 0x1008FF12 /* XF86AudioMute */, VK_VOLUME_MUTE, 0x20, true},
    };
    for (const Case& c : cases) {
        x11::KeyIdentity key = x11::keyFromLevelZero(c.levelZero, int(wl::xkbKeycode(c.evdev)), x11::Layout::Us);
        EXPECT_EQ(key.virtualKey, c.virtualKey) << c.evdev;
        EXPECT_EQ(key.scanCode, c.scan) << c.evdev;
        EXPECT_EQ(key.extended, c.extended) << c.evdev;
    }
    // German: the key at US Y types z, and is VK_Z with Y's scan code.
    x11::KeyIdentity z = x11::keyFromLevelZero(XK_z, int(wl::xkbKeycode(KEY_Y)), x11::Layout::German);
    EXPECT_EQ(z.virtualKey, 'Z');
    EXPECT_EQ(z.scanCode, 0x15);
}

}  // namespace
