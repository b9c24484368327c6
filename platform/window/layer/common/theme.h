// The look the common layer paints controls in: one palette per colour
// scheme of the desktop (light, dark, high contrast), and the shapes the
// controls share. The scheme is the driver's (driver::colorScheme).
#pragma once

#include "platform/window/layer/driver.h"

#include <cstdint>

struct Palette {
    std::uint32_t window;        // dialogs, the box, labels, group boxes (COLOR_3DFACE)
    std::uint32_t view;          // the field of an edit, COLOR_WINDOW (the main window)
    std::uint32_t text;          // on window, view and button
    std::uint32_t disabledText;
    std::uint32_t button, buttonPressed, buttonBorder;
    std::uint32_t fieldBorder;   // an edit's frame; the accent once it has the focus
    std::uint32_t frame;         // a group box
    std::uint32_t radioBorder;
    std::uint32_t accent, accentPressed, accentText;  // the default button, a checked radio
    std::uint32_t focusRing;
    std::uint32_t selection, selectedText;
    std::uint32_t warning, warningMark;               // the box's icon
};

const Palette& paletteFor(driver::ColorScheme scheme);
// The palette of the scheme last taken from the driver (light before any).
const Palette& palette();
// Takes the driver's scheme now; true when it differs from the one in use.
bool followColorScheme();

// WCAG's contrast ratio of two colours, 1 to 21.
double contrastRatio(std::uint32_t a, std::uint32_t b);

// Corner radii and ring widths of the look, in 96-dpi pixels (controls scale them).
constexpr int buttonRadius = 5, fieldRadius = 4, frameRadius = 6, focusRingWidth = 2;
