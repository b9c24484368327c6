// Code-page conversion at the X11 edge: the code page a locale selects, typed
// UTF-8 to code-page bytes (no look-alikes: '?'), and bytes back to UTF-8 for
// drawing (an unassigned byte is U+FFFD). No display needed. The program's
// allocator here looks through every buffer freed while a test watches.

#include "platform/window/layer/codepage/codepage.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Every buffer freed while `watched` is set is looked through for it.
const std::string* watched = nullptr;
bool watchedFreed = false;

void lookThrough(void* block, std::size_t size) {
    if (watched && block && memmem(block, size, watched->data(), watched->size())) watchedFreed = true;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    lookThrough(block, block ? malloc_usable_size(block) : 0);
    std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
    lookThrough(block, size);
    std::free(block);
}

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

// Typed and pasted text may be a password (a long one from a password
// manager): converting it frees no outgrown buffer with the text in it.
TEST(CodePage, TypedAndPastedTextLeavesNoCopyInFreedBuffers) {
    x11::selectCodePage(1252);
    const std::string ansi = "Qk7Vz3Rw9Tn5 caf\xE9 a long pasted passphrase of many words";
    const std::string utf8 = "Qk7Vz3Rw9Tn5 caf\xC3\xA9 a long pasted passphrase of many words";
    const struct {
        const char* name;
        std::string (*convert)(const std::string&);
        const std::string& in;
        const std::string& out;
    } cases[] = {
        {"utf8ToAnsi", [](const std::string& s) { return x11::utf8ToAnsi(s.data(), static_cast<int>(s.size())); },
         utf8, ansi},
        {"latin1ToUtf8", x11::latin1ToUtf8, ansi, utf8},
    };
    for (const auto& c : cases) {
        // Longer than a string keeps inside itself: only a heap buffer holds it.
        const std::string head = c.out.substr(0, 16);
        watchedFreed = false;
        watched = &head;
        std::string converted = c.convert(c.in);
        watched = nullptr;
        EXPECT_EQ(converted, c.out) << c.name;
        EXPECT_FALSE(watchedFreed) << c.name << " freed a buffer holding the text";
    }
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
