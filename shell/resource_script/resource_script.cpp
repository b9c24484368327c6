// quendra-resource-script OUT-DIR: writes the Windows program's resource
// script (quendra-km.rc) with its icon files and manifest, from the same
// tables the program uses (resources/): dialog templates 102 and 130, strings
// 103 and 109, icons 107 and 108, accelerator table 109, and the version.
// Built and run on the build machine (not cross-built), before windres.
#include "resources/resources.h"
#include "resources/version.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// A resource-script string literal: '"' doubled, '\' and control bytes escaped.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') out += "\"\"";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

void putLe(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

int paletteIndex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One icon image as an ICO entry: a 4-bit DIB (bottom-up), 16-colour palette,
// colour bits and the transparency mask, rows padded to 32 bits.
std::vector<unsigned char> iconImageData(const IconImage& image) {
    std::vector<unsigned char> out;
    const int w = image.width, h = image.height;
    const int colourStride = (w * 4 + 31) / 32 * 4, maskStride = (w + 31) / 32 * 4;
    putLe(out, 40, 4);
    putLe(out, static_cast<std::uint32_t>(w), 4);
    putLe(out, static_cast<std::uint32_t>(h * 2), 4);  // colour and mask
    putLe(out, 1, 2);
    putLe(out, 4, 2);
    putLe(out, 0, 4);
    putLe(out, static_cast<std::uint32_t>((colourStride + maskStride) * h), 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, 16, 4);
    putLe(out, 0, 4);
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t argb = image.palette[i];
        out.push_back(static_cast<unsigned char>(argb));        // blue
        out.push_back(static_cast<unsigned char>(argb >> 8));   // green
        out.push_back(static_cast<unsigned char>(argb >> 16));  // red
        out.push_back(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(colourStride), 0);
        for (int x = 0; x < w; ++x) {
            const int index = paletteIndex(image.rows[y][x]);
            const unsigned char nibble = static_cast<unsigned char>(index < 0 ? 0 : index);
            row[static_cast<std::size_t>(x / 2)] |= static_cast<unsigned char>(x % 2 == 0 ? nibble << 4 : nibble);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(maskStride), 0);
        for (int x = 0; x < w; ++x)
            if (paletteIndex(image.rows[y][x]) < 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<unsigned char> iconFile(const Icon& icon) {
    std::vector<std::vector<unsigned char>> images;
    for (int i = 0; i < icon.imageCount; ++i) images.push_back(iconImageData(icon.images[i]));
    std::vector<unsigned char> out;
    putLe(out, 0, 2);
    putLe(out, 1, 2);  // icon
    putLe(out, static_cast<std::uint32_t>(images.size()), 2);
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (int i = 0; i < icon.imageCount; ++i) {
        out.push_back(static_cast<unsigned char>(icon.images[i].width));
        out.push_back(static_cast<unsigned char>(icon.images[i].height));
        out.push_back(16);  // colours
        out.push_back(0);
        putLe(out, 1, 2);  // planes
        putLe(out, 4, 2);  // bits per pixel
        putLe(out, static_cast<std::uint32_t>(images[static_cast<std::size_t>(i)].size()), 4);
        putLe(out, offset, 4);
        offset += static_cast<std::uint32_t>(images[static_cast<std::size_t>(i)].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

bool writeFile(const std::string& path, const void* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The project's version as Windows's four numbers, "2,7,0,0" or "2.7.0.0" for 2.07.
std::string windowsVersion(const char* separator) {
    const std::string s = separator;
    return std::to_string(VersionMajor) + s + std::to_string(VersionMinor) + s + "0" + s + "0";
}

// Themed common controls (version 6), so the dialogs look like those of
// today's programs; per-monitor (v2) DPI awareness, so they are drawn sharp
// at any scale and follow a move to another monitor (the main window opts
// out at its creation); asInvoker, so nothing asks for elevation.
std::string manifest() {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Quendra.KMClient" version=")" +
           windowsVersion(".") + R"(" processorArchitecture="amd64"/>
  <description>Quendra K&amp;M Client</description>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>
    </windowsSettings>
  </application>
</assembly>
)";
}

void dialog(std::string& rc, int id) {
    const DialogTemplate* t = findDialogTemplate(id);
    rc += std::to_string(id) + " DIALOGEX " + std::to_string(t->x) + ", " + std::to_string(t->y) + ", " +
          std::to_string(t->cx) + ", " + std::to_string(t->cy) + "\n";
    rc += "STYLE " + hex(t->style) + "\nCAPTION " + quoted(t->caption) + "\n";
    if ((t->style & DS_SETFONT) != 0) rc += "FONT " + std::to_string(t->pointSize) + ", " + quoted(t->faceName) + "\n";
    rc += "BEGIN\n";
    for (int i = 0; i < t->itemCount; ++i) {
        const DialogItemTemplate& item = t->items[i];
        rc += "  CONTROL " + quoted(item.text) + ", " + std::to_string(item.id) + ", " + quoted(item.className) + ", " +
              hex(item.style | WS_CHILD) + ", " + std::to_string(item.x) + ", " + std::to_string(item.y) + ", " +
              std::to_string(item.cx) + ", " + std::to_string(item.cy) + "\n";
    }
    rc += "END\n\n";
}

std::string accelerators() {
    int count = 0;
    const Accelerator* table = findAcceleratorTable(AcceleratorTableId, &count);
    std::string rc = std::to_string(AcceleratorTableId) + " ACCELERATORS\nBEGIN\n";
    for (int i = 0; i < count; ++i) {
        const Accelerator& a = table[i];
        std::string key = (a.flags & FVIRTKEY) != 0 ? std::to_string(a.key) : quoted(std::string(1, static_cast<char>(a.key)).c_str());
        rc += "  " + key + ", " + std::to_string(a.command) + ((a.flags & FVIRTKEY) != 0 ? ", VIRTKEY" : ", ASCII");
        if ((a.flags & FALT) != 0) rc += ", ALT";
        if ((a.flags & FSHIFT) != 0) rc += ", SHIFT";
        if ((a.flags & FCONTROL) != 0) rc += ", CONTROL";
        rc += "\n";
    }
    return rc + "END\n\n";
}

std::string versionInfo() {
    char title[256];
    loadString(TitleStringId, title, sizeof title);
    const std::string q = quoted(title), v = quoted(VersionText);
    return "1 VERSIONINFO\n"
           "FILEVERSION " + windowsVersion(",") + "\nPRODUCTVERSION " + windowsVersion(",") +
           "\nFILEFLAGSMASK 0x3F\nFILEFLAGS 0\n"
           "FILEOS 0x40004\nFILETYPE 1\nFILESUBTYPE 0\n"
           "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904B0\"\n    BEGIN\n"
           "      VALUE \"CompanyName\", \"Quendra\"\n"
           "      VALUE \"FileDescription\", " + q + "\n"
           "      VALUE \"FileVersion\", " + v + "\n"
           "      VALUE \"InternalName\", \"quendra-km\"\n"
           "      VALUE \"OriginalFilename\", \"quendra-km.exe\"\n"
           "      VALUE \"ProductName\", " + q + "\n"
           "      VALUE \"ProductVersion\", " + v + "\n"
           "    END\n  END\n"
           "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\nEND\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quendra-resource-script OUT-DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string rc = "// Written by quendra-resource-script from resources/; do not edit.\n\n";
    // The lowest icon id is the program file's own icon.
    for (int id : {LargeIconId, SmallIconId}) {
        const std::vector<unsigned char> ico = iconFile(*findIcon(id));
        const std::string file = dir + "/icon" + std::to_string(id) + ".ico";
        if (!writeFile(file, ico.data(), ico.size())) return 1;
        rc += std::to_string(id) + " ICON " + quoted(file.c_str()) + "\n";
    }
    const std::string manifestFile = dir + "/quendra-km.manifest", manifestText = manifest();
    if (!writeFile(manifestFile, manifestText.data(), manifestText.size())) return 1;
    rc += "1 24 " + quoted(manifestFile.c_str()) + "\n\n";  // RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID

    rc += "STRINGTABLE\nBEGIN\n";
    for (int id : {TitleStringId, ClassNameStringId}) {
        char text[256];
        loadString(id, text, sizeof text);
        rc += "  " + std::to_string(id) + ", " + quoted(text) + "\n";
    }
    rc += "END\n\n";
    rc += accelerators();
    dialog(rc, ConfigDialogId);
    dialog(rc, PasswordDialogId);
    rc += versionInfo();
    return writeFile(dir + "/quendra-km.rc", rc.data(), rc.size()) ? 0 : 1;
}
