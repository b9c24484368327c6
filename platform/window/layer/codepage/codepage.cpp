// The code page at the X11 edge: codePageForLocale picks a single-byte
// Windows code page from the locale's language (a fixed table, 1252 for every
// other language), and the two conversions go through iconv. Bytes to UTF-8
// is a 256-entry table built once per code page, because every drawn string
// goes that way; UTF-8 to bytes converts one character at a time, so that a
// character the code page lacks becomes one '?' rather than ending the text.
#include "platform/window/layer/codepage/codepage.h"

#include <array>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace x11 {
namespace {

struct CodePageState {
    int wanted = 1252;  // loaded on first use: iconv's modules cost start-up time
    int codePage = 0;
    std::array<std::string, 256> toUtf8;  // each byte of the code page, as UTF-8
    iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);
};

std::mutex codePageLock;
CodePageState state;

std::string iconvName(int codePage) { return "CP" + std::to_string(codePage); }

void load(int codePage) {
    if (state.codePage == codePage) return;
    if (state.fromUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(state.fromUtf8);
    state.codePage = codePage;
    std::string name = iconvName(codePage);
    // No //TRANSLIT: a look-alike substitute would send the phone a different character.
    state.fromUtf8 = iconv_open(name.c_str(), "UTF-8");
    iconv_t toUtf8 = iconv_open("UTF-8", name.c_str());
    for (int b = 0; b < 256; ++b) {
        std::string& out = state.toUtf8[b];
        out.clear();
        if (b < 0x80 || toUtf8 == reinterpret_cast<iconv_t>(-1)) {
            if (b < 0x80) out.assign(1, static_cast<char>(b));
            else out = "\xEF\xBF\xBD";
            continue;
        }
        char in[1] = {static_cast<char>(b)};
        char buffer[8];
        char* inPtr = in;
        size_t inLeft = 1;
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
        if (iconv(toUtf8, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
            outPtr == buffer) {
            out = "\xEF\xBF\xBD";
        } else {
            out.assign(buffer, static_cast<size_t>(outPtr - buffer));
        }
    }
    if (toUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8);
}

int utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;  // stray byte: one '?'
}

}  // namespace

int codePageForLocale(const char* locale) {
    if (!locale) return 1252;
    char language[4] = {};
    int n = 0;
    while (n < 3 && locale[n] && locale[n] != '_' && locale[n] != '.' && locale[n] != '@') {
        language[n] = locale[n];
        ++n;
    }
    if (n < 2 || (locale[n] && locale[n] != '_' && locale[n] != '.' && locale[n] != '@')) return 1252;
    static const struct {
        const char* language;
        int codePage;
    } table[] = {
        {"cs", 1250}, {"pl", 1250}, {"hu", 1250}, {"sk", 1250}, {"sl", 1250}, {"hr", 1250}, {"ro", 1250},
        {"sq", 1250}, {"ru", 1251}, {"uk", 1251}, {"bg", 1251}, {"be", 1251}, {"sr", 1251}, {"mk", 1251},
        {"el", 1253}, {"tr", 1254}, {"he", 1255}, {"ar", 1256}, {"et", 1257}, {"lv", 1257}, {"lt", 1257},
        {"vi", 1258}, {"th", 874},
    };
    for (const auto& entry : table)
        if (std::strcmp(entry.language, language) == 0) return entry.codePage;
    return 1252;
}

void selectCodePage(int codePage) {
    std::lock_guard<std::mutex> guard(codePageLock);
    state.wanted = codePage;
}

int currentCodePage() {
    std::lock_guard<std::mutex> guard(codePageLock);
    return state.wanted;
}

std::string utf8ToAnsi(const char* utf8, int length) {
    std::lock_guard<std::mutex> guard(codePageLock);
    load(state.wanted);
    std::string out;  // at most one byte per input byte
    out.reserve(static_cast<size_t>(length > 0 ? length : 0));
    int i = 0;
    while (i < length) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        int n = utf8SequenceLength(lead);
        if (i + n > length) n = length - i;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
        } else {
            char* inPtr = const_cast<char*>(utf8 + i);
            size_t inLeft = static_cast<size_t>(n);
            char buffer[8];
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            bool ok = state.fromUtf8 != reinterpret_cast<iconv_t>(-1);
            if (ok) {
                iconv(state.fromUtf8, nullptr, nullptr, nullptr, nullptr);
                ok = iconv(state.fromUtf8, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
                     inLeft == 0;
                // Flush a converter that holds a base character back for a combining mark (1258).
                if (ok) ok = iconv(state.fromUtf8, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1);
            }
            if (ok && outPtr - buffer == 1) out += buffer[0];
            else out += '?';
        }
        i += n;
    }
    return out;
}

std::string ansiToUtf8(const char* ansi, int length) {
    std::lock_guard<std::mutex> guard(codePageLock);
    load(state.wanted);
    std::string out;
    for (int i = 0; i < length; ++i) out += state.toUtf8[static_cast<unsigned char>(ansi[i])];
    return out;
}

std::string latin1ToUtf8(const std::string& latin1) {
    std::string out;
    out.reserve(2 * latin1.size());
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace x11
