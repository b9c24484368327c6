// Icons 107 (32x32 and 16x16) and 108 (16x16): a desk phone with its handset,
// wired to a keyboard. 16 colours; the same pictures feed _NET_WM_ICON and the
// PNGs that tools/icon_png writes for the desktop entry.
#include "resources/resources.h"

namespace {

// The classic 16-colour palette, 0xAARRGGBB.
constexpr std::uint32_t palette16[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// One character per pixel, one string per row from the top. A hex digit is an index into
// palette16, so 'e' is entry 14, 0xFF00FFFF; a space has no entry, and since all sixteen colours
// are opaque it alone can mark a clear pixel. The compiler rejects a 33rd row but not a row of the
// wrong length, so keep each at 32 characters.
constexpr const char* phoneKeyboard32[32] = {
    "  000000                        ",
    " 00777700 00000000000000000000  ",
    " 077777700088888888888888888800 ",
    " 007777000880000000000000000880 ",
    "  007700 0880eeeeeeeeeeeeee0880 ",
    "   0770  0880e66e666e6e66ee0880 ",
    "   0770  0880e6666666eeeeee0880 ",
    "   0770  0880eeeeeeeeeeeeee0880 ",
    "   0770  0880000000000000000880 ",
    "   0770  0888888888888888888880 ",
    "   0770  088ff8ff8ff888aaaa8880 ",
    "   0770  0888888888888888888880 ",
    "   0770  088ff8ff8ff88877778880 ",
    "   0770  0888888888888888888880 ",
    "  007700 088ff8ff8ff88899998880 ",
    " 007777000888888888888888888880 ",
    " 077777700088888888888888888800 ",
    " 00777700 00000000000000000000  ",
    "  000000            0           ",
    "                    0           ",
    " 000000000000000000000000000000 ",
    "00888888888888888888888888888800",
    "08ff8ff8ff8ff8ff8ff8ff8ff8ff8880",
    "08778778778778778778778778778880",
    "08888888888888888888888888888880",
    "088ff8ff8ff8ff8ff8ff8ff8ff8ff880",
    "08877877877877877877877877877880",
    "08888888888888888888888888888880",
    "088fff88ffffffffffffffff88fff880",
    "08877788777777777777777788777880",
    "00888888888888888888888888888800",
    " 000000000000000000000000000000 ",
};

// Drawn by hand at this size, not scaled from the larger picture, so a change to the design has to
// be made in both.
constexpr const char* phoneKeyboard16[16] = {
    "00000 000000000 ",
    "0777000888888800",
    "0070008eeeeeee80",
    " 070 08e66e6ee80",
    " 070 08888888880",
    " 070 08f8f8f8a80",
    "0070008f8f8f8980",
    "0777000888888800",
    "00000 000000000 ",
    "          0     ",
    " 00000000000000 ",
    "00ff8ff8ff8ff800",
    "0888888888888880",
    "08ff8ffffff8ff80",
    "0088888888888800",
    " 00000000000000 ",
};

// The sizes repeat the dimensions of the pixel arrays and must change with them.
constexpr IconImage largeImages[] = {
    {32, 32, phoneKeyboard32, palette16},
    {16, 16, phoneKeyboard16, palette16},
};
// Shares its rows with the second large image: an edit to them alters both icons.
constexpr IconImage smallImages[] = {
    {16, 16, phoneKeyboard16, palette16},
};

// The count is written by hand; one above the array's length would let a reader run past its end.
constexpr Icon largeIcon = {largeImages, 2};
constexpr Icon smallIcon = {smallImages, 1};

}  // namespace

// The result points to constant static data, valid for the whole run and not to be freed; an
// unknown id gives null.
const Icon* findIcon(int id) {
    switch (id) {
    case LargeIconId: return &largeIcon;
    case SmallIconId: return &smallIcon;
    default: return nullptr;
    }
}
