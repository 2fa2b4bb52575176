#!/usr/bin/env bash
# Builds the Windows x86-64 plug-in (build/windows/ZanEBS.dll) with mingw-w64 and tests it:
#   1. the DLL's export table holds exactly plugMain and SetLogCallback, undecorated, and it
#      imports only system DLLs (no libstdc++, libgcc or winpthread DLL); its version resource
#      names the product, the project's version, the copyright and the licence;
#   2. the Linux build writes what it answers and draws (write_linux_reference);
#   3. windows_tests.exe loads the DLL under Wine on a WGL context (Mesa through Xvfb), checks
#      the plug-in face and the host contract and compares its frames with the Linux ones.
#
# Usage: tools/test_windows.sh [--no-install] [--linux-build DIR] [--dll FILE [--dll-build DIR]]
#   --no-install      install nothing; exit 77 (a skip for CTest) when a tool is missing
#   --dll FILE        test that DLL (a released one, say) instead of build/windows/ZanEBS.dll
#   --dll-build DIR   the Windows build folder that made it, whose version the resource must
#                     show (default build/windows, this tree's)
#   --linux-build DIR take write_linux_reference and ZanEBS.so from that configured Linux build
#                     folder (brought up to date first) instead of build/winlinux
# As root it installs the Debian packages it needs unless --no-install is given.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

install=1
linux_build=""
given_dll=""
dll_build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-install) install=0 ;;
        --linux-build) linux_build=$(cd "${2:?--linux-build needs a folder}" && pwd); shift ;;
        --dll) given_dll=$(realpath "${2:?--dll needs a file}"); shift ;;
        --dll-build) dll_build=$(cd "${2:?--dll-build needs a folder}" && pwd); shift ;;
        *) echo "usage: $0 [--no-install] [--linux-build DIR] [--dll FILE [--dll-build DIR]]" >&2
           exit 2 ;;
    esac
    shift
done

started=$SECONDS
stage() { echo "== windows: $* ($((SECONDS - started)) s)" >&2; }

# The tools, and the package each comes from.
packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth
          googletest dpkg-dev cmake libgl1 libgl1-mesa-dri icoutils)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$install" -eq 0 ]; then
        echo "SKIP: the Windows build under Wine needs: apt-get install ${missing[*]}" >&2
        exit 77
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "The Windows build under Wine needs packages. Run as root:" >&2
        echo "  apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    stage "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
objdump=x86_64-w64-mingw32-objdump
for tool in "$wine" "$wineserver"; do
    [ -x "$tool" ] || { echo "SKIP: no $tool (package wine64)" >&2; exit 77; }
done

win_build=$root/build/windows
mkdir -p "$win_build"
# One run at a time per tree: CTest runs this from each Linux build, and test.sh once more.
exec 9>"$win_build/.test_windows.lock"
flock 9

jobs=$(nproc)
stage "configure and build ZanEBS.dll and windows_tests.exe"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null
dll=${given_dll:-$win_build/ZanEBS.dll}
tests_exe=$win_build/tests/windows/windows_tests.exe

stage "checking the DLL's exports and imports"
dump=$("$objdump" -p "$dll")
failed=0
if ! grep -q "file format pei-x86-64" <<<"$dump"; then
    echo "FAIL: $dll is not a PE32+ x86-64 image" >&2
    failed=1
fi
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
          sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
if [ "$exports" != "SetLogCallback plugMain " ]; then
    echo "FAIL: the export table must hold exactly plugMain and SetLogCallback; it holds: $exports" >&2
    failed=1
fi
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
for name in $imports; do
    case "$name" in
        kernel32.dll | user32.dll | gdi32.dll | opengl32.dll | msvcrt.dll | ucrtbase.dll) ;;
        api-ms-win-crt-*.dll) ;;
        *) echo "FAIL: ZanEBS.dll needs $name, which a Windows machine does not have" >&2
           failed=1 ;;
    esac
done
echo "ZanEBS.dll: exports ${exports}; imports $(echo $imports)" >&2

# What Explorer's Details tab shows, against the version this tree builds.
stage "checking the DLL's version resource"
version_header=${dll_build:-$win_build}/generated/zanebs_version.h
version_of() { sed -n "s/^#define $1 \"*\([^\"]*\)\"*\$/\1/p" "$version_header"; }
full=$(version_of ZANEBS_VERSION_FULL)
quad=$(version_of ZANEBS_FILE_VERSION)
if ! resource=$(tools/version_resource.pl "$dll"); then
    echo "FAIL: no version resource in $dll" >&2
    failed=1
fi
expected_fields=(
    "FILEVERSION=$quad" "PRODUCTVERSION=$quad"
    "FileVersion=$full" "ProductVersion=$full"
    "ProductName=ZAN EBS Alert"
    "FileDescription=ZAN EBS Alert, an FFGL 2.1 video effect (x86-64)"
    "OriginalFilename=ZanEBS.dll" "InternalName=ZanEBS"
    "CompanyName=the ZanEBS authors"
    "LegalCopyright=Copyright (c) the ZanEBS authors"
    "License=MIT License")
for field in "${expected_fields[@]}"; do
    if ! grep -qxF "$field" <<<"$resource"; then
        echo "FAIL: the version resource lacks $field; it holds:" >&2
        sed 's/^/    /' <<<"$resource" >&2
        failed=1
    fi
done
echo "ZanEBS.dll: version $full ($quad)" >&2
[ "$failed" -eq 0 ] || exit 1

if [ -z "$linux_build" ]; then
    linux_build=$root/build/winlinux
    cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# Both sides from the same sources: a Linux build left behind the tree would be compared with a
# fresh DLL.
stage "building the Linux reference writer in $linux_build"
cmake --build "$linux_build" -j "$jobs" --target ZanEBS write_linux_reference >/dev/null
# Each Linux build keeps its own answers and frames.
reference=$linux_build/windows_reference
rm -rf "$reference"
mkdir -p "$reference"
stage "writing the Linux answers and frames"
"$linux_build/tests/windows/write_linux_reference" "$linux_build/ZanEBS.so" "$reference"

# Wine takes paths in its own form; its drive Z: is the Unix root.
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

export WINEPREFIX=$win_build/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || stage "making the Wine prefix (first start takes a while)"
stage "running windows_tests.exe under Wine"
status=0
# The Wine processes of this prefix end before the X server does, so none of them outlives the
# run or complains about the lost display.
timeout 900 xvfb-run -a -s "-screen 0 640x480x24" bash -c \
    '"$1" "$3" --plugin="$4" --reference="$5"; status=$?; "$2" -k; exit $status' \
    wine "$wine" "$wineserver" "$tests_exe" "$(windows_path "$dll")" \
    "$(windows_path "$reference")" || status=$?
stage "done, exit status $status"
exit "$status"
