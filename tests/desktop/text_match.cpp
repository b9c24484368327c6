// text_match: the Wayland driver's text measures against the X11 driver's on
// the same display's fonts (fontconfig's match, hinting and antialiasing), so
// that a dialog lays out the same on both: every font metric and width of a
// table of fonts, scales and strings, one line for each that differs.
// Needs an X display; prints "SAME n" or the differences and "DIFFER n".
#include "platform/window/layer/linux/drivers.h"

#include <cstdio>
#include <cstring>

int main() {
    if (!driver::onX11::open()) return 2;
    using driver::FontKind;
    struct Font {
        FontKind kind;
        int points;
    };
    const Font fonts[] = {{FontKind::Dialog, 8}, {FontKind::Dialog, 10}, {FontKind::System, 0}};
    const int scales[] = {100, 125, 150, 200};
    // ANSI (1252): the templates' texts, digits and punctuation, accented letters.
    const char* const texts[] = {"OK", "Cancel", "IP Phone Configuration", "E164 Value", "MAC Address",
                                 "00:1A:2b:3C:4d:5E", "User Password", "W.i,l;l:iam!", "\xC4\xD6\xDC\xE4\xF6\xFC\xDF \xE9\x80"};
    int compared = 0, differ = 0;
    for (const Font& f : fonts)
        for (int scale : scales) {
            driver::FontMetrics x = driver::onX11::fontMetrics(f.kind, f.points, "MS Shell Dlg", scale);
            driver::FontMetrics w = driver::onWayland::fontMetrics(f.kind, f.points, "MS Shell Dlg", scale);
            ++compared;
            if (x.height != w.height || x.ascent != w.ascent || x.letterExtent != w.letterExtent) {
                ++differ;
                std::printf("metrics kind=%d points=%d scale=%d x11=%d/%d/%d wayland=%d/%d/%d\n", int(f.kind), f.points,
                            scale, x.height, x.ascent, x.letterExtent, w.height, w.ascent, w.letterExtent);
            }
            for (const char* text : texts) {
                int n = int(std::strlen(text));
                int a = driver::onX11::textWidth(f.kind, scale, text, n);
                int b = driver::onWayland::textWidth(f.kind, scale, text, n);
                ++compared;
                if (a != b) {
                    ++differ;
                    std::printf("width kind=%d scale=%d '%s' x11=%d wayland=%d\n", int(f.kind), scale, text, a, b);
                }
            }
            int a = driver::onX11::maskWidth(f.kind, scale, 7), b = driver::onWayland::maskWidth(f.kind, scale, 7);
            ++compared;
            if (a != b) {
                ++differ;
                std::printf("masks kind=%d scale=%d x11=%d wayland=%d\n", int(f.kind), scale, a, b);
            }
        }
    std::printf("%s %d\n", differ ? "DIFFER" : "SAME", differ ? differ : compared);
    driver::onX11::close();
    return differ ? 1 : 0;
}
