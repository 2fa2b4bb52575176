#!/usr/bin/env bash
# tools/check_version_order.sh, and tools/release.sh through it, refuse a tag that sorts below
# the snapshots of the commits before it, for dpkg or in the Windows file version, with a
# message that says so and names a version to tag instead; later tags and snapshots pass.
# Usage: version_order_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# A repository holding the release scripts and a CMakeLists.txt of project version 2.0.
repo=$scratch/repo
mkdir -p "$repo/tools"
cp "$source_dir"/tools/{release.sh,version.sh,check_version_order.sh} "$repo/tools/"
echo "project(ZanEBS VERSION 2.0 LANGUAGES CXX)" >"$repo/CMakeLists.txt"
git -C "$repo" init -q
commit() {
    git -C "$repo" add -A
    git -C "$repo" -c user.name=test -c user.email=test@zanebs.invalid commit -q --allow-empty -m "$1"
}
check() { "$source_dir/tools/check_version_order.sh" "$repo" 2>"$scratch/err"; }
passes() {
    check || fail "$(git -C "$repo" describe --tags 2>/dev/null || echo "$1") was refused: $(cat "$scratch/err")"
}
refused() { # TAG MESSAGE_PART...
    local tag=$1
    shift
    git -C "$repo" tag "$tag"
    if check; then fail "the tag $tag after $snapshot passed"; fi
    for part in "$@"; do
        grep -qF -- "$part" "$scratch/err" || fail "the refusal of $tag does not say \"$part\": $(cat "$scratch/err")"
    done
    git -C "$repo" tag -d "$tag" >/dev/null
}

commit first
passes "the first commit"
commit second
passes "a snapshot after a snapshot"
snapshot=$("$source_dir/tools/version.sh" "$repo")
[[ "$snapshot" == 2.0+r2.g* ]] || fail "the second commit's version is $snapshot"
commit third
refused v2.0 "version 2.0 sorts below $snapshot" "apt would not upgrade" "such as 2.0.1"
refused v2.0.0 "Windows file version 2.0.0.0, not above 2.0.0.2" "such as 2.0.1"
refused v1.9 "version 1.9 sorts below $snapshot"

# The release itself stops there, before it builds or installs anything.
git -C "$repo" tag v2.0
status=0
"$repo/tools/release.sh" --zip-only >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || fail "tools/release.sh of the tag v2.0 exited $status: $(cat "$scratch/err")"
grep -qF "version 2.0 sorts below $snapshot" "$scratch/err" || fail "tools/release.sh said: $(cat "$scratch/err")"
[ ! -e "$repo/build" ] && [ ! -e "$repo/dist" ] || fail "the refused release left build/ or dist/"
git -C "$repo" tag -d v2.0 >/dev/null

git -C "$repo" tag v2.0.1
passes "the tag v2.0.1"
commit fourth
passes "a snapshot after the tag v2.0.1"
[[ "$("$source_dir/tools/version.sh" "$repo")" == 2.0.1+r1.g* ]] || fail "the commit after v2.0.1 is not 2.0.1+r1"
echo "version order: refusals and passes as expected"
