// x11_probe: the X11 driver alone, with a stand-in for the common layer that
// prints every report as one line. The driver's own tests read these lines.
// Keys F5/F6 set and read the clipboard; the window's close box ends it.

#include "platform/window/layer/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The tags are plain numbers, not addresses of Window objects. They go into the surface specs and
// are compared in the reports, so they must never be dereferenced.
Window* const topTag = reinterpret_cast<Window*>(1);
Window* const childTag = reinterpret_cast<Window*>(2);
driver::Surface* top;
driver::Surface* child;
// Cleared by commonCloseRequest, which ends the event loop in main.
bool running = true;
// Starting size of the top window. --size can replace it, and commonConfigured then keeps it
// current for paint.
int width = 300, height = 200;

const char* nameOf(Window* w) { return w == topTag ? "top" : w == childTag ? "child" : "?"; }

void paint(driver::Surface* s, bool isTop) {
    driver::Canvas* c = driver::beginCanvas(s);
    if (!c) return;
    if (isTop) {
        // The background goes first because everything after it is drawn on top.
        driver::fillRect(c, Rect{0, 0, width, height}, 0xC0C0C0);
        // The length counts bytes, and each escape is one byte, which makes 15. The space after
        // \x80 also keeps the 5 from being read as part of the escape.
        driver::drawString(c, driver::FontKind::Dialog, 8, 8, "Probe: caf\xE9 \x80 5", 15, 0x000000);
        driver::drawString(c, driver::FontKind::System, 8, 30, "System font", 11, 0x000080);
        driver::drawLine(c, 8, 60, 120, 60, 0x808080);
        driver::strokeRoundRect(c, Rect{8, 70, 120, 90}, 5, 2, 0x000000);
        driver::fillCircle(c, Rect{130, 70, 143, 83}, 0xFFFFFF);
        // Three x, y pairs, so the count passed below is 3 points and not 6 numbers.
        const int triangle[] = {150, 90, 170, 70, 190, 90};
        driver::fillSmoothPolygon(c, triangle, 3, 0x800000, 200);
    } else {
        driver::fillRect(c, Rect{0, 0, 80, 30}, 0xFFFFFF);
        driver::drawString(c, driver::FontKind::Dialog, 4, 8, "Child", 5, 0x000000);
    }
    driver::endCanvas(c);
}

std::string hex(const char* text, int length) {
    std::string out;
    char b[4];
    for (int i = 0; i < length; ++i) {
        // Without the cast a signed char such as 0xE9 would be widened to FFFFFFE9 and cut to
        // "FFF" by the four-byte buffer.
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(text[i]));
        out += b;
    }
    // The dash keeps the field from being blank in the printed line.
    return out.empty() ? "-" : out;
}

}  // namespace

void commonKeyInput(Window* window, const KeyInput& k) {
    std::printf("KEY %s %s vk=%02X scan=%02X ext=%d rep=%d shift=%d ctrl=%d alt=%d altgr=%d caps=%d num=%d dead=%d "
                "late=%d text=%s\n",
                nameOf(window), k.down ? "down" : "up", k.virtualKey, k.scanCode, k.extended, k.repeat, k.shiftDown,
                k.controlDown, k.altDown, k.altGrDown, k.capsLockOn, k.numLockOn, k.deadKey,
                k.characters == KeyCharacters::Only,
                hex(k.text, k.textLength).c_str());
    // Only the press acts, or the release would set the clipboard a second time. The KEY line
    // comes before CLIPSET.
    if (k.down && k.virtualKey == 0x74) {  // F5
        driver::setClipboardText(std::string("probe clip caf\xE9"));
        std::printf("CLIPSET\n");
    }
    if (k.down && k.virtualKey == 0x75) {  // F6
        std::string text;
        bool ok = driver::getClipboardText(&text);
        // The result is printed next to the text, so a failed read and an empty clipboard can be
        // told apart even when both show "-".
        std::printf("CLIPGET %d %s\n", ok, hex(text.data(), static_cast<int>(text.size())).c_str());
    }
    // Output to a pipe is normally buffered in blocks, so without the flush a waiting test would
    // not see the line in time.
    std::fflush(stdout);
}

void commonPointerInput(Window* window, const PointerInput& p) {
    // Indexed by the numeric value of p.kind, so the order must follow that enumeration.
    static const char* kinds[] = {"move", "down", "up", "wheel"};
    std::printf("PTR %s %s button=%d x=%d y=%d flags=%02X\n", nameOf(window), kinds[static_cast<int>(p.kind)],
                p.button, p.x, p.y, p.flags);
    std::fflush(stdout);
}

bool commonAccessibleClick(Window*) { return false; }
void commonColorSchemeChanged() {}

// Only the flag changes here. The surfaces are destroyed in main after the pump has returned.
void commonCloseRequest(Window* window) {
    std::printf("CLOSE %s\n", nameOf(window));
    std::fflush(stdout);
    running = false;
}

// The exposed rectangle is ignored and the whole surface is repainted.
void commonExpose(Window* window, const Rect&) {
    paint(window == topTag ? top : child, window == topTag);
}

void commonConfigured(Window* window, int w, int h, bool iconic) {
    // Only the top window's size is stored. The child's 80x30 would otherwise shrink the grey
    // background that paint fills.
    if (window == topTag) {
        width = w;
        height = h;
    }
    std::printf("CONFIG %s %dx%d iconic=%d\n", nameOf(window), w, h, iconic);
    std::fflush(stdout);
}

void commonFocus(Window* window, bool gained) {
    std::printf("FOCUS %s %d\n", nameOf(window), gained);
    std::fflush(stdout);
}

void commonKeysHeld(bool shift, bool control, bool alt, bool caps, bool num) {
    std::printf("HELD shift=%d ctrl=%d alt=%d caps=%d num=%d\n", shift, control, alt, caps, num);
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    // The bound guarantees a value after the option. "640x480" sets both numbers, "640" only the
    // width, and text that does not match leaves the defaults.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--size") == 0) std::sscanf(argv[i + 1], "%dx%d", &width, &height);
    if (!driver::open()) return 0;
    driver::SurfaceSpec wanted{};
    wanted.window = topTag;
    wanted.x = 40;
    wanted.y = 40;
    wanted.width = width;
    wanted.height = height;
    wanted.title = "x11 probe";
    wanted.instanceName = "x11_probe";
    wanted.className = "X11Probe";
    wanted.closeBox = true;
    wanted.minimizeBox = true;
    wanted.fixedSize = true;
    wanted.background = 0xC0C0C0;
    top = driver::createSurface(wanted);
    driver::SurfaceSpec childSpec{};
    childSpec.window = childTag;
    // The parent must exist first, so top is created before this spec is filled in.
    childSpec.parent = top;
    childSpec.x = 200;
    childSpec.y = 120;
    childSpec.width = 80;
    childSpec.height = 30;
    childSpec.title = "Child";
    childSpec.instanceName = "1000";
    childSpec.className = "Button";
    childSpec.background = 0xFFFFFF;
    child = driver::createSurface(childSpec);
    // A child window on X11 stays invisible until its parent is mapped, so showing it first lets
    // both appear together.
    driver::showSurface(child, false);
    driver::showSurface(top, true);
    std::printf("READY\n");
    std::fflush(stdout);
    while (running) driver::pumpEvents(true);
    // Child before parent, because destroying an X window destroys its subwindows too. The driver
    // is closed last, when no surface needs it.
    driver::destroySurface(child);
    driver::destroySurface(top);
    driver::close();
    return 0;
}
