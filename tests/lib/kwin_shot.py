"""kwin's picture of its active window, frame included, at the output's own
pixels, as a PNG: kwin_shot.py FILE. Runs as the session's user on its bus;
kwin answers a client of any name when started with
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 (tests/lib/wayland.sh)."""
import os
import struct
import sys
import zlib

import dbus


def png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def main():
    shots = dbus.Interface(dbus.SessionBus().get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                           "org.kde.KWin.ScreenShot2")
    read_end, write_end = os.pipe()
    options = {"include-decoration": True, "include-shadow": False, "native-resolution": True}
    result = shots.CaptureActiveWindow(options, dbus.types.UnixFd(write_end), timeout=10)
    os.close(write_end)
    data = b""
    with os.fdopen(read_end, "rb") as pipe:
        while True:
            part = pipe.read(1 << 16)
            if not part:
                break
            data += part
    width, height, stride = int(result["width"]), int(result["height"]), int(result["stride"])
    if int(result["format"]) not in (4, 5, 6):  # QImage's RGB32, ARGB32 and its premultiplied form
        sys.exit("kwin sent a picture of format %d" % int(result["format"]))
    if len(data) < stride * height:
        sys.exit("kwin sent %d bytes for %dx%d" % (len(data), width, height))
    # QImage's 32-bit formats are 0xAARRGGBB words: B G R A in memory.
    rows = []
    for y in range(height):
        line = data[y * stride:y * stride + width * 4]
        rgba = bytearray(len(line))
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = line[2::4], line[1::4], line[0::4], line[3::4]
        rows.append(bytes(rgba))
    png(sys.argv[1], width, height, rows)


main()
