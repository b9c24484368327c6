# The one folder for the lock and claim files of root tests, sourced:
#   quendra_run_dir     prints it, made when missing: /run/quendra-tests for root (anyone else:
#                       quendra-tests under their own $XDG_RUNTIME_DIR, else quendra-tests-UID in
#                       /tmp); fails unless it is a folder, not a symlink, owned by the caller with
#                       mode 0700, so that no other user can put a name there that a test would open.
quendra_run_dir() {
  local dir uid
  uid=$(id -u)
  if [ "$uid" -eq 0 ]; then
    dir=/run/quendra-tests
  elif [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    dir=$XDG_RUNTIME_DIR/quendra-tests
  else
    dir=${TMPDIR:-/tmp}/quendra-tests-$uid
  fi
  # mkdir makes no folder through a symlink; what is there already is checked as it is, unfollowed.
  mkdir -m 0700 -- "$dir" 2>/dev/null || true
  if [ -L "$dir" ] || [ ! -d "$dir" ] || [ "$(stat -c '%u %a' -- "$dir")" != "$uid 700" ]; then
    echo "quendra_run_dir: $dir is not a folder of uid $uid with mode 0700" >&2
    return 1
  fi
  echo "$dir"
}
