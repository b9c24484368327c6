# Wine for the Windows build's tests, sourced by bash scripts (tests/lib/program.sh, tests/wine/wine-run).
# Start reading at wine_env; a namespace test: netns_init; netns_pair ...; wine_in_namespace HOST; wine_start ...
#
#   wine_env STATE PREFIX       the environment every Wine process of ours gets: its own WINEPREFIX,
#                               no debug output, no Mono/Gecko prompts, no menu entries, and HOME and
#                               XDG_DATA_HOME inside STATE (nothing lands in the caller's home or menus)
#   wine_template STATE         a ready prefix (STATE/template), made once: wineboot, and Wine's X11
#                               driver told to manage no window (without a window manager Wine would
#                               otherwise wait 2 s at every window hide or destroy) and to activate a
#                               window when X gives it the focus (no window manager sends WM_TAKE_FOCUS)
#   wine_prefix STATE NAME      a private copy of the template (STATE/NAME); its path on stdout
#   wine_server_pid PREFIX      the pid of the wineserver serving exactly PREFIX, found by its socket
#   wine_guard PREFIX NS        refuses (status 1, a line on stderr) unless PREFIX's wineserver runs
#                               in network namespace NS: a Wine program's sockets are its server's
#   wine_in_namespace HOST      (netns.sh loaded) a prefix for HOST, its wineserver started inside
#                               HOST's namespace and checked, ended with `wineserver -k` and the
#                               prefix removed before the namespaces go; sets WINE_PREFIX
#   wine_exec HOST CMD...       (after wine_in_namespace) the guard, then CMD in the foreground
#   wine_start HOST SECS OUT CMD...   (after wine_in_namespace) the guard, then CMD (e.g. "$WINE64" X.exe)
#                               with that prefix in HOST's namespace, in the background like netns_spawn

WINE64=${WINE64:-}
if [ -z "$WINE64" ]; then
  if [ -x /usr/lib/wine/wine64 ]; then WINE64=/usr/lib/wine/wine64; else WINE64=$(command -v wine64 || true); fi
fi
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver64)}

wine_require() {  # exit 77 (a skip for ctest) without Wine
  [ -n "$WINE64" ] && [ -x "$WINE64" ] && command -v "$WINESERVER" >/dev/null 2>&1 ||
    { echo "skipped: wine64 is not installed" >&2; exit 77; }
}

wine_env() {  # STATE PREFIX
  mkdir -p "$1/home" "$1/data"
  export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
  export HOME=$1/home XDG_DATA_HOME=$1/data WINEARCH=win64
}

wine_template() {  # STATE
  local state=$1 template=$1/template
  mkdir -p "$state"
  (
    flock 9
    [ -f "$template/.quendra-ready-2" ] && exit 0
    rm -rf "$template"
    wine_env "$state" "$template"
    unset DISPLAY
    "$WINE64" wineboot -i >/dev/null 2>&1 &&
      "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 &&
      "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /d N /f >/dev/null 2>&1 &&
      "$WINESERVER" -w &&
      touch "$template/.quendra-ready-2"
  ) 9>"$state/.template-lock"
  [ -f "$template/.quendra-ready-2" ]
}

wine_prefix() {  # STATE NAME
  wine_template "$1" || return 1
  rm -rf "${1:?}/$2"
  cp -a "$1/template" "$1/$2" && echo "$1/$2"
}

# A wineserver works in its prefix's server directory, named after the prefix's
# device and inode ("server-DEV-INODE", under /tmp), and listens on "socket" there.
# The pid is the wineserver working there whose open sockets include that
# listening socket, as its own network namespace lists it.
wine_server_pid() {  # PREFIX
  local prefix=$1 name pid exe cwd inode
  [ -d "$prefix" ] || return 1
  name=server-$(stat -c '%D' "$prefix" | sed 's/^0*//')-$(printf '%x' "$(stat -c '%i' "$prefix")")
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case ${exe##*/} in wineserver*) ;; *) continue ;; esac
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || continue
    [ "${cwd##*/}" = "$name" ] && [ -S "$cwd/socket" ] || continue
    # Paths are as bound: relative to the server's directory. Other servers in
    # the same namespace list a "socket" of their own, so any one of them that
    # this server holds open counts.
    for inode in $(awk -v full="$cwd/socket" '$8 == "socket" || $8 == full { print $7 }' "/proc/$pid/net/unix" 2>/dev/null); do
      if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "socket:\[$inode\]"; then
        echo "$pid"
        return 0
      fi
    done
  done
  return 1
}

wine_guard() {  # PREFIX NS
  local pid ns
  if ! pid=$(wine_server_pid "$1"); then
    echo "wine guard: refused: no wineserver serves $1" >&2
    return 1
  fi
  ns=$(ip netns identify "$pid" 2>/dev/null)
  if [ -z "$2" ] || [ "$ns" != "$2" ]; then
    echo "wine guard: refused: the wineserver of $1 (pid $pid) runs in namespace '${ns:-none: the root namespace}', not '$2'" >&2
    return 1
  fi
  return 0
}

WINE_PREFIX=""
WINE_STATE=""
wine_in_namespace() {  # HOST
  local ns
  ns=$(netns_name "$1")
  WINE_STATE=${WINE_STATE:-$NETNS_TMP/wine}
  WINE_PREFIX=$(wine_prefix "$WINE_STATE" "$(netns_name "$1")") || { echo "wine: no prefix" >&2; return 1; }
  netns_on_exit "_wine_end '$WINE_STATE' '$WINE_PREFIX'; rm -rf '$WINE_PREFIX'"
  (wine_env "$WINE_STATE" "$WINE_PREFIX" && exec ip netns exec "$ns" "$WINESERVER" -p </dev/null >/dev/null 2>&1) || return 1
  local i
  for ((i = 0; i < 100; i++)); do  # until the server listens (10 s at most)
    wine_server_pid "$WINE_PREFIX" >/dev/null && break
    sleep 0.1
  done
  wine_guard "$WINE_PREFIX" "$ns"
}

_wine_end() {  # STATE PREFIX
  (wine_env "$1" "$2" && "$WINESERVER" -k 2>/dev/null; "$WINESERVER" -w 2>/dev/null) || true
}

wine_start() {  # HOST SECS OUT CMD...
  local host=$1 secs=$2 out=$3
  shift 3
  wine_guard "$WINE_PREFIX" "$(netns_name "$host")" || return 1
  netns_spawn "$host" "$secs" "$out" env WINEPREFIX="$WINE_PREFIX" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d" HOME="$WINE_STATE/home" \
    XDG_DATA_HOME="$WINE_STATE/data" "$@"
}

wine_exec() {  # HOST CMD...   (after wine_in_namespace) the guard, then CMD in the foreground
  local host=$1
  shift
  wine_guard "$WINE_PREFIX" "$(netns_name "$host")" || return 1
  netns_exec "$host" env WINEPREFIX="$WINE_PREFIX" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d" HOME="$WINE_STATE/home" \
    XDG_DATA_HOME="$WINE_STATE/data" "$@"
}
