# Shared by the packaging tests. Source it; it needs $build (the build folder).

# build_deb DIR: makes the .deb from $build into DIR/packages (its own staging
# folder, so that two tests can package at once) and prints its path.
build_deb() {
  local dir=$1
  (cd "$dir" && cpack --config "$build/CPackConfig.cmake" -B "$dir" >/dev/null) || return 1
  local deb
  deb=$(ls "$dir"/packages/quendra-km_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] && echo "$deb"
}

# tree_paths DIR...: the lines of stdin that name a path in one of the DIRs, or a DIR itself, as
# a whole path (at the start of the line or after a blank, quote, "=", ":" and the like): "/p"
# matches "/p", "/p/x.cpp" and "at /p/x.cpp:3", never "/proc/self/exe", "/usr/p", "/p2", or
# "n*/p" (bytes that strings(1) took for text). Plain text, not a pattern.
tree_paths() {
  awk -v dirs="$(printf '%s\n' "$@")" '
    BEGIN { n = split(dirs, dir, "\n") }
    function whole(line, d,   from, at, before, after) {
      for (from = 0; (at = index(substr(line, from + 1), d)) > 0; from += at) {
        before = from + at > 1 ? substr(line, from + at - 1, 1) : ""
        after = substr(line, from + at + length(d), 1)
        if ((before == "" || index(" \t\"'\''=:([,;", before)) &&
            (after == "" || index("/ \t\"'\'':)],;", after))) return 1
      }
      return 0
    }
    { for (i = 1; i <= n; i++) if (dir[i] != "" && whole($0, dir[i])) { print; next } }'
}
