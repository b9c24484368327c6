// The palettes. Text on every surface keeps a contrast of at least 4.5:1 in
// light and dark and 7:1 in high contrast (disabled text aside); the palette
// test measures them.
#include "platform/window/layer/common/theme.h"

#include <atomic>
#include <cmath>

namespace {

constexpr Palette light{
    0xF6F5F4, 0xFFFFFF, 0x2E3436, 0x8B8E8F,   // window, view, text, disabled text
    0xEDEBE9, 0xD6D1CD, 0xCDC7C2,             // button, pressed, border
    0xCDC7C2, 0xD5D0CC, 0x9A9996,             // field border, frame, radio border
    0x1C71D8, 0x1A5FB4, 0xFFFFFF,             // accent, pressed, text on it
    0x3584E4,                                 // focus ring
    0x1C71D8, 0xFFFFFF,                       // selection
    0xF5C211, 0x2E3436,                       // warning icon
};

constexpr Palette dark{
    0x353535, 0x2D2D2D, 0xEEEEEC, 0x919190,
    0x3A3A3A, 0x1E1E1E, 0x1B1B1B,
    0x1B1B1B, 0x1B1B1B, 0x8A8A89,
    0x15539E, 0x0F3F7A, 0xFFFFFF,
    0x3584E4,
    0x15539E, 0xFFFFFF,
    0xCD9309, 0x1E1E1E,
};

constexpr Palette highContrast{
    0xFFFFFF, 0xFFFFFF, 0x000000, 0x6E6E6E,
    0xFFFFFF, 0xD0D0D0, 0x000000,
    0x000000, 0x000000, 0x000000,
    0x0B3D91, 0x072A66, 0xFFFFFF,
    0x0B3D91,
    0x0B3D91, 0xFFFFFF,
    0xFFD000, 0x000000,
};

std::atomic<int> current{int(driver::ColorScheme::Light)};

double channel(std::uint32_t value) {
    double v = value / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t rgb) {
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

}  // namespace

const Palette& paletteFor(driver::ColorScheme scheme) {
    switch (scheme) {
    case driver::ColorScheme::Dark: return dark;
    case driver::ColorScheme::HighContrast: return highContrast;
    default: return light;
    }
}

const Palette& palette() { return paletteFor(driver::ColorScheme(current.load())); }

bool followColorScheme() {
    int now = int(driver::colorScheme());
    return current.exchange(now) != now;
}

double contrastRatio(std::uint32_t a, std::uint32_t b) {
    double la = luminance(a), lb = luminance(b);
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}
