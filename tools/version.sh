#!/usr/bin/env bash
# Prints the version of the sources in FOLDER (default: this checkout), in a form that sorts
# higher for every later commit, for dpkg as for people:
#   2.0.1               on the tag v2.0.1 (or 2.0.1)
#   2.0.1+r12.g394e06c  12 commits after that tag, at commit 394e06c
#   2.0+r224.g394e06c   before the first tag: project(ZanEBS VERSION 2.0) and every commit
# With --dirty, ".dirty" is added when tracked files have uncommitted changes or files git does
# not ignore are untracked (a new src/*.cpp is built in). Outside git it prints the VERSION file
# that tools/release.sh writes into its source archive. A shallow clone has not got the commits
# to count, so it is refused. With --commit REV, the version of that commit of the checkout
# (the project's version read from that commit's CMakeLists.txt).
# Usage: tools/version.sh [--dirty] [--commit REV] [FOLDER]
set -euo pipefail

dirty=0
rev=HEAD
while [ $# -gt 0 ]; do
    case "$1" in
        --dirty) dirty=1 ;;
        --commit) rev=${2:?--commit needs a revision}; shift ;;
        *) break ;;
    esac
    shift
done
folder=${1:-$(dirname "$0")/..}
cd "$folder"

if ! git rev-parse --git-dir >/dev/null 2>&1 || [ "$(git rev-parse --show-toplevel)" != "$(pwd -P)" ]; then
    if [ -f VERSION ]; then
        cat VERSION
        exit 0
    fi
    echo "$(pwd): neither a git checkout nor a source archive with a VERSION file" >&2
    exit 1
fi
if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    echo "$(pwd) is a shallow clone: it cannot count the commits since the last tag, so it has" \
         "no version. Fetch the whole history first (git fetch --unshallow)." >&2
    exit 3
fi

commit=$(git rev-parse --short=7 "$rev")
if tag=$(git describe --tags --abbrev=0 --match 'v[0-9]*' --match '[0-9]*' "$rev" 2>/dev/null); then
    base=${tag#v}
    count=$(git rev-list --count "$tag..$rev")
else
    if [ "$rev" = HEAD ]; then lists=$(cat CMakeLists.txt); else lists=$(git show "$rev:CMakeLists.txt"); fi
    base=$(sed -n 's/^project(ZanEBS VERSION \([0-9.]*\).*/\1/p' <<<"$lists")
    [ -n "$base" ] || { echo "no project(ZanEBS VERSION ...) in $rev:CMakeLists.txt" >&2; exit 1; }
    count=$(git rev-list --count "$rev")
fi
version=$base
[ "$count" -eq 0 ] || version=$base+r$count.g$commit
if [ "$dirty" -eq 1 ] && [ "$rev" = HEAD ] && [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    version=$version.dirty
fi
echo "$version"
