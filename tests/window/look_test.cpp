// The themed look on the scripted driver: which shapes each control paints in
// which state, the palettes' text contrast, and a change of the desktop's
// colour scheme while a dialog is open.
#include "tests/window/window_test_support.h"

#include "platform/window/layer/common/theme.h"

#include <algorithm>
#include <cstdio>

namespace {

using driver::ColorScheme;
using Shape = scripted::DrawnShape;

class Look : public WindowTest {};

std::vector<Shape> shapesOf(int id) {
    scripted::SurfaceRecord record{};
    if (!scripted::surfaceOf(getDlgItem(scripted::activeDialog(), id), &record)) return {};
    return record.shapes;
}

bool has(const std::vector<Shape>& shapes, Shape::Kind kind, std::uint32_t rgb) {
    return std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.kind == kind && s.rgb == rgb; });
}

// Every text colour on every surface it is drawn on, per scheme; disabled
// text is left out, as accessibility guidelines leave it out.
TEST(Palette, TextContrastOnEverySurface) {
    struct Scheme {
        ColorScheme scheme;
        const char* name;
        double least;
    };
    const Scheme schemes[] = {{ColorScheme::Light, "light", 4.5},
                              {ColorScheme::Dark, "dark", 4.5},
                              {ColorScheme::HighContrast, "high contrast", 7.0}};
    for (const Scheme& s : schemes) {
        const Palette& p = paletteFor(s.scheme);
        struct Pair {
            const char* what;
            std::uint32_t text, surface;
        };
        const Pair pairs[] = {
            {"text on the dialog", p.text, p.window},
            {"text in an edit", p.text, p.view},
            {"text on a button", p.text, p.button},
            {"text on a pressed button", p.text, p.buttonPressed},
            {"text on the default button", p.accentText, p.accent},
            {"text on the pressed default button", p.accentText, p.accentPressed},
            {"selected text", p.selectedText, p.selection},
            {"the warning icon's mark", p.warningMark, p.warning},
        };
        for (const Pair& pair : pairs) {
            double ratio = contrastRatio(pair.text, pair.surface);
            std::printf("%-13s %-36s %5.2f:1\n", s.name, pair.what, ratio);
            EXPECT_GE(ratio, s.least) << s.name << ": " << pair.what;
        }
    }
    // The ratio itself: black on white is 21:1, a colour on itself 1:1.
    EXPECT_NEAR(contrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0x777777, 0x777777), 1.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0x767676, 0xFFFFFF), 4.54, 0.01);
}

// The password-like dialog: OK is the default, the edit takes the focus.
// What each control paints, in every scheme.
TEST_F(Look, ControlsPaintTheirStateInTheSchemesColours) {
    for (ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark, ColorScheme::HighContrast}) {
        scripted::reset();
        scripted::setColorScheme(scheme);
        const Palette& p = paletteFor(scheme);
        DialogRun run;
        run.onInit = [](WindowHandle dialog) {
            setFocus(getDlgItem(dialog, 1011));
            return std::intptr_t(0);
        };
        scripted::whenIdle([&] {
            SCOPED_TRACE(int(scheme));
            // the focused edit: its field and the ring's colour round it
            std::vector<Shape> edit = shapesOf(1011);
            EXPECT_TRUE(has(edit, Shape::FillRoundRect, p.view));
            EXPECT_TRUE(has(edit, Shape::StrokeRoundRect, p.focusRing));
            // OK is the default without the focus: accent, no ring
            std::vector<Shape> ok = shapesOf(IDOK);
            EXPECT_TRUE(has(ok, Shape::FillRoundRect, p.accent));
            EXPECT_FALSE(has(ok, Shape::StrokeRoundRect, p.focusRing));
            // Cancel: a plain button with its thin border
            std::vector<Shape> cancel = shapesOf(IDCANCEL);
            EXPECT_TRUE(has(cancel, Shape::FillRoundRect, p.button));
            EXPECT_TRUE(has(cancel, Shape::StrokeRoundRect, p.buttonBorder));
            EXPECT_TRUE(has(shapesOf(-1), Shape::StrokeRoundRect, p.frame));
            scripted::SurfaceRecord dialog{};
            scripted::surfaceOf(scripted::activeDialog(), &dialog);
            EXPECT_EQ(dialog.background, p.window);
        });
        // Tab to OK: the edit loses the ring, OK gains it and stays accent.
        scripted::pressShiftTab();
        scripted::pressShiftTab();
        scripted::whenIdle([&] {
            SCOPED_TRACE(int(scheme));
            EXPECT_EQ(scripted::focusedControlId(), IDOK);
            std::vector<Shape> ok = shapesOf(IDOK);
            EXPECT_TRUE(has(ok, Shape::StrokeRoundRect, p.focusRing));
            EXPECT_TRUE(has(ok, Shape::FillRoundRect, p.accent));
            std::vector<Shape> edit = shapesOf(1011);
            EXPECT_FALSE(has(edit, Shape::StrokeRoundRect, p.focusRing));
            EXPECT_TRUE(has(edit, Shape::StrokeRoundRect, p.fieldBorder));
        });
        scripted::pressEscape();
        runDialog(passwordLikeTemplate, nullptr, run);
    }
}

