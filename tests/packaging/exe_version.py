#!/usr/bin/env python3
# Prints what a Windows program says of its version, read from the file's
# bytes: FILEVERSION of the fixed version block (as "a,b,c,d"), the
# FileVersion and ProductVersion strings, and the manifest's assembly version.
# Usage: exe_version.py EXE   (exit 1 if a part is missing)
import re
import struct
import sys

data = open(sys.argv[1], "rb").read()

fixed = data.find(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO's signature
if fixed < 0:
    sys.exit(1)
ms, ls = struct.unpack_from("<II", data, fixed + 8)
parts = [",".join(str(n) for n in (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))]


def string_value(key):
    # A String entry: its key in UTF-16, a NUL, padding NULs, then the value.
    at = data.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        sys.exit(1)
    at += 2 * (len(key) + 1)
    while data[at:at + 2] == b"\0\0":
        at += 2
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


parts += [string_value("FileVersion"), string_value("ProductVersion")]
manifest = re.search(rb'<assemblyIdentity type="win32" name="Quendra\.KMClient" version="([0-9.]+)"', data)
if manifest is None:
    sys.exit(1)
parts.append(manifest.group(1).decode())
print(" ".join(parts))
