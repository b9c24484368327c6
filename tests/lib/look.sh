# The look tests' shared parts, sourced: the pinned font and the metric by
# which a picture of a window matches its reference (tests/desktop/look/).
#
#   look_fonts DIR            writes DIR/fonts.conf (cache in DIR/fontcache) and exports
#                             FONTCONFIG_FILE: DejaVu Sans only, rendered one way
#   look_title WINDOW         the title of look_probe's window (config, password, box, main);
#                             the box's is QUENDRA_TITLE (the build's version.env)
#   look_settled FILE TAKE...  TAKE FILE (a shot) until two in a row are alike, 30 tries
#   look_compare FILE REFERENCE [DIFFERENCES]
#                             status 0 when they match; otherwise prints why (and writes
#                             a picture of the differences where asked)
#
# The metric: two pictures match when they have the same size and at most
# 0.1 % of their pixels (never fewer than 20) differ by more than 10 % in a
# channel. With the font pinned and the same server, depth and program, a
# repeat of a picture is identical; the fuzz and the allowance leave room for
# a FreeType release that shades a glyph's edge a little differently. A
# change of one control's painting is well above it: without the focus ring
# round the checked radio's label, 380 pixels of the configuration dialog
# differ at 96 dpi (0.55 %, 69 allowed) and 540 at 144 dpi (134 allowed).

look_fonts() {  # DIR
  mkdir -p "$1/fontcache"
  cat >"$1/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$1/fontcache</cachedir>
  <match target="pattern">
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
CONF
  export FONTCONFIG_FILE=$1/fonts.conf
}

look_title() {  # WINDOW
  case $1 in
  config) echo "IP Phone Configuration" ;;
  password) echo "IP Phone Password Entry" ;;
  box) echo "$QUENDRA_TITLE" ;;
  main) echo "Look Probe" ;;
  esac
}

look_settled() {  # FILE TAKE...
  local file=$1 previous i
  shift
  previous=$(dirname "$file")/.previous.png
  rm -f "$previous"
  for ((i = 0; i < 30; i++)); do
    sleep 0.15
    "$@" "$file" || continue
    if [ -f "$previous" ] && [ "$(compare -metric AE "$file" "$previous" null: 2>&1)" = 0 ]; then break; fi
    cp "$file" "$previous"
  done
  rm -f "$previous"
}

look_compare() {  # FILE REFERENCE [DIFFERENCES]
  local file=$1 reference=$2 size expected differing allowed width height
  [ -f "$reference" ] || { echo "no reference $(basename "$reference")"; return 1; }
  size=$(identify -format '%w %h' "$file")
  expected=$(identify -format '%w %h' "$reference")
  [ "$size" = "$expected" ] || { echo "$(basename "$file" .png): size $size, reference $expected"; return 1; }
  differing=$(compare -metric AE -fuzz 10% "$file" "$reference" null: 2>&1 || true)
  read -r width height <<<"$size"
  allowed=$((width * height / 1000))
  [ "$allowed" -ge 20 ] || allowed=20
  if [ "${differing%%.*}" -le "$allowed" ] 2>/dev/null; then return 0; fi
  [ -z "${3:-}" ] || compare -fuzz 10% "$file" "$reference" "$3" 2>/dev/null || true
  echo "$(basename "$file" .png): $differing pixels differ (at most $allowed)"
  return 1
}
