# The one vocabulary of the whole-program, fault and network scripts; sourced.
#
#   check DESCRIPTION CONDITION...  counts a check; prints "ok: ..." or "FAIL: ..." and goes on
#   equals GOT WANT                 a condition: GOT is WANT (says both when not)
#   has_line FILE ERE / no_line FILE ERE   a condition on the lines of FILE
#   fail MESSAGE                    a failed check that ends the script: the tails of the run's
#                                   logs and the windows on the display go with it (exit 1)
#   figure TEXT                     a figure for the reader ("figure [NAME]: TEXT")
#   checks_done                     the totals, and the script's status: 0 when nothing failed
#
# NAME, in the messages, is $scenario when the caller sets it, else the script's name.
# fail looks for the logs in $NETNS_TMP and in $ARTIFACTS (when set): *.out and *.log.

failures=0
checks=0

_checks_name() { echo "${scenario:-$(basename "$0" .sh)}"; }

# The underscored names are what other helpers (tests/desktop/lib.sh) call:
# a script may give check or equals a meaning of its own.
_checks_run() {  # DESCRIPTION CONDITION...
  local what=$1; shift
  checks=$((checks + 1))
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
_checks_equals() { [ "$1" = "$2" ] || { echo "   expected '$2', got '$1'" >&2; return 1; }; }
check() { _checks_run "$@"; }  # DESCRIPTION CONDITION...
equals() { _checks_equals "$@"; }
has_line() { grep -Eq -- "$2" "$1" || { echo "   no line /$2/ in $1" >&2; return 1; }; }
no_line() { ! grep -Eq -- "$2" "$1" || { echo "   unexpected line /$2/ in $1" >&2; return 1; }; }

fail() {  # MESSAGE
  local f
  echo "FAIL [$(_checks_name)]: $*" >&2
  for f in "${NETNS_TMP:-/nonexistent}"/*.out "${NETNS_TMP:-/nonexistent}"/*.log \
           "${ARTIFACTS:-/nonexistent}"/*.out "${ARTIFACTS:-/nonexistent}"/*.log; do
    [ -s "$f" ] && { echo "--- $(basename "$f"):" >&2; tail -n 30 "$f" >&2; }
  done
  [ -n "${DISPLAY:-}" ] && xwininfo -root -tree 2>/dev/null | grep -E '^ +0x' | head -n 30 | sed 's/^ */--- window: /' >&2
  exit 1
}

figure() { echo "figure [$(_checks_name)]: $*"; }

checks_done() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}
