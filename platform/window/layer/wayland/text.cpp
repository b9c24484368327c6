// Fonts and text through fontconfig and FreeType: the same pattern the X11
// build gives Xft (sans, the pixel size, medium or bold), matched with the
// same configuration and rendered with the hinting and antialiasing it
// names, so a dialog measures, and so lays out, as it does there. Faces are
// shared by every thread, behind one lock.

#include "platform/window/layer/wayland/wayland.h"
#include "platform/window/layer/codepage/codepage.h"
#include "platform/window/layer/desktop/font_setup.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>

namespace wl {

struct Glyph {
    pixman_image_t* mask = nullptr;  // null for an empty glyph
    int left = 0, top = 0;           // bitmap offset from the pen, y up
    int advance = 0;                 // whole pixels
};

struct Font {
    FT_Face face = nullptr;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT;
    FT_Render_Mode renderMode = FT_RENDER_MODE_NORMAL;
    int ascent = 0, descent = 0;
    std::map<FT_UInt, Glyph> glyphs;
};

namespace {

std::mutex& textLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: other threads may draw during exit
    return *lock;
}

FT_Library library = nullptr;
// By pixel size and boldness. Never destroyed, as the lock: fonts are measured
// without a connection, so no close may come before exit, and a thread may
// still measure while the process exits.
std::map<std::pair<int, bool>, Font*>& fontCache() {
    static auto* fonts = new std::map<std::pair<int, bool>, Font*>;
    return *fonts;
}

constexpr const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int fixedCeil(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }
int fixedFloor(FT_Pos v) { return static_cast<int>(v >> 6); }

// The match and the rendering options as Xft reads them from fontconfig.
Font* openSans(int pixelSize, bool bold) {
    font_setup::await();
    if (!library && FT_Init_FreeType(&library) != 0) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans"));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    auto* font = new Font{};
    if (!file || FT_New_Face(library, reinterpret_cast<const char*>(file), index, &font->face) != 0) {
        FcPatternDestroy(match);
        delete font;
        return nullptr;
    }
    double size = pixelSize;
    FcPatternGetDouble(match, FC_PIXEL_SIZE, 0, &size);
    FT_Set_Char_Size(font->face, 0, static_cast<FT_F26Dot6>(size * 64), 0, 0);
    FcBool antialias = FcTrue, hinting = FcTrue, autohint = FcFalse, embeddedBitmap = FcTrue;
    int hintStyle = FC_HINT_FULL;
    FcPatternGetBool(match, FC_ANTIALIAS, 0, &antialias);
    FcPatternGetBool(match, FC_HINTING, 0, &hinting);
    FcPatternGetBool(match, FC_AUTOHINT, 0, &autohint);
    FcPatternGetBool(match, FC_EMBEDDED_BITMAP, 0, &embeddedBitmap);
    FcPatternGetInteger(match, FC_HINT_STYLE, 0, &hintStyle);
    FcPatternDestroy(match);
    FT_Int32 flags = FT_LOAD_DEFAULT;
    if (!hinting || hintStyle == FC_HINT_NONE) flags |= FT_LOAD_NO_HINTING;
    else if (antialias && hintStyle == FC_HINT_SLIGHT) flags |= FT_LOAD_TARGET_LIGHT;
    else if (!antialias) flags |= FT_LOAD_TARGET_MONO;
    if (autohint) flags |= FT_LOAD_FORCE_AUTOHINT;
    if (antialias && !embeddedBitmap) flags |= FT_LOAD_NO_BITMAP;
    font->loadFlags = flags;
    font->renderMode = antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    const FT_Size_Metrics& m = font->face->size->metrics;
    font->ascent = fixedCeil(m.ascender);
    font->descent = -fixedFloor(m.descender);
    return font;
}

// Pixels at a scale: points at 96 dpi times the scale. The system font of a
// fresh DC is 10 points bold (13 pixels at 100 %). As the X11 build sizes them.
int dialogPoints = 8;
int pixelSizeOf(driver::FontKind kind, int pointSize, int scale) {
    int points = kind == driver::FontKind::System ? 10 : pointSize > 0 ? pointSize : dialogPoints;
    long dots = long(points) * 96 * scale;
    return std::max(1, int((dots + 3600) / 7200));
}

// Caller holds the lock.
Font* fontFor(driver::FontKind kind, int pointSize, int scale) {
    if (kind == driver::FontKind::Dialog && pointSize > 0) dialogPoints = pointSize;
    bool bold = kind == driver::FontKind::System;
    auto key = std::make_pair(pixelSizeOf(kind, pointSize, scale), bold);
    auto& fonts = fontCache();
    auto found = fonts.find(key);
    if (found != fonts.end()) return found->second;
    Font* font = openSans(key.first, bold);
    if (font) fonts[key] = font;
    return font;
}

const Glyph& glyphOf(Font* font, FT_UInt index) {
    auto found = font->glyphs.find(index);
    if (found != font->glyphs.end()) return found->second;
    Glyph& g = font->glyphs[index];
    if (FT_Load_Glyph(font->face, index, font->loadFlags) != 0) return g;
    FT_GlyphSlot slot = font->face->glyph;
    g.advance = fixedFloor(slot->advance.x + 32);
    if (FT_Render_Glyph(slot, font->renderMode) != 0) return g;
    const FT_Bitmap& bitmap = slot->bitmap;
    int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.rows);
    if (width <= 0 || height <= 0) return g;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.mask = pixman_image_create_bits(PIXMAN_a8, width, height, nullptr, 0);
    auto* out = reinterpret_cast<std::uint8_t*>(pixman_image_get_data(g.mask));
    int stride = pixman_image_get_stride(g.mask);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = bitmap.buffer + y * bitmap.pitch;
        for (int x = 0; x < width; ++x)
            out[y * stride + x] = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                      ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF : 0)
                                      : row[x];
    }
    return g;
}

