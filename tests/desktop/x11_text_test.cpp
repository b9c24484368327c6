// Code-page conversion at the X11 edge: the code page a locale selects, typed
// UTF-8 to code-page bytes (no look-alikes: '?'), and bytes back to UTF-8 for
// drawing (an unassigned byte is U+FFFD). No display needed.

#include "platform/window/layer/x11/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, LocaleLanguagePicksTheWindowsCodePage) {
    const struct {
        const char* locale;
        int codePage;
    } cases[] = {
        {"C", 1252},          {"C.UTF-8", 1252},     {"POSIX", 1252},      {"en_US.UTF-8", 1252},
        {"de_DE@euro", 1252}, {"pl_PL.UTF-8", 1250}, {"cs_CZ", 1250},      {"sq_AL.UTF-8", 1250},
        {"ru_RU.UTF-8", 1251}, {"sr_RS@latin", 1251}, {"el_GR.UTF-8", 1253}, {"tr_TR.UTF-8", 1254},
        {"he_IL.UTF-8", 1255}, {"ar_EG.UTF-8", 1256}, {"lt_LT.UTF-8", 1257}, {"vi_VN", 1258},
        {"th_TH.UTF-8", 874}, {"ja_JP.UTF-8", 1252}, {"zh_CN.GB18030", 1252}, {"", 1252},
        {"ces_CZ", 1252},     {"plx", 1252},
    };
    for (const auto& c : cases) EXPECT_EQ(x11::codePageForLocale(c.locale), c.codePage) << c.locale;
    EXPECT_EQ(x11::codePageForLocale(nullptr), 1252);
}

struct Conversion {
    int codePage;
    const char* utf8;
    const char* ansi;
};

TEST(CodePage, TypedTextBecomesCodePageBytesPerCharacter) {
    const Conversion cases[] = {
        {1252, "caf\xC3\xA9", "caf\xE9"},
        {1252, "\xE2\x82\xAC", "\x80"},                 // euro sign: 0x80, not Latin-1
        {1252, "\xE2\x80\xB2", "?"},                    // prime: no best-fit apostrophe
        {1252, "\xC5\x82", "?"},                        // l with stroke is not in 1252
        {1252, "a\xF0\x9F\x98\x80" "b", "a?b"},         // outside the BMP: one '?'
        {1252, "\xFF" "a", "?a"},                       // a stray byte
        {1250, "\xC5\x82\xC3\xB3" "d\xC5\xBA", "\xB3\xF3" "d\x9F"},
        {1251, "\xD1\x8F", "\xFF"},
        {1253, "\xCE\xB1", "\xE1"},
        {874, "\xE0\xB8\x81", "\xA1"},
    };
    for (const Conversion& c : cases) {
        x11::selectCodePage(c.codePage);
        EXPECT_EQ(x11::utf8ToAnsi(c.utf8, static_cast<int>(std::string(c.utf8).size())), c.ansi)
            << c.codePage << " " << c.utf8;
    }
    x11::selectCodePage(1252);
}

TEST(CodePage, DrawnBytesBecomeUtf8AndUnassignedOnesReplacementCharacters) {
    x11::selectCodePage(1252);
    EXPECT_EQ(x11::ansiToUtf8("caf\xE9 \x80", 6), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(x11::ansiToUtf8("\x81\x8D\x8F\x90\x9D", 5),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(x11::ansiToUtf8("a\0b", 3), std::string("a\0b", 3));
    x11::selectCodePage(1251);
    EXPECT_EQ(x11::ansiToUtf8("\xFF", 1), "\xD1\x8F");
    x11::selectCodePage(1252);
}

}  // namespace
