#!/usr/bin/env bash
# Refuses a commit whose version (tools/version.sh) does not sort above the version of each
# commit before it, which may have been released already: a tag v2.0 on a commit after the
# snapshots 2.0+r329.g1a2b3c4 would be a downgrade for apt (dpkg --compare-versions) and for
# Windows, whose file version 2.0.0.0 is below their 2.0.0.329. Only a tag can do that; the next
# tag above the snapshots is fine (v2.0.1 gives 2.0.1 and 2.0.1.0).
# Usage: tools/check_version_order.sh [FOLDER]   (default: this checkout; exit status 1 refused)
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
folder=${1:-$tools/..}

# major.minor.patch.commits, as cmake/Version.cmake makes the DLL's FILEVERSION.
file_version() {
    local numbers=${1%%[!0-9.]*} commits=0
    IFS=. read -r major minor patch _ <<<"$numbers"
    [[ "$1" =~ \+r([0-9]+)\. ]] && commits=${BASH_REMATCH[1]}
    echo "${major:-0}.${minor:-0}.${patch:-0}.$commits"
}
# True when the dotted numbers a sort above b.
file_version_above() {
    local -a a b
    IFS=. read -ra a <<<"$1"
    IFS=. read -ra b <<<"$2"
    for i in 0 1 2 3; do
        [ "${a[i]}" -eq "${b[i]}" ] || { [ "${a[i]}" -gt "${b[i]}" ]; return; }
    done
    return 1
}

version=$("$tools/version.sh" "$folder")
for parent in $(git -C "$folder" rev-parse HEAD^@); do
    before=$("$tools/version.sh" --commit "$parent" "$folder")
    if ! dpkg --compare-versions "$version" gt "$before"; then
        echo "release: version $version sorts below $before, the version of the commit before it" \
             "(${parent:0:7}), which may be released already: apt would not upgrade to it." \
             "Tag a version above it, such as ${before%%+*}.1" >&2
        exit 1
    fi
    if ! file_version_above "$(file_version "$version")" "$(file_version "$before")"; then
        echo "release: version $version is Windows file version $(file_version "$version")," \
             "not above $(file_version "$before") of $before, the commit before it" \
             "(${parent:0:7}): Windows would not take the DLL as newer. Tag a version whose" \
             "major.minor.patch is above ${before%%+*}, such as ${before%%+*}.1" >&2
        exit 1
    fi
done
