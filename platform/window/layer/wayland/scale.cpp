// The scale arithmetic, apart from the compositor so that a unit test reaches it.

#include "platform/window/layer/wayland/wayland.h"

#include <algorithm>
#include <cmath>

namespace wl {

// The largest scale of the outputs the window is on: where it spans a 1x
// and a 2x output it is sharp on both (the compositor scales it down on one).
int bufferScale(const std::vector<int>& outputScales, int fallback) {
    int scale = 0;
    for (int s : outputScales) scale = std::max(scale, s);
    return std::clamp(scale > 0 ? scale : fallback, 1, 8);
}

int logicalPosition(double v) { return static_cast<int>(std::floor(v)); }

int devicePixels(int logical, int scale120) {
    return scale120 == 120 ? logical : static_cast<int>(std::lround(logical * (scale120 / 120.0)));
}

}  // namespace wl
