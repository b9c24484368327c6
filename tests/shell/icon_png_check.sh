#!/usr/bin/env bash
# The desktop entry's icons, as a PNG reader sees them: each decodes (CRCs,
# zlib stream and Adler-32 checked by the reader) at its size with alpha.
# Usage: icon_png_check.sh BUILD-DIR   (77: no PNG reader here)
set -u
identify=/usr/bin/identify
[ -x "$identify" ] || { echo "skipped: $identify is missing"; exit 77; }
status=0
for size in 16 32 48; do
  png=$1/icons/hicolor/${size}x${size}/apps/quendra-km.png
  got=$("$identify" -regard-warnings -format '%wx%h %[channels]' "$png" 2>&1)
  if [[ $got == "${size}x${size} srgba"* ]]; then echo "ok: $png"; else echo "FAIL: $png: $got"; status=1; fi
  # A transparent bottom-left corner: the picture keeps its shape on any background.
  corner=$("$identify" -format "%[pixel:p{0,$((size - 1))}]" "$png" 2>&1)
  [[ $corner == *"a(0,0,0,0)"* || $corner == "none" || $corner == *"rgba(0,0,0,0)"* ]] ||
    { echo "FAIL: $png corner is '$corner', not transparent"; status=1; }
done
exit $status