// UTF-8 to code points; a broken sequence is U+FFFD.
std::vector<std::uint32_t> codePoints(const std::string& utf8) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        std::uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        bool ok = extra >= 0 && i + std::size_t(extra) < utf8.size() + 0;
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(utf8[i + std::size_t(k)]);
            ok = (n & 0xC0) == 0x80;
            cp = (cp << 6) | (n & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        i += ok ? std::size_t(extra) + 1 : 1;
    }
    return out;
}

int widthOf(Font* font, const std::string& utf8) {
    int width = 0;
    for (std::uint32_t cp : codePoints(utf8)) width += glyphOf(font, FT_Get_Char_Index(font->face, cp)).advance;
    return width;
}

std::string masks(int count) {
    std::string utf8;
    for (int i = 0; i < count; ++i) utf8 += driver::passwordMaskUtf8;
    return utf8;
}

int utf8Width(driver::FontKind kind, int scale, const std::string& utf8) {
    if (utf8.empty()) return 0;
    std::lock_guard lock(textLock());
    Font* font = fontFor(kind, 0, scale);
    return font ? widthOf(font, utf8) : 0;
}

// The text at the canvas's scale: its own font for that pixel size (sharp),
// from the cell's scaled origin.
void drawUtf8(Canvas* c, driver::FontKind kind, int x, int y, const std::string& utf8, std::uint32_t rgb) {
    std::lock_guard lock(textLock());
    Font* font = fontFor(kind, 0, (100 * c->scale120 + 60) / 120);
    if (!font) return;
    pixman_color_t color{static_cast<std::uint16_t>(((rgb >> 16) & 0xFF) * 0x101),
                         static_cast<std::uint16_t>(((rgb >> 8) & 0xFF) * 0x101),
                         static_cast<std::uint16_t>((rgb & 0xFF) * 0x101), 0xFFFF};
    pixman_image_t* source = pixman_image_create_solid_fill(&color);
    int penX = devicePixels(c->originX + x, c->scale120);
    int baseline = devicePixels(c->originY + y, c->scale120) + font->ascent;
    for (std::uint32_t cp : codePoints(utf8)) {
        const Glyph& g = glyphOf(font, FT_Get_Char_Index(font->face, cp));
        if (g.mask)
            pixman_image_composite32(PIXMAN_OP_OVER, source, g.mask, c->picture, 0, 0, 0, 0, penX + g.left,
                                     baseline - g.top, pixman_image_get_width(g.mask),
                                     pixman_image_get_height(g.mask));
        penX += g.advance;
    }
    pixman_image_unref(source);
}

}  // namespace

void closeFonts() {
    std::lock_guard lock(textLock());
    auto& fonts = fontCache();
    for (auto& entry : fonts) {
        for (auto& glyph : entry.second->glyphs)
            if (glyph.second.mask) pixman_image_unref(glyph.second.mask);
        FT_Done_Face(entry.second->face);
        delete entry.second;
    }
    fonts.clear();
}

}  // namespace wl

namespace driver::onWayland {

using namespace wl;

// Fonts need no connection here: measured the same before and after one opens.
FontMetrics fontMetrics(FontKind kind, int pointSize, const char*, int scale) {
    FontMetrics metrics{scaledBy(13, scale), scaledBy(11, scale), scaledBy(312, scale)};
    std::lock_guard lock(textLock());
    Font* font = fontFor(kind, pointSize, scale);
    if (!font) return metrics;
    metrics.height = font->ascent + font->descent;
    metrics.ascent = font->ascent;
    metrics.letterExtent = widthOf(font, letters);
    return metrics;
}

void drawString(Canvas* canvas, FontKind kind, int x, int y, const char* text, int length, std::uint32_t rgb) {
    wl::Canvas* c = own(canvas);
    if (!c || length <= 0) return;
    accessibility::textDrawn(c->surface, text, length);
    drawUtf8(c, kind, x, y, x11::ansiToUtf8(text, length), rgb);
}

int textWidth(FontKind kind, int scale, const char* text, int length) {
    return length > 0 ? utf8Width(kind, scale, x11::ansiToUtf8(text, length)) : 0;
}

int maskWidth(FontKind kind, int scale, int count) { return count > 0 ? utf8Width(kind, scale, masks(count)) : 0; }

void drawMask(Canvas* canvas, FontKind kind, int x, int y, int count, std::uint32_t rgb) {
    wl::Canvas* c = own(canvas);
    if (c && count > 0) drawUtf8(c, kind, x, y, masks(count), rgb);
}

}  // namespace driver::onWayland
