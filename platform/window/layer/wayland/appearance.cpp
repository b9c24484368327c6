// The desktop's colour scheme: its settings portal (portal_settings.h) when it
// answers, else GTK_THEME, as the X11 driver decides it without XSETTINGS
// (there is none on Wayland). Decided when the first connection opens, before
// any window maps, and followed while windows are open.

#include "platform/window/layer/desktop/portal_settings.h"
#include "platform/window/layer/wayland/wayland.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

namespace wl {
namespace {

std::atomic<int> scheme{int(driver::ColorScheme::Light)};

bool containsNoCase(const char* text, const char* word) {
    std::string lower;
    for (; *text; ++text) lower += char(std::tolower(static_cast<unsigned char>(*text)));
    return lower.find(word) != std::string::npos;
}

driver::ColorScheme decide() {
    portal_settings::Appearance portal = portal_settings::current();
    if (portal.contrast == 1) return driver::ColorScheme::HighContrast;
    if (portal.colorScheme == 1) return driver::ColorScheme::Dark;
    if (portal.colorScheme == 2) return driver::ColorScheme::Light;
    const char* theme = std::getenv("GTK_THEME");
    if (!theme) return driver::ColorScheme::Light;
    if (containsNoCase(theme, "highcontrast")) return driver::ColorScheme::HighContrast;
    if (containsNoCase(theme, "dark")) return driver::ColorScheme::Dark;
    return driver::ColorScheme::Light;
}

}  // namespace

// Asked before the compositor is connected to; its first answers are waited
// for (a bounded time) once the connection is set up.
void appearanceOpening() { portal_settings::start(); }

void appearanceOpened(Connection& t) {
    portal_settings::awaitFirst();
    scheme.store(int(decide()));
    t.reportedScheme = scheme.load();
}

int appearanceDescriptor() { return portal_settings::changeDescriptor(); }

bool appearancePoll(Connection& t) {
    if (portal_settings::takeChange()) scheme.store(int(decide()));
    int now = scheme.load();
    if (now == t.reportedScheme) return false;
    t.reportedScheme = now;
    commonColorSchemeChanged();
    return true;
}

}  // namespace wl

namespace driver::onWayland {

ColorScheme colorScheme() { return ColorScheme(wl::scheme.load()); }

}  // namespace driver::onWayland
