// quendra-icon-png SIZE OUT.png: writes the program's icon as an RGBA PNG for
// the desktop entry, from the same 16-colour pictures the window uses (16 and
// 32 as drawn, 48 from the 32 by area averaging). Stored deflate, no library.
#include "resources/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The colours run 0..255 times alpha and a runs 0..1, so a transparent pixel adds no colour to an
// average. Opaque red averaged equally with a transparent pixel gives r 127.5 and a 0.5, and
// dividing r by a restores 255.
struct Rgba {
    double r, g, b, a;  // premultiplied while averaging
};

// All zero until initCrc has run, so crc32 gives right results only after it.
std::uint32_t crcTable[256];

void initCrc() {
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Shifts out one bit per step and folds in the reflected CRC-32 polynomial when that bit
        // was 1. Entry 128 shifts down to 1 in seven steps, and the eighth makes it 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
}

std::uint32_t crc32(const unsigned char* data, std::size_t length) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) c = crcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::vector<unsigned char>& data) {
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : data) {
        // Reducing both sums at every byte keeps them inside 32 bits for input of whatever length.
        // The single byte 97 gives a = 98 and b = 98, so 0x00620062.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// The length counts the data alone, while the CRC covers the type and the data. IEND therefore has
// length 0 but still a CRC over its four letters.
void putChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<unsigned char> zlibStored(const std::vector<unsigned char>& raw) {
    std::vector<unsigned char> out{0x78, 0x01};
    std::size_t offset = 0;
    // A stored block's length field has 16 bits, hence the 65535 limit. Size 256 gives 256 rows of
    // 1025 bytes, 262400 in all: four full blocks and a last one of 260. Testing at the end writes
    // one final block even for empty input.
    do {
        const std::size_t length = raw.size() - offset > 65535 ? 65535 : raw.size() - offset;
        const bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<unsigned char>(length & 0xFF));
        out.push_back(static_cast<unsigned char>(length >> 8));
        // Deflate wants the length again with its bits inverted, low byte first: 260 is written 04
        // 01 FB FE.
        out.push_back(static_cast<unsigned char>(~length & 0xFF));
        out.push_back(static_cast<unsigned char>((~length >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    put32(out, adler32(raw));
    return out;
}

Rgba pixelOf(const IconImage& image, int x, int y) {
    const char c = image.rows[y][x];
    if (c == ' ') return {0, 0, 0, 0};
    // Each character of a row is one hexadecimal palette index, so 'a' selects entry 10.
    const int index = (c >= '0' && c <= '9') ? c - '0' : c - 'a' + 10;
    const std::uint32_t argb = image.palette[index & 15];
    const double a = ((argb >> 24) & 0xFF) / 255.0;
    return {((argb >> 16) & 0xFF) * a, ((argb >> 8) & 0xFF) * a, (argb & 0xFF) * a, a};
}

// Area-averaged resampling: each output pixel covers a square of the source.
std::vector<Rgba> resample(const IconImage& image, int size) {
    std::vector<Rgba> out(static_cast<std::size_t>(size) * size);
    // One scale, taken from the width, serves both axes, so the picture is treated as square. From
    // 32 to 48 it is 2/3: output column 1 spans 0.667 to 1.333 and takes a third each of source
    // columns 0 and 1.
    const double scale = static_cast<double>(image.width) / size;
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            Rgba sum{0, 0, 0, 0};
            const double x0 = ox * scale, x1 = (ox + 1) * scale, y0 = oy * scale, y1 = (oy + 1) * scale;
            // Starts at the source row holding the upper edge; the height test keeps a rounded y1
            // from reading past the last row.
            for (int sy = static_cast<int>(y0); sy < image.height && sy < y1; ++sy) {
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (int sx = static_cast<int>(x0); sx < image.width && sx < x1; ++sx) {
                    const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    const Rgba p = pixelOf(image, sx, sy);
                    sum.r += p.r * w;
                    sum.g += p.g * w;
                    sum.b += p.b * w;
                    sum.a += p.a * w;
                }
            }
            // The weights of one output pixel add up to this area, whether the picture shrinks or
            // grows.
            const double area = scale * scale;
            out[static_cast<std::size_t>(oy) * size + ox] = {sum.r / area, sum.g / area, sum.b / area, sum.a / area};
        }
    }
    return out;
}

unsigned char channel(double v) {
    const long rounded = std::lround(v);
    return static_cast<unsigned char>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
}

std::vector<unsigned char> encodePng(const std::vector<Rgba>& pixels, int size) {
    std::vector<unsigned char> raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < size; ++x) {
            const Rgba& p = pixels[static_cast<std::size_t>(y) * size + x];
            // Skips the division by alpha below, which would be by zero here.
            if (p.a <= 0) {
                raw.insert(raw.end(), {0, 0, 0, 0});
                continue;
            }
            // PNG stores colour not multiplied by alpha, so the premultiplication is undone.
            raw.push_back(channel(p.r / p.a));
            raw.push_back(channel(p.g / p.a));
            raw.push_back(channel(p.b / p.a));
            raw.push_back(channel(p.a * 255));
        }
    }
    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put32(header, static_cast<std::uint32_t>(size));
    put32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlibStored(raw));
    putChunk(png, "IEND", {});
    return png;
}

// The picture drawn closest to (and not smaller than) the size, else the largest.
const IconImage* sourceFor(int size) {
    const Icon* icon = findIcon(size <= 16 ? SmallIconId : LargeIconId);
    if (icon == nullptr || icon->imageCount == 0) return nullptr;
    const IconImage* best = &icon->images[0];
    for (int i = 0; i < icon->imageCount; ++i) {
        const IconImage& image = icon->images[i];
        if (image.width >= size && image.width < best->width) best = &image;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE OUT.png\n", argv[0]);
        return 2;
    }
    // Text that is no number becomes 0 here and fails the range test.
    const int size = std::atoi(argv[1]);
    if (size < 1 || size > 256) {
        std::fprintf(stderr, "%s: size must be 1..256\n", argv[0]);
        return 2;
    }
    const IconImage* image = sourceFor(size);
    if (image == nullptr) {
        std::fprintf(stderr, "%s: no icon picture\n", argv[0]);
        return 1;
    }
    // Must come before encodePng, whose chunks need the CRC table.
    initCrc();
    const std::vector<unsigned char> png = encodePng(resample(*image, size), size);
    const std::string path = argv[2];
    // The data goes to a neighbouring file first, so a failed write leaves an existing OUT.png as
    // it was.
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    // Closing is checked too, since buffered bytes may reach the disk, and fail, only then.
    if (file == nullptr || std::fwrite(png.data(), 1, png.size(), file) != png.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
