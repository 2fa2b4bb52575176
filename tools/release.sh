#!/usr/bin/env bash
# Builds a release from the checkout's last commit and writes what users get to dist/:
#   zanebs-VERSION.tar.gz            the sources of that commit (git archive) with a VERSION file;
#                                    both builds below are made from it, so nothing outside the
#                                    commit (an untracked src/*.cpp, an edit) gets in
#   ZanEBS-VERSION-windows-x64.zip   ZanEBS.dll, README.txt, CHANGES.txt, LICENSE.txt,
#                                    THIRD-PARTY.txt (text files with CRLF line ends), for VJs
#   zanebs_VERSION_amd64.deb         ebs-render, ebs-live, ZanEBS.so, the frei0r filter
#                                    /usr/lib/frei0r-1/zanebs_alert.so and its Kdenlive panel,
#                                    the man pages, the licences, the changelog and the README
#                                    (CPack's Debian package of the Linux build)
#   SHA256SUMS                       of all of them
# VERSION is tools/version.sh's: 2.0+r224.g394e06c, the 224th commit since 2.0 (a tag v2.0.1
# gives 2.0.1), so every later commit's packages sort higher; a shallow clone is refused, and so
# is a tag that would sort below the commits before it (tools/check_version_order.sh). The
# artefacts' bytes depend only on the commit: files carry the time SOURCE_DATE_EPOCH (default:
# the commit's), stand in a fixed order and hold no owner, and the DLL's linker writes no build
# time. Files and folders get their standard modes whatever the caller's umask. Every run leaves
# dist/ holding one version's artefacts and a SHA256SUMS that matches them. It runs no tests:
# tools/test_release.sh tests what it wrote.
#
# Usage: tools/release.sh [--contact "Name <address>"] [--build-dir DIR] [--out DIR] [--zip-only]
#   --contact WHO    who users write to and the package's maintainer (default: $ZANEBS_CONTACT);
#                    the Debian package needs one, the zip leaves it out when there is none
#   --build-dir DIR  build in DIR (default build/dist)
#   --out DIR        write the artefacts to DIR (default dist)
#   --zip-only       the source archive and the zip only (a second build to compare with)
# As root it installs the Debian packages it needs; otherwise it names them and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# A folder or file the package or zip holds is as readable as Debian has it for every user.
umask 022

build=$root/build/dist
out=$root/dist
zip_only=0
contact=${ZANEBS_CONTACT:-}
usage="usage: $0 [--contact \"Name <address>\"] [--build-dir DIR] [--out DIR] [--zip-only]"
while [ $# -gt 0 ]; do
    case "$1" in
        --contact) contact=${2?--contact needs \"Name <address>\"}; shift ;;
        --build-dir) build=$(mkdir -p "${2:?--build-dir needs a folder}" && cd "$2" && pwd); shift ;;
        --out) out=$(mkdir -p "${2:?--out needs a folder}" && cd "$2" && pwd); shift ;;
        --zip-only) zip_only=1 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done
fail() { echo "release: $*" >&2; exit 1; }

if [ -n "$contact" ]; then
    [[ "$contact" =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\.[^\<\>@\ ]+\>$ ]] ||
        fail "--contact takes \"Name <address>\", not \"$contact\""
    [[ "$contact" =~ @(example\.(org|com|net)|localhost)\> ]] &&
        fail "$contact receives no mail: name an address someone reads"
elif [ "$zip_only" -eq 0 ]; then
    fail "the Debian package needs a maintainer users can write to: give" \
         "--contact \"Name <address>\" (or set ZANEBS_CONTACT); --zip-only makes the zip without one"
fi

# The version of the commit, not of the working tree: the release is built from the commit.
command -v git >/dev/null || fail "building a release needs git (apt-get install git)"
version=$(tools/version.sh) || exit 1
# A tag never sorts below the snapshots of the commits before it, which users may have.
tools/check_version_order.sh || exit 1
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    echo "warning: uncommitted changes and untracked files are left out: the release is" \
         "commit $(git rev-parse --short=7 HEAD), $version" >&2
fi

# What building the release needs, and no more: the Linux build without its tests, the
# cross-compiler and windres, zip, help2man for the man pages and dpkg-dev for the package's
# dependencies.
tools/install_deps.sh --build-only g++-mingw-w64-x86-64-posix mingw-w64-tools \
    binutils-mingw-w64-x86-64 zip help2man dpkg-dev python3

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
fi
export SOURCE_DATE_EPOCH
jobs=${JOBS:-$(nproc)}
mkdir -p "$build" "$out"

stage() { echo "== release: $*" >&2; }

name=zanebs-$version
tarball=$name.tar.gz
zip_name=ZanEBS-$version-windows-x64.zip
deb=zanebs_${version}_amd64.deb

