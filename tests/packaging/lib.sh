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
