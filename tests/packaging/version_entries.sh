#!/usr/bin/env bash
# The entries a version bump must add beside project(... VERSION): the
# changelog's newest entry and the AppStream metadata's newest release name
# the build's version.
# Usage: version_entries.sh BUILD-DIR
set -u
build=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
version=$(. "$build/version.env" && echo "$QUENDRA_VERSION")
[ -n "$version" ] || { echo "FAIL: no version in $build/version.env"; exit 1; }
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }

# The first line of a Debian changelog is its newest entry.
newest=$(sed -n '1s/^quendra-km (\([^)]*\)).*/\1/p' "$top/packaging/linux/changelog")
[ "$newest" = "$version" ] && ok "changelog's newest entry is $version" ||
  fail "changelog's newest entry is '$newest', the project's version $version"

# AppStream lists releases newest first.
release=$(grep -o '<release [^>]*version="[^"]*"' "$top/packaging/linux/org.quendra.km.metainfo.xml" | head -n1 |
  sed 's/.*version="\([^"]*\)"/\1/')
[ "$release" = "$version" ] && ok "AppStream's newest release is $version" ||
  fail "AppStream's newest release is '$release', the project's version $version"
exit $status
