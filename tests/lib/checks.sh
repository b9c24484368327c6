# The one vocabulary of the shell tests (end-to-end scenarios, desktop, fault
# and network scripts); sourced.
#
#   check DESCRIPTION CONDITION...  counts a check; prints "ok: ..." or "FAIL: ..." and goes on
#   equals GOT WANT                 a condition: GOT is WANT (says both when not)
#   has_line FILE ERE / no_line FILE ERE   a condition on the lines of FILE
#   fail MESSAGE                    a failed check that ends the script: the tails of the run's
#                                   logs and the windows on the display go with it (exit 1)
#   skip REASON                     "skipped: REASON", exit 77 (ctest's skip)
#   need TOOL...                    skip unless each TOOL is on the PATH
#   figure TEXT                     a figure for the reader ("figure [NAME]: TEXT")
#   checks_done                     the totals, and the script's status: 0 when nothing failed
#
# When to use which:
# - check what the script is there to find out, and go on: one run then shows
#   every finding, not only the first. A table of cases is a check per row.
# - fail when the script cannot go on: a step the rest depends on did not
#   happen (no window, no login, the simulator did not start). What comes after
#   would only fail for the same reason. A fault scenario, where each step
#   starts from what the fault before left, fails at its first wrong finding.
# - skip, before the first check, when the machine lacks something the script
#   needs (root, a tool, a build); never to hide a fault.
# - A helper of tests/lib never ends the script on its own: when it cannot do
#   its step it says why on stderr, three spaces in, and returns 1, and its
#   caller chooses: `check` to count it and go on, `|| fail MESSAGE` to stop. A
#   condition is such a helper. The exceptions are the set-up helpers a script
#   starts with (program_scenario and what it calls, desktop_start): without
#   what they make there is nothing to check, so they fail or skip themselves,
#   as need and the *_require helpers skip. A wrong call (usage) exits 2.
#   A script's own functions are its steps: they may fail.
# - A script ends with checks_done.
#
# NAME, in the messages, is $scenario when the caller sets it, else the script's name.
# fail looks for the logs in $NETNS_TMP and in $ARTIFACTS (when set): *.out and *.log,
# and in $DESKTOP_WORK (tests/lib/desktop.sh): *.out, *.err and *.log.

failures=0
checks=0

_checks_name() { echo "${scenario:-$(basename "$0" .sh)}"; }

check() {  # DESCRIPTION CONDITION...
  local what=$1; shift
  checks=$((checks + 1))
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
equals() { [ "$1" = "$2" ] || { echo "   expected '$2', got '$1'" >&2; return 1; }; }  # GOT WANT
has_line() { grep -Eq -- "$2" "$1" || { echo "   no line /$2/ in $1" >&2; return 1; }; }
no_line() { ! grep -Eq -- "$2" "$1" || { echo "   unexpected line /$2/ in $1" >&2; return 1; }; }

fail() {  # MESSAGE
  local f
  echo "FAIL [$(_checks_name)]: $*" >&2
  for f in "${NETNS_TMP:-/nonexistent}"/*.out "${NETNS_TMP:-/nonexistent}"/*.log \
           "${ARTIFACTS:-/nonexistent}"/*.out "${ARTIFACTS:-/nonexistent}"/*.log \
           "${DESKTOP_WORK:-/nonexistent}"/*.out "${DESKTOP_WORK:-/nonexistent}"/*.err \
           "${DESKTOP_WORK:-/nonexistent}"/*.log; do
    [ -s "$f" ] && { echo "--- $(basename "$f"):" >&2; tail -n 30 "$f" >&2; }
  done
  [ -n "${DISPLAY:-}" ] && xwininfo -root -tree 2>/dev/null | grep -E '^ +0x' | head -n 30 | sed 's/^ */--- window: /' >&2
  exit 1
}

skip() { echo "skipped: $*" >&2; exit 77; }  # REASON

need() {  # TOOL...
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

figure() { echo "figure [$(_checks_name)]: $*"; }

checks_done() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}
