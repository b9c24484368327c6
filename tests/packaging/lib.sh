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
# a whole path: "/p" matches "/p", "/p/x.cpp" and "at /p/x.cpp:3", never "/proc/self/exe",
# "/usr/p" or "/p2". Plain text, not a pattern: a folder's name may hold any character.
tree_paths() {
  awk -v dirs="$(printf '%s\n' "$@")" '
    BEGIN { n = split(dirs, dir, "\n") }
    function whole(line, d,   at, rest, before, after) {
      rest = line
      while ((at = index(rest, d)) > 0) {
        before = at > 1 ? substr(rest, at - 1, 1) : ""
        after = substr(rest, at + length(d), 1)
        if (before !~ /[[:alnum:]._+~\/-]/ && (after == "/" || after !~ /[[:alnum:]._+~-]/)) return 1
        rest = substr(rest, at + 1)
      }
      return 0
    }
    { for (i = 1; i <= n; i++) if (dir[i] != "" && whole($0, dir[i])) { print; next } }'
}
