#!/usr/bin/env bash
# Builds the release configurations and writes what a user installs to dist/:
#   ZanEBS-VERSION-windows-x64.zip   ZanEBS.dll, README.txt, LICENSE.txt, THIRD-PARTY.txt
#                                    (text files with CRLF line ends), for VJs on Windows
#   zanebs_VERSION_amd64.deb         ebs-render, ebs-live, ZanEBS.so, their man pages, the
#                                    licences (CPack's Debian package of the Linux build)
#   SHA256SUMS                       of both
# VERSION is the project's, with the commit of a git checkout (2.0+g394e06c). The zip's bytes
# depend only on the sources: its files carry the time SOURCE_DATE_EPOCH (default: the time of
# the checkout's commit), stand in a fixed order and hold no owner or extra time stamps, and the
# DLL's linker writes no build time. It runs no tests: tools/test_release.sh tests what it wrote.
#
# Usage: tools/release.sh [--build-dir DIR] [--out DIR] [--zip-only]
#   --build-dir DIR  build in DIR/windows and DIR/linux (default build/dist)
#   --out DIR        write the artefacts to DIR (default dist)
#   --zip-only       build and write only the zip (a second build to compare with)
# As root it installs the Debian packages it needs; otherwise it names them and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=$root/build/dist
out=$root/dist
zip_only=0
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build=$(mkdir -p "${2:?--build-dir needs a folder}" && cd "$2" && pwd); shift ;;
        --out) out=$(mkdir -p "${2:?--out needs a folder}" && cd "$2" && pwd); shift ;;
        --zip-only) zip_only=1 ;;
        *) echo "usage: $0 [--build-dir DIR] [--out DIR] [--zip-only]" >&2; exit 2 ;;
    esac
    shift
done

# The cross-compiler and windres, zip, help2man for the man pages and dpkg-shlibdeps for the
# package's dependencies.
tools/install_deps.sh g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 \
    zip help2man dpkg-dev

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    # 1980-01-01, the earliest time a zip can hold, outside a git checkout.
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH
jobs=${JOBS:-$(nproc)}
mkdir -p "$build" "$out"

stage() { echo "== release: $*" >&2; }

# The DLL alone: no host or tests in this build.
stage "building ZanEBS.dll in $build/windows"
cmake -S "$root" -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZANEBS_BUILD_HOST=OFF >/dev/null
cmake --build "$build/windows" -j "$jobs" >/dev/null
version=$(sed -n 's/^#define ZANEBS_VERSION_FULL "\(.*\)"$/\1/p' \
          "$build/windows/generated/zanebs_version.h")
[ -n "$version" ] || { echo "no version in $build/windows/generated/zanebs_version.h" >&2; exit 1; }
case "$version" in *.dirty) echo "warning: the tree has uncommitted changes ($version)" >&2 ;; esac

zip_name=ZanEBS-$version-windows-x64.zip
stage "writing $zip_name"
staging=$build/zip
rm -rf "$staging"
mkdir -p "$staging"
cp "$build/windows/ZanEBS.dll" "$staging/ZanEBS.dll"
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$build/windows/README.txt" "$staging/README.txt"
crlf "$root/LICENSE" "$staging/LICENSE.txt"
crlf "$root/THIRD-PARTY.txt" "$staging/THIRD-PARTY.txt"
zip_files=(ZanEBS.dll README.txt LICENSE.txt THIRD-PARTY.txt)
chmod 644 "${zip_files[@]/#/$staging/}"
touch -d "@$SOURCE_DATE_EPOCH" "${zip_files[@]/#/$staging/}"
rm -f "$out"/ZanEBS-*-windows-x64.zip "$out/SHA256SUMS"
# A zip stores local time: in UTC every machine writes the same bytes. -X leaves out the owner
# and the extra time fields, -D the folder entry.
(cd "$staging" && TZ=UTC zip -q -X -D -9 "$out/$zip_name" "${zip_files[@]}")

if [ "$zip_only" -eq 1 ]; then
    stage "done: $out/$zip_name"
    exit 0
fi

# Installed under /usr: the plug-in goes to /usr/lib/<multiarch>/zanebs, where the programs in
# /usr/bin look for it.
stage "building ebs-render, ebs-live and ZanEBS.so in $build/linux"
# Debian's hardening flags (fortified calls, stack protector, read-only relocations bound at
# load) for programs that read files from anywhere; the release configuration's -O3 stays.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
debian_flags() { dpkg-buildflags --get "$1" | sed 's/-g -O2 //'; }
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build/linux" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DZANEBS_BUILD_TESTS=OFF \
    "-DCMAKE_C_FLAGS=$cppflags $(debian_flags CFLAGS)" \
    "-DCMAKE_CXX_FLAGS=$cppflags $(debian_flags CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$build/linux" -j "$jobs" >/dev/null
stage "packing the Debian package"
rm -f "$build/linux"/zanebs_*.deb "$out"/zanebs_*_amd64.deb
(cd "$build/linux" && cpack -G DEB >/dev/null)
deb=$(cd "$build/linux" && ls zanebs_*_amd64.deb)
cp "$build/linux/$deb" "$out/$deb"

(cd "$out" && sha256sum "$zip_name" "$deb" >SHA256SUMS)
stage "done: $out/$zip_name, $out/$deb, $out/SHA256SUMS"
