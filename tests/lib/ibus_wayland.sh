#!/usr/bin/env bash
# What kwin starts for ibus (--inputmethod): the daemon, on a bus address of its own
# in the session's runtime folder, then its Wayland front end on that daemon.
# The daemon refuses a uid the user database does not know, as the session's is:
# nss_wrapper gives it an entry for this uid alone.
# Its log, $XDG_RUNTIME_DIR/ibus/log, has the front end's Wayland trace: a line for
# every key the compositor hands the server.
# Its engine is ibus's own for the us layout: it hands back the keys it does not
# use and commits what dead keys compose, in the compositor's keymap.
set -u
dir=$XDG_RUNTIME_DIR/ibus
mkdir -p "$dir"
exec >>"$dir/log" 2>&1
uid=$(id -u)
printf 'quendra-test:x:%s:%s:quendra test:%s:/bin/sh\n' "$uid" "$(id -g)" "$HOME" >"$dir/passwd"
printf 'quendra-test:x:%s:\n' "$(id -g)" >"$dir/group"
export LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_PASSWD=$dir/passwd NSS_WRAPPER_GROUP=$dir/group
export IBUS_ADDRESS=unix:path=$dir/socket
ibus-daemon --panel=disable --emoji-extension=disable --config=disable --address="$IBUS_ADDRESS" &
engine=xkb:us::eng
# Setting an xkb engine also runs setxkbmap, which fails without X: the engine is read back.
for ((i = 0; i < 100; i++)); do
  ibus engine "$engine" >/dev/null 2>&1
  [ "$(ibus engine 2>/dev/null)" = "$engine" ] && break
  sleep 0.1
done
echo "ibus engine: $(ibus engine 2>&1)"
WAYLAND_DEBUG=1 exec /usr/libexec/ibus-wayland
