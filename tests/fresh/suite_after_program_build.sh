#!/usr/bin/env bash
# The README's commands one after the other in one tree: the program alone built in build/ (the
# source install block's configure, as tools/demo's), then tests/run's normal build, the preset
# `default` in that same folder. The preset must bring the tests and benchmarks back, and a ctest
# run that finds no test must fail instead of passing with nothing run. On a copy of the
# project's tracked files; two configures, seconds.
# Usage: suite_after_program_build.sh SOURCE-DIR
set -u
source "$(dirname "$0")/../lib/checks.sh"
top=$(cd "$1" && pwd)
need git cmake ctest tar
git -C "$top" rev-parse --git-dir >/dev/null 2>&1 || skip "$top is not a git checkout"
tree=$(mktemp -d "${TMPDIR:-/tmp}/quendra-presets.XXXXXX")
trap 'rm -rf -- "$tree"' EXIT
git -C "$top" ls-files -z | tar -C "$top" --null -T - -cf - 2>/dev/null | tar -C "$tree" -xf - ||
  fail "could not copy the project's files"

cd "$tree" || fail "no copy"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUENDRA_TESTS=OFF -DQUENDRA_BENCH=OFF >configure-program.log 2>&1 ||
  fail "the program's configure failed: $(tail -n 5 configure-program.log)"
cmake --preset default >configure-preset.log 2>&1 || fail "cmake --preset default failed: $(tail -n 5 configure-preset.log)"
option() { sed -n "s/^$1:BOOL=//p" build/CMakeCache.txt; }
check "the preset turns the tests back on" equals "$(option QUENDRA_TESTS)" ON
check "the preset turns the benchmarks back on" equals "$(option QUENDRA_BENCH)" ON
listed=$(ctest --preset default -N 2>&1 | sed -n 's/^Total Tests: //p')
check "ctest --preset default lists the suite (${listed:-no} tests)" test "${listed:-0}" -gt 0
ctest --preset default -R '^no-such-test$' >no-tests.log 2>&1
rc=$?
check "a ctest run that finds no test fails (exit $rc)" test "$rc" -ne 0
checks_done
