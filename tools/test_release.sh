#!/usr/bin/env bash
# Builds the release with tools/release.sh and tests what a user gets:
#   1. the zip is the same, byte for byte, when built again in another folder;
#   2. it holds exactly ZanEBS.dll, README.txt, LICENSE.txt and THIRD-PARTY.txt, the text files
#      with CRLF line ends, and SHA256SUMS matches both artefacts;
#   3. its DLL passes the Windows tests under Wine, version resource included
#      (tools/test_windows.sh --dll);
#   4. the Debian package passes lintian without errors and holds the programs, the plug-in, the
#      man pages and the licences, stripped;
#   5. as root: it installs with apt-get, the installed ebs-render (from PATH, no --plugin)
#      renders a frame with the installed plug-in, both programs' --version names the package's
#      version and the installed plug-in (version 2.0), man shows both pages, and apt-get remove
#      leaves none of its files.
# Usage: tools/test_release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

packages=(lintian man-db unzip icoutils)
tools/install_deps.sh "${packages[@]}"

stage() { echo "== release test: $*" >&2; }
fail() { echo "FAIL: $*" >&2; exit 1; }

dist=$root/dist
tools/release.sh --out "$dist"
zip=$(ls "$dist"/ZanEBS-*-windows-x64.zip)
deb=$(ls "$dist"/zanebs_*_amd64.deb)
version=${zip##*/ZanEBS-}
version=${version%-windows-x64.zip}
stage "version $version"

stage "building the zip again in another folder"
again=$root/build/dist-again
rm -rf "$again"
tools/release.sh --zip-only --build-dir "$again" --out "$again/out"
cmp "$zip" "$again/out/${zip##*/}" || fail "two builds of the same sources gave different zips"

stage "checking SHA256SUMS"
(cd "$dist" && sha256sum --check --strict SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(wc -l <"$dist/SHA256SUMS")" -eq 2 ] || fail "SHA256SUMS must name the zip and the package"

stage "checking the zip's files"
listed=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$listed" = "ZanEBS.dll README.txt LICENSE.txt THIRD-PARTY.txt " ] ||
    fail "the zip must hold exactly ZanEBS.dll README.txt LICENSE.txt THIRD-PARTY.txt; it holds $listed"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
for text in README.txt LICENSE.txt THIRD-PARTY.txt; do
    lines=$(wc -l <"$unpacked/$text")
    crlf=$(grep -c $'\r$' "$unpacked/$text" || true)
    [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] ||
        fail "$text: $crlf of its $lines lines end in CRLF"
done
grep -q "^Version $version" "$unpacked/README.txt" || fail "README.txt does not name $version"
# Every parameter the plug-in registers has its row in the README's table.
for name in "Alert Style" "Glitch Amount" "Flash Speed" "Speed" "Intensity" "Show Banner" \
            "Show Ticker" "Show Seal" "Show Labels" "Show Border" "Hue Shift" "Alert Text" \
            "Ticker Text"; do
    grep -q "^$name  " "$unpacked/README.txt" || fail "README.txt has no row for \"$name\""
done

stage "the zip's DLL under Wine"
tools/test_windows.sh --dll "$unpacked/ZanEBS.dll"

stage "checking the Debian package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in ffmpeg fonts-dejavu-core libc6 libglew2.2 libegl1 libglfw3; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed -e 's|^\./|/|' -e 's|\(.\)/$|\1|')
plugin=$(grep -E '^/usr/lib/([^/]+/)?zanebs/ZanEBS\.so$' <<<"$contents") ||
    fail "the package has no ZanEBS.so under /usr/lib"
for file in /usr/bin/ebs-render /usr/bin/ebs-live /usr/share/man/man1/ebs-render.1.gz \
            /usr/share/man/man1/ebs-live.1.gz /usr/share/doc/zanebs/copyright \
            /usr/share/doc/zanebs/changelog.gz; do
    grep -qxF "$file" <<<"$contents" || fail "the package has no $file"
done
extracted=$unpacked/deb
dpkg-deb -x "$deb" "$extracted"
for binary in /usr/bin/ebs-render /usr/bin/ebs-live "$plugin"; do
    readelf -S "$extracted$binary" | grep -q '\.symtab' && fail "$binary is not stripped"
done
# lintian: E: lines are errors; warnings and notes are shown. The programs read files from
# anywhere, so they are built with Debian's hardening flags: no hardening-no-* notes either.
lintian_out=$(lintian --display-info --tag-display-limit 0 "$deb" 2>/dev/null || true)
[ -n "$lintian_out" ] && echo "$lintian_out" >&2
grep -q '^E: ' <<<"$lintian_out" && fail "lintian reports errors"
grep -q ' hardening-no-' <<<"$lintian_out" && fail "a binary lacks Debian's hardening flags"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package needs root (apt-get install $deb)" >&2
    stage "passed (without the install)"
    exit 0
fi

stage "installing $deb"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[ "$(command -v ebs-render)" = /usr/bin/ebs-render ] || fail "ebs-render is not /usr/bin/ebs-render on PATH"
# From an empty folder, with no plug-in beside the program: the installed one is found.
frames=$unpacked/frames
mkdir -p "$frames"
(cd "$unpacked" && ebs-render --frames 1 --size 64x36 --out "$frames") ||
    fail "the installed ebs-render could not render a frame"
[ -s "$frames/frame_0001.png" ] || fail "the installed ebs-render wrote no frame"
# Each program, the package and the plug-in the program finds name one version.
for program in ebs-render ebs-live; do
    answer=$("$program" --version) || fail "$program --version failed"
    [ "$(head -n 1 <<<"$answer")" = "$program $version" ] ||
        fail "$program --version does not begin with \"$program $version\": $answer"
    grep -qxF "plug-in: $plugin" <<<"$answer" || fail "$program does not find $plugin: $answer"
    grep -qF "plug-in version: ${version%%+*}," <<<"$answer" ||
        fail "the installed plug-in's version is not ${version%%+*}: $answer"
done
# Some minimal images tell dpkg to leave out every man page; man then reads the package's own.
man_pages_excluded=0
if grep -qsE '^path-exclude[= ]/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    man_pages_excluded=1
    echo "note: dpkg here leaves out man pages (/etc/dpkg/dpkg.cfg.d); reading the package's" >&2
fi
for program in ebs-render ebs-live; do
    if [ "$man_pages_excluded" -eq 1 ]; then
        page=$(MANPAGER=cat MANWIDTH=100 man -l "$extracted/usr/share/man/man1/$program.1.gz")
    else
        page=$(MANPAGER=cat MANWIDTH=100 man "$program" 2>/dev/null) || fail "man $program does not open"
    fi
    grep -q "^NAME" <<<"$page" && grep -q -- "--help" <<<"$page" ||
        fail "man $program shows no page of options"
done

stage "removing the package"
apt-get remove -y -qq zanebs >/dev/null
left=()
while read -r path; do
    [ "$path" = / ] && continue
    # Folders the system shares (/usr/bin ...) stay; files and the package's own folders go.
    if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == */zanebs ]]; }; then
        left+=("$path")
    fi
done <<<"$contents"
[ ${#left[@]} -eq 0 ] || fail "apt-get remove left ${left[*]}"
stage "passed"
