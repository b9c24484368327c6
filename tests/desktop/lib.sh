# Shared by the desktop tests: a throwaway Xvfb, the program under test in the
# background, and bounded waits on the lines it prints. Source it, then call
# desktop_start. Everything started here ends with the script (trap).

set -u

desktop_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
    done
}

DESKTOP_PIDS=()

# Every xdotool call is bounded: a --sync that waits for a window manager
# that never answers must not hang the test.
xdotool() { timeout 20 /usr/bin/env xdotool "$@"; }

desktop_cleanup() {
    local pid
    for pid in "${DESKTOP_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${DESKTOP_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    [ -n "${DESKTOP_WORK:-}" ] && rm -rf "$DESKTOP_WORK"
}

# desktop_start NAME: Xvfb on a display it picks itself, fresh config folder, C.UTF-8.
desktop_start() {
    desktop_need Xvfb xdotool
    DESKTOP_NAME=$1
    DESKTOP_WORK=$(mktemp -d "/tmp/desktop-$1.XXXXXX")
    trap desktop_cleanup EXIT
    export XDG_CONFIG_HOME="$DESKTOP_WORK/config" LC_ALL=C.UTF-8
    mkdir -p "$XDG_CONFIG_HOME"
    DESKTOP_ARTIFACTS=${DESKTOP_ARTIFACTS:-$DESKTOP_WORK/artifacts}
    mkdir -p "$DESKTOP_ARTIFACTS"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$DESKTOP_WORK/display" \
        >"$DESKTOP_WORK/xvfb.log" 2>&1 &
    DESKTOP_PIDS+=($!)
    local i
    for i in $(seq 1 100); do
        [ -s "$DESKTOP_WORK/display" ] && break
        sleep 0.1
    done
    [ -s "$DESKTOP_WORK/display" ] || { echo "Xvfb did not start"; cat "$DESKTOP_WORK/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n1 "$DESKTOP_WORK/display")"
    unset XAUTHORITY XMODIFIERS
}

# desktop_run OUT PROGRAM ARGS...: start a program in the background, its stdout in OUT.
desktop_run() {
    local out=$1
    shift
    "$@" >"$out" 2>"$out.err" &
    DESKTOP_LAST_PID=$!
    DESKTOP_PIDS+=($DESKTOP_LAST_PID)
}

# desktop_wait_count FILE PATTERN N: until FILE has N lines matching PATTERN (10 s at most).
desktop_wait_count() {
    local i
    for i in $(seq 1 200); do
        [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
        sleep 0.05
    done
    return 1
}

# desktop_window NAME: the id of the first window whose name is exactly NAME.
desktop_window() {
    timeout 10 /usr/bin/env xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

desktop_screenshot() {
    [ -x /usr/bin/import ] || return 0
    /usr/bin/import -window root "$DESKTOP_ARTIFACTS/$1.png" 2>/dev/null || true
}

DESKTOP_FAILS=0
DESKTOP_PASSES=0

desktop_check() {  # desktop_check LABEL EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        DESKTOP_PASSES=$((DESKTOP_PASSES + 1))
    else
        DESKTOP_FAILS=$((DESKTOP_FAILS + 1))
        printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fi
}

desktop_finish() {
    echo "$DESKTOP_NAME: $DESKTOP_PASSES passed, $DESKTOP_FAILS failed"
    [ "$DESKTOP_FAILS" -eq 0 ]
}
