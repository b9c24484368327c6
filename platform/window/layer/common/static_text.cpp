// The "Static" class: left-aligned text, broken at CR/LF and word-wrapped to
// the control's width, leading spaces kept (the message box's text).
#include "platform/window/layer/common/layer.h"

#include <cstring>

// Breaks a label's text into lines and paints them one below the other. wrapLines first splits at
// CR, LF or CRLF, then fills each paragraph greedily up to the width; a width of 0 or less turns
// wrapping off, and an empty paragraph still yields an empty line. staticProc wraps the title
// again on each WM_PAINT, so a new title or size needs only an invalidation.
std::vector<std::string> wrapLines(driver::FontKind font, int scale, const char* text, int width) {
    std::vector<std::string> lines;
    if (!text) return lines;
    std::vector<std::string> paragraphs(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (*p == '\r' && p[1] == '\n') ++p;
            paragraphs.emplace_back();
        } else {
            paragraphs.back() += *p;
        }
    }
    auto fits = [&](const std::string& s, std::size_t from, std::size_t to) {
        return width <= 0 || driver::textWidth(font, scale, s.data() + from, int(to - from)) <= width;
    };
    for (const std::string& p : paragraphs) {
        std::size_t i = 0;
        if (p.empty()) lines.emplace_back();
        while (i < p.size()) {
            std::size_t end = i, lastSpace = std::string::npos;
            while (end < p.size() && fits(p, i, end + 1)) {
                if (p[end] == ' ') lastSpace = end;
                ++end;
            }
            if (end == p.size()) {
                lines.push_back(p.substr(i));
                break;
            }
            // A space just past the last fitting character is also a break, so a word that fills
            // the line exactly stays whole. With room for four equal characters, "ab cd" stops at
            // 'd', breaks at index 2 and gives "ab" and "cd".
            if (p[end] == ' ') lastSpace = end;
            if (lastSpace != std::string::npos && lastSpace > i) {
                lines.push_back(p.substr(i, lastSpace - i));
                i = lastSpace + 1;  // the space that starts a wrapped line is dropped
            } else {
                // At least one character is taken even if none fits, otherwise i would never
                // advance and the loop would not end.
                if (end == i) end = i + 1;  // a word wider than the line is cut
                lines.push_back(p.substr(i, end - i));
                i = end;
            }
        }
    }
    return lines;
}

LResult staticProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_CREATE:
        w->kind = ControlKind::Static;
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_PAINT: {
        PaintInfo paint;
        if (!beginPaint(w, &paint)) return 0;
        driver::Canvas* canvas = paint.draw->canvas;
        driver::fillRect(canvas, {0, 0, w->width, w->height}, palette().window);
        int scale = layoutScale(w);
        int lineHeight = fontMetricsFor(w, w->font).height;
        int y = 0;
        unsigned format = (w->style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        for (const std::string& line : wrapLines(w->font, scale, w->title.c_str(), w->width)) {
            drawPrefixedText(canvas, w, w->font, line.data(), int(line.size()), {0, y, w->width, y + lineHeight},
                             format, w->enabled ? palette().text : palette().disabledText);
            y += lineHeight;
        }
        endPaint(w, &paint);
        return 0;
    }
    // Claims the erase as done, because WM_PAINT fills the whole client area itself.
    case WM_ERASEBKGND:
        return 1;
    default:
        return defWindowProc(w, message, wParam, lParam);
    }
}
