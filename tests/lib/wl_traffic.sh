# The program's windows under compositors that tell a test nothing of them
# (mutter, kwin), read from the program's own Wayland traffic; sourced by
# program.sh, whose win_* helpers call these for those platforms.
#
#   _wt_start LOG        before the program starts: WT_FIFO, where its stderr is to go; what
#                        comes through, less keys and text, is LOG's "-wayland" twin (WT_LOG)
#   _wt_wait TITLE SECS  a shown top level of that title: its surface's number
#   _wt_focus ID         until it has the keyboard (5 s at most)
#   _wt_size ID size|buffer   "WxH" of its content in logical pixels, or of its last buffer
#   _wt_origin ID        "X Y", its content's corner in the layout, measured with the pointer
#   _wt_close ID         the compositor closes it (mutter: its Alt+F4; kwin: a script)
#   _wt_pointer_to X Y   the pointer there, once the program saw the move before it
#   _wt_shot ID FILE     (kwin) its picture with its frame, at the output's pixels; mutter makes
#                        none without a PipeWire for its screencast
#
# The traffic is libwayland's WAYLAND_DEBUG=1 log. A window is an xdg toplevel
# with a buffer attached to its surface (a hidden one has none); the keyboard
# and the pointer are where their last enter (and no leave since) put them,
# the pointer's place in the surface where its last enter or motion said. Key
# events and text an input method sees or sends are left out: the password is
# typed there.

WT_FIFO="" WT_LOG="" WT_PIDS=() WT_SCRIPTS=0 WT_POINT="" WT_POINTER_EVENTS=""

_wt_start() {  # LOG
  WT_LOG=${1%.log}-wayland.log
  WT_FIFO=$NETNS_TMP/wl-traffic.$RANDOM
  rm -f "$WT_FIFO"
  mkfifo -m 600 "$WT_FIFO"
  : >"$WT_LOG"
  # timeout holds the open too: a program that never starts leaves nothing waiting.
  timeout "$((CLIENT_SECONDS + 10))" sh -c 'exec grep --line-buffered -v -e "wl_keyboard@[0-9]*\.key(" \
    -e "\.set_surrounding_text(" -e "\.commit_string(" -e "\.preedit_string(" <"$1" >"$2"' sh "$WT_FIFO" "$WT_LOG" &
  WT_PIDS+=($!)
  if [ "${#WT_PIDS[@]}" = 1 ]; then netns_on_exit _wt_stop; fi
}

_wt_stop() {
  local pid
  for pid in "${WT_PIDS[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  WT_PIDS=()
}

# A compositor folds pointer moves that wait in its queue together into one:
# each goes only when the program has seen the one before (or 1 s has passed,
# for a move over none of its windows, which it does not see).
_wt_pointer_to() {  # X Y
  local i
  if [ -s "$WT_LOG" ]; then
    for ((i = 0; i < 20; i++)); do
      [ "$(_wt_pointer_events)" != "${WT_POINTER_EVENTS:-}" ] && break
      sleep 0.05
    done
    WT_POINTER_EVENTS=$(_wt_pointer_events)
  fi
  wayland_input "abs $1 $2"
  wayland_sync
}
_wt_pointer_events() { grep -c 'wl_pointer@[0-9]*\.\(enter\|motion\|leave\)(' "$WT_LOG"; }

