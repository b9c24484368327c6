# Shared by the desktop tests: a throwaway Xvfb, the program under test in the
# background, and bounded waits on the lines it prints. Source it, then call
# desktop_start. Everything started here ends with the script (trap).

set -u
. "$(dirname "${BASH_SOURCE[0]}")/../lib/xvfb.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../lib/input_method.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

desktop_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
    done
}

DESKTOP_PIDS=()

# Every X tool call is bounded: a --sync that waits for a window manager that
# never answers, or a server held by a grab, must fail the test, not hang it.
xdotool() { timeout 20 /usr/bin/env xdotool "$@"; }
xprop() { timeout 20 /usr/bin/env xprop "$@"; }
xwininfo() { timeout 20 /usr/bin/env xwininfo "$@"; }

desktop_cleanup() {
    local pid
    for pid in "${DESKTOP_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${DESKTOP_PIDS[@]}"; do xvfb_end_process "$pid"; done
    im_stop
    xvfb_stop
    [ -n "${DESKTOP_WORK:-}" ] && rm -rf "$DESKTOP_WORK"
}

# desktop_start NAME INPUT-METHOD: Xvfb on a display number of its own (tests/lib/xvfb.sh),
# fresh config folder, C.UTF-8, and the input method the test runs with (tests/lib/input_method.sh:
# local is Xlib's own; ibus and fcitx5 are servers, the test skipped when one is not installed).
desktop_start() {
    desktop_need Xvfb xdotool
    DESKTOP_NAME=$1
    DESKTOP_IM=${2:?desktop_start: name the input method}
    local status
    DESKTOP_WORK=$(mktemp -d "/tmp/desktop-$1.XXXXXX")
    trap desktop_cleanup EXIT
    export XDG_CONFIG_HOME="$DESKTOP_WORK/config" XDG_CONFIG_DIRS="$DESKTOP_WORK/presets" LC_ALL=C.UTF-8
    mkdir -p "$XDG_CONFIG_HOME"
    DESKTOP_ARTIFACTS=${DESKTOP_ARTIFACTS:-$DESKTOP_WORK/artifacts}
    mkdir -p "$DESKTOP_ARTIFACTS"
    local started=0
    xvfb_start "$DESKTOP_WORK" 1024x768 -noreset && started=1
    # Ended with the programs: one that ignores TERM still goes when its display does.
    DESKTOP_PIDS+=("$XVFB_PID")
    [ "$started" = 1 ] || exit 1
    unset XAUTHORITY
    # No screen-reader bus of the desktop the tests happen to run in (the accessibility test brings its own).
    export NO_AT_BRIDGE=1
    im_start "$DESKTOP_IM" "$DESKTOP_WORK/im" || { status=$?; echo "no input method $DESKTOP_IM"; exit "$status"; }
}

# desktop_run OUT PROGRAM ARGS...: start a program in the background, its stdout in OUT.
desktop_run() {
    local out=$1
    shift
    "$@" >"$out" 2>"$out.err" &
    DESKTOP_LAST_PID=$!
    DESKTOP_PIDS+=($DESKTOP_LAST_PID)
}

# desktop_probe OUT TITLE PROGRAM ARGS...: start a probe, wait for its READY line
# and its window TITLE, give that the focus; the window's id in WIN.
desktop_probe() {
    local out=$1 title=$2
    shift 2
    desktop_run "$out" "$@"
    desktop_wait_count "$out" '^READY' 1 || { echo "probe did not start"; cat "$out.err"; exit 1; }
    WIN=$(desktop_window "$title")
    [ -n "$WIN" ] || { echo "no window '$title'"; exit 1; }
    xdotool windowfocus --sync "$WIN"
}

# desktop_wait_exit PID SECS: until the program ends by itself (at most SECS,
# then it is ended); its exit status, 124 when it had to be ended.
desktop_wait_exit() {
    local i status=0
    for ((i = 0; i < $2 * 10; i++)); do
        kill -0 "$1" 2>/dev/null || { wait "$1" || status=$?; return "$status"; }
        sleep 0.1
    done
    xvfb_end_process "$1"
    return 124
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
    xvfb_wait_window "$1" 10
}

desktop_screenshot() {  # NAME: NAME.png, NAME-SERVER.png under an input-method server
    local suffix=""
    [ "$DESKTOP_IM" = local ] || suffix=-$DESKTOP_IM
    [ -x /usr/bin/import ] || return 0
    xvfb_shot root "$DESKTOP_ARTIFACTS/$1$suffix.png" || true
}

# The checks are tests/lib/checks.sh's, in the order the tables here read: expected, then actual.
desktop_check() { _checks_run "$1" _checks_equals "$3" "$2"; }  # LABEL EXPECTED ACTUAL

# desktop_rows ROW: table rows "actions | expected" on stdin, blank lines and '#'
# comments skipped; calls ROW ACTIONS EXPECTED (both trimmed) for each row and
# stops at the first row for which ROW fails.
desktop_rows() {
    local actions expected
    while IFS='|' read -r actions expected; do
        actions=$(echo "$actions" | sed 's/ *$//')
        expected=$(echo "$expected" | sed 's/^ *//; s/ *$//')
        [ -z "$actions" ] && continue
        case "$actions" in '#'*) continue ;; esac
        "$1" "$actions" "$expected" || break
    done
}

desktop_finish() {
    echo "$DESKTOP_NAME: $((checks - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
}