stage "exporting commit $(git rev-parse --short=7 HEAD) to $tarball"
# git archive stamps every entry with the commit's time and writes the same bytes for the same
# commit; VERSION tells a build of the sources what it is, with no .git to ask.
# Its folders and files get 0755 and 0644 (git's default would let the group write).
mkdir -p "$build/version"
echo "$version" >"$build/version/VERSION"
git -c tar.umask=022 archive --format=tar.gz --prefix="$name/" --add-file="$build/version/VERSION" \
    -o "$build/$tarball" HEAD
# Unpacked into the same folder for every version, so that the build folders stay usable.
source=$build/source
rm -rf "$source"
mkdir -p "$source"
tar -xzf "$build/$tarball" -C "$source" --strip-components=1

# The DLL alone: no host or tests in this build.
stage "building ZanEBS.dll in $build/windows"
cmake -S "$source" -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZANEBS_BUILD_HOST=OFF "-DZANEBS_CONTACT=$contact" >/dev/null
cmake --build "$build/windows" -j "$jobs" >/dev/null
built=$(sed -n 's/^#define ZANEBS_VERSION_FULL "\(.*\)"$/\1/p' "$build/windows/generated/zanebs_version.h")
[ "$built" = "$version" ] || fail "the build says it is \"$built\", not $version"

stage "writing $zip_name"
staging=$build/zip
rm -rf "$staging"
mkdir -p "$staging"
cp "$build/windows/ZanEBS.dll" "$staging/ZanEBS.dll"
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$build/windows/README.txt" "$staging/README.txt"
crlf "$source/CHANGELOG.md" "$staging/CHANGES.txt"
crlf "$source/LICENSE" "$staging/LICENSE.txt"
crlf "$source/THIRD-PARTY.txt" "$staging/THIRD-PARTY.txt"
zip_files=(ZanEBS.dll README.txt CHANGES.txt LICENSE.txt THIRD-PARTY.txt)
chmod 644 "${zip_files[@]/#/$staging/}"
touch -d "@$SOURCE_DATE_EPOCH" "${zip_files[@]/#/$staging/}"
rm -f "$build/$zip_name"
# A zip stores local time: in UTC every machine writes the same bytes. -X leaves out the owner
# and the extra time fields, -D the folder entry.
(cd "$staging" && TZ=UTC zip -q -X -D -9 "$build/$zip_name" "${zip_files[@]}")
artefacts=("$tarball" "$zip_name")

if [ "$zip_only" -eq 0 ]; then
    # Installed under /usr: the plug-in goes to /usr/lib/<multiarch>/zanebs, where the programs
    # in /usr/bin look for it.
    stage "building ebs-render, ebs-live, ZanEBS.so and zanebs_alert.so in $build/linux"
    # Debian's hardening flags (fortified calls, stack protector, read-only relocations bound at
    # load) for programs that read files from anywhere; the release configuration's -O3 stays.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    debian_flags() { dpkg-buildflags --get "$1" | sed 's/-g -O2 //'; }
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    ldflags=$(dpkg-buildflags --get LDFLAGS)
    cmake -S "$source" -B "$build/linux" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DZANEBS_BUILD_TESTS=OFF "-DZANEBS_CONTACT=$contact" \
        "-DCMAKE_C_FLAGS=$cppflags $(debian_flags CFLAGS)" \
        "-DCMAKE_CXX_FLAGS=$cppflags $(debian_flags CXXFLAGS)" \
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" >/dev/null
    cmake --build "$build/linux" -j "$jobs" >/dev/null
    stage "packing the Debian package"
    rm -f "$build/linux"/zanebs_*.deb
    (cd "$build/linux" && cpack -G DEB >/dev/null)
    [ -f "$build/linux/$deb" ] || fail "cpack wrote no $deb"
    cp "$build/linux/$deb" "$build/$deb"
    artefacts+=("$deb")
fi

# dist/ ends up with this version's artefacts and their sums, whatever an earlier run left: a
# package of this version stays beside a new zip, any other version's go.
for file in "${artefacts[@]}"; do
    cp "$build/$file" "$out/$file.new"
    mv "$out/$file.new" "$out/$file"
done
for old in "$out"/zanebs-*.tar.gz "$out"/ZanEBS-*-windows-x64.zip "$out"/zanebs_*_amd64.deb; do
    [ -e "$old" ] || continue
    case "${old##*/}" in "$tarball" | "$zip_name" | "$deb") ;; *) rm -f "$old" ;; esac
done
listed=()
for file in "$tarball" "$zip_name" "$deb"; do
    if [ -e "$out/$file" ]; then listed+=("$file"); fi
done
(cd "$out" && sha256sum "${listed[@]}" >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
stage "done: in $out, ${listed[*]} and SHA256SUMS"