# One line a fact: "top<TAB>ID<TAB>TITLE" for each shown top level (oldest first),
# "focus ID", "pointer ID X Y", "size ID WxH" and "buffer ID WxH".
_wt_state() {
  [ -s "$WT_LOG" ] || return 0
  awk '
    function target(iface,   n) {  # the object a line is about: its number
      if (!match($0, iface "@[0-9]+\\.")) return -1
      return substr($0, RSTART + length(iface) + 1, RLENGTH - length(iface) - 2) + 0
    }
    function num(s) { sub(/^[^@]*@/, "", s); return s + 0 }
    function args(   a) { a = $0; sub(/^[^(]*\(/, "", a); sub(/\)[^)]*$/, "", a); n = split(a, arg, /, /); return n }
    / -> xdg_wm_base@[0-9]+\.get_xdg_surface\(/ { args(); xdg[num(arg[1])] = num(arg[2]); next }
    / -> xdg_surface@[0-9]+\.get_toplevel\(/ {
      args(); t = num(arg[1]); surf[t] = xdg[target("xdg_surface")]; title[t] = ""; live[t] = ++order; next
    }
    / -> xdg_toplevel@[0-9]+\.set_title\(/ {
      t = target("xdg_toplevel"); s = $0; sub(/^[^(]*\("/, "", s); sub(/"\)[^)]*$/, "", s); title[t] = s; next
    }
    / -> xdg_toplevel@[0-9]+\.destroy\(/ { delete live[target("xdg_toplevel")]; next }
    / -> wl_shm_pool@[0-9]+\.create_buffer\(/ { args(); size[num(arg[1])] = arg[3] "x" arg[4]; next }
    / -> wl_surface@[0-9]+\.attach\(nil/ { delete buf[target("wl_surface")]; next }
    / -> wl_surface@[0-9]+\.attach\(wl_buffer@/ { args(); s = target("wl_surface"); if (num(arg[1]) in size) buf[s] = size[num(arg[1])]; next }
    / -> wl_surface@[0-9]+\.set_buffer_scale\(/ { args(); bscale[target("wl_surface")] = arg[1] + 0; next }
    / -> wp_viewporter@[0-9]+\.get_viewport\(/ { args(); vp[num(arg[1])] = num(arg[2]); next }
    / -> wp_viewport@[0-9]+\.set_destination\(/ { args(); dest[vp[target("wp_viewport")]] = arg[1] "x" arg[2]; next }
    / -> / { next }
    /wl_keyboard@[0-9]+\.enter\(/ { args(); kbd = num(arg[2]); next }
    /wl_keyboard@[0-9]+\.leave\(/ { kbd = ""; next }
    /wl_pointer@[0-9]+\.enter\(/ { args(); ptr = num(arg[2]); px = arg[3]; py = arg[4]; next }
    /wl_pointer@[0-9]+\.motion\(/ { args(); px = arg[2]; py = arg[3]; next }
    /wl_pointer@[0-9]+\.leave\(/ { ptr = ""; next }
    END {
      for (t in live) if (surf[t] in buf) shown[live[t]] = t
      for (i = 1; i <= order; i++) {
        if (!(i in shown)) continue
        t = shown[i]; s = surf[t]
        printf "top\t%d\t%s\n", s, title[t]
        print "buffer", s, buf[s]
        if (s in dest) print "size", s, dest[s]
        else { split(buf[s], wh, "x"); k = (s in bscale) ? bscale[s] : 1; print "size", s, (wh[1] / k) "x" (wh[2] / k) }
      }
      if (kbd != "") print "focus", kbd
      if (ptr != "") print "pointer", ptr, px, py
    }' "$WT_LOG"
}

_wt_wait() {  # TITLE SECS
  local i id
  for ((i = 0; i < $2 * 10; i++)); do
    id=$(_wt_state | awk -F '\t' -v t="$1" '$1 == "top" && $3 == t {id = $2} END {print id}')
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

_wt_fact() { _wt_state | grep -qx -- "$*"; }

_wt_focus() {  # ID
  local i
  for ((i = 0; i < 50; i++)); do
    _wt_fact "focus $1" && return 0
    sleep 0.1
  done
  echo "   window $1 never had the keyboard" >&2
  return 1
}

_wt_size() {  # ID size|buffer
  _wt_state | awk -v id="$1" -v what="$2" '$1 == what && $2 == id {print $3}'
}

# The pointer to X Y, until window ID saw it somewhere new: WT_POINT, "X Y" in the window.
_wt_point() {  # ID X Y
  local i got
  pointer_to "$2" "$3"
  for ((i = 0; i < 50; i++)); do
    got=$(_wt_state | awk -v id="$1" '$1 == "pointer" && $2 == id {print $3, $4}')
    [ -n "$got" ] && [ "$got" != "$WT_POINT" ] && { WT_POINT=$got; return 0; }
    sleep 0.1
  done
  echo "   the pointer never reached window $1" >&2
  return 1
}

# The pointer into the top-left corner, off any window (mutter and kwin centre
# new windows), then to the output's middle, which is on the window: its corner
# is where the pointer is less where the window saw it. Until one pixel more
# moves the window's point by one pixel: mutter scales a window in as it maps
# it, and where it is then is not where it stays. Rounded up: kwin's corner
# can fall between pixels at 150 %, and a point that many pixels into the
# window is then inside the pixel the program reports.
_wt_origin() {  # ID
  local w h i x y x1 y1 cx cy
  read -r w h < <(wayland_output_size)
  cx=$((w / 2)) cy=$((h / 2)) WT_POINT=""
  pointer_to 0 0
  for ((i = 0; i < 50; i++)); do
    _wt_state | grep -q "^pointer $1 " || break
    sleep 0.1
  done
  for ((i = 0; i < 20; i++)); do
    _wt_point "$1" "$cx" "$cy" || return 1
    read -r x y <<<"$WT_POINT"
    _wt_point "$1" $((cx + 1)) $((cy + 1)) || return 1
    read -r x1 y1 <<<"$WT_POINT"
    awk -v a="$x" -v b="$x1" -v c="$y" -v d="$y1" 'BEGIN {exit !((b - a - 1) ^ 2 + (d - c - 1) ^ 2 < 1e-4)}' && break
    sleep 0.1
  done
  awk -v x="$x" -v y="$y" -v cx="$cx" -v cy="$cy" \
    'function up(v) { return v == int(v) ? v : (v > 0 ? int(v) + 1 : int(v)) } BEGIN {print up(cx - x), up(cy - y)}'
}

_wt_close() {  # ID
  _wt_focus "$1" || return 1
  if [ "$PLATFORM" = kwin ]; then
    _wt_kwin_script 'workspace.activeClient.closeWindow();'
  else
    key_combo alt+F4
  fi
}

_wt_shot() {  # ID FILE
  local tmp
  [ "$PLATFORM" = kwin ] && [ "$1" != root ] && _wt_focus "$1" || return 0
  tmp=$WAYLAND_HOME/shot.png
  wayland_as timeout 10 /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/kwin_shot.py" "$tmp" &&
    cp "$tmp" "$2" || echo "   no picture from kwin for $2" >&2
  rm -f "$tmp"
}

# A script run once in kwin (its scripting D-Bus), as the session's user.
_wt_kwin_script() {  # JS
  local file name id
  WT_SCRIPTS=$((WT_SCRIPTS + 1))
  name=quendra-test-$WT_SCRIPTS file=$WAYLAND_HOME/$name.js
  printf '%s\n' "$1" >"$file"
  chmod 644 "$file"
  id=$(wayland_as timeout 10 dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
    org.kde.kwin.Scripting.loadScript "string:$file" "string:$name" | awk '/int32/ {print $2}')
  [ -n "$id" ] && [ "$id" -ge 0 ] || { echo "   kwin did not load $name" >&2; return 1; }
  wayland_as timeout 10 dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.start \
    >/dev/null || return 1
  wayland_as timeout 10 dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
    org.kde.kwin.Scripting.unloadScript "string:$name" >/dev/null
}