TEST_F(Look, RadiosAreCirclesFilledWhenCheckedWithARingRoundTheFocusedOnesLabel) {
    const Palette& p = paletteFor(ColorScheme::Light);
    DialogRun run;
    scripted::whenIdle([&] {
        // first focus on radio 1000; Down checks 1001 and moves there
        EXPECT_TRUE(has(shapesOf(1000), Shape::StrokeRoundRect, p.focusRing));
        EXPECT_TRUE(has(shapesOf(1001), Shape::StrokeCircle, p.radioBorder));
        EXPECT_FALSE(has(shapesOf(1001), Shape::FillCircle, p.accent));
    });
    scripted::pressArrow(VK_DOWN);
    scripted::whenIdle([&] {
        EXPECT_TRUE(scripted::controlChecked(1001));
        std::vector<Shape> checked = shapesOf(1001);
        EXPECT_TRUE(has(checked, Shape::FillCircle, p.accent));
        EXPECT_TRUE(has(checked, Shape::FillCircle, p.accentText));  // the dot
        EXPECT_TRUE(has(checked, Shape::StrokeRoundRect, p.focusRing));
        EXPECT_FALSE(has(shapesOf(1000), Shape::StrokeRoundRect, p.focusRing));
    });
    scripted::pressEscape();
    runDialog(configLikeTemplate, nullptr, run);
}

// The desktop switches while the dialog is open: every window repaints in
// the new palette, backgrounds included; nothing moves.
TEST_F(Look, ASchemeChangeRepaintsTheOpenDialog) {
    DialogRun run;
    std::vector<scripted::SurfaceRecord> before;
    run.onInit = [](WindowHandle) { return std::intptr_t(1); };
    scripted::whenIdle([&] {
        before = scripted::surfaces();
        EXPECT_TRUE(has(shapesOf(IDCANCEL), Shape::FillRoundRect, paletteFor(ColorScheme::Light).button));
        scripted::setColorScheme(ColorScheme::Dark);
        commonColorSchemeChanged();
    });
    scripted::whenIdle([&] {
        const Palette& dark = paletteFor(ColorScheme::Dark);
        EXPECT_TRUE(has(shapesOf(IDCANCEL), Shape::FillRoundRect, dark.button));
        EXPECT_TRUE(has(shapesOf(1008), Shape::FillRoundRect, dark.view));
        std::vector<scripted::SurfaceRecord> after = scripted::surfaces();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(after[i].instanceName);
            EXPECT_GT(after[i].paintCount, before[i].paintCount);
            EXPECT_EQ(after[i].background, after[i].className == "Edit" ? dark.view : dark.window);
            EXPECT_EQ(std::make_tuple(after[i].x, after[i].y, after[i].width, after[i].height),
                      std::make_tuple(before[i].x, before[i].y, before[i].width, before[i].height));
        }
        for (const scripted::DrawnText& t : scripted::controlTexts(IDCANCEL)) EXPECT_EQ(t.rgb, dark.text);
    });
    scripted::pressEscape();
    runDialog(configLikeTemplate, nullptr, run);
}

// The scheme the driver has when the first window is made is the one it is
// made in: no window shows light first.
TEST_F(Look, TheFirstWindowIsMadeInTheDesktopsScheme) {
    scripted::setColorScheme(ColorScheme::HighContrast);
    const Palette& p = paletteFor(ColorScheme::HighContrast);
    WindowHandle main = makeRecorder();   // COLOR_WINDOW background
    ASSERT_NE(main, nullptr);
    scripted::SurfaceRecord record{};
    ASSERT_TRUE(scripted::surfaceOf(main, &record));
    EXPECT_EQ(record.background, p.view);
    DialogRun run;
    scripted::whenIdle([&] {
        scripted::SurfaceRecord dialog{};
        scripted::surfaceOf(scripted::activeDialog(), &dialog);
        EXPECT_EQ(dialog.background, p.window);
        for (const scripted::DrawnText& t : scripted::controlTexts(-1)) EXPECT_EQ(t.rgb, p.text);
    });
    scripted::pressEscape();
    runDialog(passwordLikeTemplate, main, run);
}

}  // namespace
