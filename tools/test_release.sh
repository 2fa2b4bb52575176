#!/usr/bin/env bash
# Builds the release with tools/release.sh and tests what a user gets:
#   1. versions: consecutive commits give versions that dpkg sorts increasing, above the old
#      "2.0+g<hash>" scheme and below a later tag; a tag is its own version; a shallow clone
#      is refused; the release refuses a package without a contact, or with a placeholder one;
#   2. the release, built under umask 077 into a dist/ holding another version's leftovers,
#      leaves exactly its artefacts, and SHA256SUMS matches them;
#   3. the zip and the source archive are the same, byte for byte, when built again in another
#      folder with an untracked source file in the tree (a release is the commit alone);
#   4. --zip-only into that dist/ leaves SHA256SUMS matching, and without a contact its
#      README.txt names none;
#   5. the zip holds exactly ZanEBS.dll, README.txt, CHANGES.txt, LICENSE.txt, THIRD-PARTY.txt
#      with CRLF line ends; README.txt names the version, every parameter and how to check the
#      sums on Windows; no file names a placeholder address or a Debian path; every archive
#      member of the DLL's linker map has its notice in THIRD-PARTY.txt;
#   6. its DLL passes the Windows tests under Wine (tools/test_windows.sh --dll), and its
#      FILEVERSION counts the commits;
#   7. the Debian package: lintian without errors, hardening or permission findings; standard
#      modes; programs, plug-in, man pages, licences, changelog (from CHANGELOG.md) and README;
#      description paragraphs; the maintainer given; man pages with every usage form of --help
#      (ebs-render's --join too) in SYNOPSIS, one example a line, FILES and SEE ALSO;
#   8. as root: it installs with apt-get; a normal user's ebs-render (from PATH, no --plugin)
#      renders a frame with the installed plug-in and both programs' --version name the
#      package's version and the plug-in; an unreadable plug-in folder is reported as
#      "permission denied"; --help names the installed plug-in's folder; man shows both pages;
#      apt-get remove leaves none of its files.
# Usage: tools/test_release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

packages=(lintian man-db unzip icoutils git passwd util-linux)
tools/install_deps.sh "${packages[@]}"

started=$SECONDS
stage() { echo "== release test: $* ($((SECONDS - started)) s)" >&2; }
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
probe=""
plugin_dir=""
cleanup() {
    [ -z "$probe" ] || rm -f "$probe"
    [ -z "$plugin_dir" ] || [ ! -d "$plugin_dir" ] || chmod 755 "$plugin_dir"
    rm -rf "$scratch"
}
trap cleanup EXIT
# A value the test gives the release; no mail is sent to it.
contact="ZanEBS Release Test <release-test@zanebs.invalid>"
unset ZANEBS_CONTACT

# A repository of the committed tree, its commits made here.
new_repository() {
    mkdir -p "$1"
    git -C "$root" archive HEAD | tar -x -C "$1"
    git -C "$1" init -q
    git -C "$1" add -A
    git -C "$1" -c user.name=test -c user.email=test@zanebs.invalid commit -q -m "the tree"
}
commit_empty() {
    git -C "$1" -c user.name=test -c user.email=test@zanebs.invalid commit -q --allow-empty -m "$2"
}
at_least() { dpkg --compare-versions "$1" gt "$2" || fail "$1 does not sort above $2"; }

stage "versions of consecutive commits"
repo=$scratch/repo
new_repository "$repo"
base=$(sed -n 's/^project(ZanEBS VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
first=$(tools/version.sh "$repo")
[[ "$first" =~ ^${base//./\\.}\+r1\.g[0-9a-f]{7}$ ]] || fail "the first commit's version is $first"
commit_empty "$repo" second
second=$(tools/version.sh "$repo")
[[ "$second" =~ ^${base//./\\.}\+r2\.g[0-9a-f]{7}$ ]] || fail "the second commit's version is $second"
at_least "$second" "$first"
# The versions before: the project's with the commit's hash, which sort as the hashes do.
at_least "$second" "$base+gfffffff"
next=$base.1
git -C "$repo" tag "v$next"
[ "$(tools/version.sh "$repo")" = "$next" ] || fail "the tag v$next gives $(tools/version.sh "$repo")"
at_least "$next" "$second"
commit_empty "$repo" third
third=$(tools/version.sh "$repo")
[[ "$third" =~ ^${next//./\\.}\+r1\.g[0-9a-f]{7}$ ]] || fail "a commit after v$next has the version $third"
at_least "$third" "$next"
touch "$repo/untracked.cpp"
[[ "$(tools/version.sh --dirty "$repo")" == "$third.dirty" ]] ||
    fail "an untracked file does not mark a build's version: $(tools/version.sh --dirty "$repo")"

stage "a shallow clone is refused"
git clone -q --depth 1 "file://$repo" "$scratch/shallow"
if refusal=$("$scratch/shallow/tools/release.sh" --zip-only --build-dir "$scratch/shallow-build" 2>&1); then
    fail "tools/release.sh built a release of a shallow clone"
fi
grep -q "shallow clone" <<<"$refusal" || fail "the refusal of a shallow clone does not say why: $refusal"

# A CI machine may have cloned this checkout shallow: the release is then made from a
# repository of its committed tree.
release_root=$root
if [ "$(git -C "$root" rev-parse --is-shallow-repository)" = true ]; then
    echo "note: $root is a shallow clone; releasing a repository of its committed tree" >&2
    release_root=$scratch/full
    new_repository "$release_root"
fi
release() { "$release_root/tools/release.sh" "$@"; }

stage "a package needs a contact, and a real one"
for who in "" "The ZanEBS authors <zanebs@example.org>"; do
    if refusal=$(release --contact "$who" --build-dir "$scratch/refused" --out "$scratch/refused" 2>&1); then
        fail "tools/release.sh made a package with the contact \"$who\""
    fi
    grep -q "maintainer\|receives no mail" <<<"$refusal" || fail "the refusal does not say why: $refusal"
    ! ls "$scratch/refused"/*.deb >/dev/null 2>&1 || fail "a refused release left a package"
done

dist=$release_root/dist
stage "the release under umask 077, into a dist/ with an older release in it"
mkdir -p "$dist"
echo "an older release" >"$dist/zanebs_0.1+r1.g0000000_amd64.deb"
echo "an older release" >"$dist/ZanEBS-0.1+r1.g0000000-windows-x64.zip"
(umask 077 && release --contact "$contact" --out "$dist")
deb=$(ls "$dist"/zanebs_*_amd64.deb)
zip=$(ls "$dist"/ZanEBS-*-windows-x64.zip)
version=${zip##*/ZanEBS-}
version=${version%-windows-x64.zip}
tarball=$dist/zanebs-$version.tar.gz
stage "version $version"
[ "$version" = "$(tools/version.sh "$release_root")" ] || fail "the release is not $(tools/version.sh "$release_root")"
[ "$deb" = "$dist/zanebs_${version}_amd64.deb" ] || fail "dist/ holds $deb"
[ -f "$tarball" ] || fail "the release wrote no $tarball"
check_sums() {
    (cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) || fail "$1: SHA256SUMS does not match"
    [ "$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')" = \
      "$(cd "$dist" && ls ZanEBS-*.zip zanebs-*.tar.gz zanebs_*.deb | sort | tr '\n' ' ')" ] ||
        fail "$1: SHA256SUMS does not name exactly what dist/ holds: $(cat "$dist/SHA256SUMS")"
    [ "$(wc -l <"$dist/SHA256SUMS")" -eq 3 ] || fail "$1: dist/ must hold the source archive, the zip and the package"
}
check_sums "after the release"
cp "$zip" "$scratch/release.zip"

stage "the zip and the source archive again, in another folder, beside an untracked source"
probe=$release_root/src/untracked_release_probe.cpp
echo '#error "an untracked source was built into a release"' >"$probe"
again=$release_root/build/dist-again
rm -rf "$again"
release --contact "$contact" --zip-only --build-dir "$again" --out "$again/out"
cmp "$zip" "$again/out/${zip##*/}" || fail "two builds of the same commit gave different zips"
cmp "$tarball" "$again/out/${tarball##*/}" || fail "two exports of the same commit gave different source archives"
archived=$(tar -tzf "$tarball")
grep -q untracked_release_probe <<<"$archived" && fail "the source archive holds an untracked file"
[ "$(tar -xzOf "$tarball" "zanebs-$version/VERSION")" = "$version" ] ||
    fail "the source archive's VERSION is not $version"
rm -f "$probe"
probe=""

stage "--zip-only without a contact, into the release's dist/"
release --zip-only --out "$dist"
check_sums "after --zip-only"
uncontacted=$(unzip -p "$zip" README.txt)
grep -q "^Write to" <<<"$uncontacted" && fail "without a contact, README.txt still names one"

stage "checking the zip's files"
zip=$scratch/release.zip
listed=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$listed" = "ZanEBS.dll README.txt CHANGES.txt LICENSE.txt THIRD-PARTY.txt " ] ||
    fail "the zip must hold exactly ZanEBS.dll README.txt CHANGES.txt LICENSE.txt THIRD-PARTY.txt; it holds $listed"
unpacked=$scratch/zip
unzip -q "$zip" -d "$unpacked"
for text in README.txt CHANGES.txt LICENSE.txt THIRD-PARTY.txt; do
    lines=$(wc -l <"$unpacked/$text")
    crlf=$(grep -c $'\r$' "$unpacked/$text" || true)
    [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] ||
        fail "$text: $crlf of its $lines lines end in CRLF"
done
diff <(tr -d '\r' <"$unpacked/CHANGES.txt") "$release_root/CHANGELOG.md" >/dev/null ||
    fail "CHANGES.txt is not CHANGELOG.md"
readme=$(tr -d '\r' <"$unpacked/README.txt")
grep -q "^Version $version" <<<"$readme" || fail "README.txt does not name $version"
grep -qxF "Write to $contact." <<<"$readme" || fail "README.txt does not name the contact $contact"
for way in "certutil -hashfile ZanEBS-$version-windows-x64.zip SHA256" \
           "Get-FileHash ZanEBS-$version-windows-x64.zip"; do
    grep -qF "$way" <<<"$readme" || fail "README.txt does not say how to check the sum on Windows: $way"
done
# Every parameter the plug-in registers has its row in the README's table.
for name in "Alert Style" "Glitch Amount" "Flash Speed" "Speed" "Intensity" "Show Banner" \
            "Show Ticker" "Show Seal" "Show Labels" "Show Border" "Hue Shift" "Alert Text" \
            "Ticker Text"; do
    grep -q "^$name  " <<<"$readme" || fail "README.txt has no row for \"$name\""
done
grep -l '/usr/share' "$unpacked"/*.txt && fail "a text for Windows users names a Debian path"

stage "the DLL's linker map against THIRD-PARTY.txt"
tools/linked_notices.py "$release_root/build/dist/windows/ZanEBS.map" \
    "$release_root/packaging/windows/linked-notices.txt" "$unpacked/THIRD-PARTY.txt" ||
    fail "THIRD-PARTY.txt lacks a notice the DLL needs"

stage "the zip's DLL under Wine"
commits=0
[[ "$version" =~ \+r([0-9]+)\. ]] && commits=${BASH_REMATCH[1]}
numbers=${version%%+*}
while [[ "$numbers" =~ ^[0-9]+(\.[0-9]+)?$ ]]; do numbers=$numbers.0; done
file_version=$(cut -d. -f1-3 <<<"$numbers").$commits
resource=$(tools/version_resource.pl "$unpacked/ZanEBS.dll")
for field in "FILEVERSION=$file_version" "PRODUCTVERSION=$file_version" "FileVersion=$version"; do
    grep -qxF "$field" <<<"$resource" || fail "the DLL's version resource lacks $field: $resource"
done
tools/test_windows.sh --dll "$unpacked/ZanEBS.dll" --dll-build "$release_root/build/dist/windows"

stage "checking the Debian package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$contact" ] || fail "the package's maintainer is not $contact"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in ffmpeg fonts-dejavu-core libc6 libglew2.2 libegl1 libglfw3 libgl1-mesa-dri; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
grep -qx ' \.' <<<"$description" || fail "the package's description has no paragraphs"
# Standard modes: folders 0755, programs 0755, other files 0644.
modes=$(dpkg-deb -c "$deb" | awk '$1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--|lrwxrwxrwx)$/ {print $1, $NF}')
[ -z "$modes" ] || fail "the package holds files or folders with other modes: $modes"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed -e 's|^\./|/|' -e 's|\(.\)/$|\1|')
plugin=$(grep -E '^/usr/lib/([^/]+/)?zanebs/ZanEBS\.so$' <<<"$contents") ||
    fail "the package has no ZanEBS.so under /usr/lib"
for file in /usr/bin/ebs-render /usr/bin/ebs-live /usr/lib/frei0r-1/zanebs_alert.so \
            /usr/share/kdenlive/effects/frei0r_zanebs_alert.xml /usr/share/man/man1/ebs-render.1.gz \
            /usr/share/man/man1/ebs-live.1.gz /usr/share/doc/zanebs/copyright \
            /usr/share/doc/zanebs/changelog.gz /usr/share/doc/zanebs/README.md.gz; do
    grep -qxF "$file" <<<"$contents" || fail "the package has no $file"
done
extracted=$scratch/deb
dpkg-deb -R "$deb" "$extracted"
for binary in /usr/bin/ebs-render /usr/bin/ebs-live "$plugin" /usr/lib/frei0r-1/zanebs_alert.so; do
    readelf -S "$extracted$binary" | grep -q '\.symtab' && fail "$binary is not stripped"
done
# The plug-in draws in its host's context: libOpenGL, no GLX of its own (libgl1-mesa-dri is
# depended on by name, not through it).
needed=$(readelf -d "$extracted$plugin")
grep -q 'NEEDED.*libGLX' <<<"$needed" && fail "ZanEBS.so links libGLX, which it does not use"
# The programs link FFmpeg's GPL build: the package says they are under the GPL's terms.
grep -qx 'License: GPL-2+' "$extracted/usr/share/doc/zanebs/copyright" ||
    fail "the package's copyright does not say the programs are under the GPL-2+"
changelog=$(zcat "$extracted/usr/share/doc/zanebs/changelog.gz")
[ "$(head -n 1 <<<"$changelog")" = "zanebs ($version) unstable; urgency=medium" ] ||
    fail "the package's changelog does not begin with $version: $(head -n 1 <<<"$changelog")"
newest=$(sed -n '/^## /,$ {/^- /{s/^- //p;q}}' "$release_root/CHANGELOG.md" | cut -c1-40)
grep -qF "$newest" <<<"$changelog" || fail "the package's changelog lacks CHANGELOG.md's \"$newest\""
grep -q ' -- '"$contact"'  ' <<<"$changelog" || fail "the package's changelog is not signed by $contact"
placeholders=$(grep -rlI -e 'example\.org' -e 'example\.com' "$extracted" "$unpacked" || true)
for compressed in "$extracted"/usr/share/doc/zanebs/*.gz "$extracted"/usr/share/man/man1/*.gz; do
    zgrep -q -e 'example\.org' -e 'example\.com' "$compressed" && placeholders+=" $compressed"
done
[ -z "$placeholders" ] || fail "a placeholder address ships in $placeholders"
zgrep -q '/ebs/param/' "$extracted/usr/share/doc/zanebs/README.md.gz" ||
    fail "the shipped README has no OSC addresses"
# lintian: E: lines are errors; warnings and notes are shown. The programs read files from
# anywhere, so they are built with Debian's hardening flags: no hardening-no-* notes either; and
# under umask 077 the package's modes are still Debian's.
lintian_out=$(lintian --display-info --tag-display-limit 0 "$deb" 2>/dev/null || true)
[ -n "$lintian_out" ] && echo "$lintian_out" >&2
grep -q '^E: ' <<<"$lintian_out" && fail "lintian reports errors"
grep -q ' hardening-no-' <<<"$lintian_out" && fail "a binary lacks Debian's hardening flags"
grep -q ' non-standard-[a-z]*-perm' <<<"$lintian_out" && fail "lintian finds non-standard modes"

stage "the man pages"
for program in ebs-render ebs-live; do
    page=$(LC_ALL=C MANPAGER=cat MANWIDTH=200 man -l "$extracted/usr/share/man/man1/$program.1.gz" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION FILES "SEE ALSO"; do
        grep -qx "$section" <<<"$page" || fail "$program(1) has no $section section"
    done
    # Every form of --help's usage is a line of SYNOPSIS, and none is left in DESCRIPTION.
    synopsis=$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/{/^ /s/^ *//p}' <<<"$page")
    usages=$("$extracted/usr/bin/$program" --help | sed -n '1s/^Usage: *//p; 2,/^$/s/^ *or: *//p')
    while read -r usage; do
        grep -qxF "$usage" <<<"$synopsis" || fail "$program(1)'s SYNOPSIS does not show \"$usage\""
    done <<<"$usages"
    description=$(sed -n '/^DESCRIPTION$/,/^OPTIONS$/p' <<<"$page")
    grep -q "^ *$program " <<<"$description" && fail "$program(1)'s DESCRIPTION holds a usage line"
    grep -qF "$plugin" <<<"$page" || fail "$program(1) does not name $plugin"
    grep -qF /usr/share/doc/zanebs/README.md.gz <<<"$page" || fail "$program(1) does not name the README"
    # Each example of --help is a line of its own, to be copied.
    examples=$("$extracted/usr/bin/$program" --help | sed -n '/^Examples:/,/^$/{/^  /s/^ *//p}')
    while read -r example; do
        [ -z "$example" ] || grep -qx " *$(sed 's/[][\.*^$]/\\&/g' <<<"$example")" <<<"$page" ||
            fail "$program(1) does not show the example \"$example\" on a line of its own"
    done <<<"$examples"
done

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package needs root (apt-get install $deb)" >&2
    stage "passed (without the install)"
    exit 0
fi

stage "installing $deb"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$deb" >/dev/null
[ "$(command -v ebs-render)" = /usr/bin/ebs-render ] || fail "ebs-render is not /usr/bin/ebs-render on PATH"

# The programs as a user without privileges, from a folder of their own.
user=zanebs-release-test
id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin "$@"; }
frames=$home/frames
rm -rf "$frames"
(cd "$home" && as_user ebs-render --frames 1 --size 64x36 --out "$frames") ||
    fail "the installed ebs-render could not render a frame as $user"
[ -s "$frames/frame_0001.png" ] || fail "the installed ebs-render wrote no frame"
# The installed frei0r filter where ffmpeg looks by itself, finding the installed plug-in.
if command -v ffmpeg >/dev/null; then
    (cd "$home" && as_user ffmpeg -v error -y -f lavfi -i testsrc2=size=64x36:rate=25 \
        -vf frei0r=zanebs_alert -frames:v 2 -f null -) ||
        fail "ffmpeg as $user could not run the installed frei0r filter"
fi
# Each program, the package and the plug-in the program finds name one version.
for program in ebs-render ebs-live; do
    answer=$(cd "$home" && as_user "$program" --version) || fail "$program --version failed as $user"
    [ "$(head -n 1 <<<"$answer")" = "$program $version" ] ||
        fail "$program --version does not begin with \"$program $version\": $answer"
    grep -qxF "plug-in: $plugin" <<<"$answer" || fail "$program does not find $plugin: $answer"
    grep -qF "plug-in version: ${base}," <<<"$answer" ||
        fail "the installed plug-in's version is not ${base}: $answer"
    help=$(as_user "$program" --help | tr '\n' ' ')
    grep -qF "${plugin%/*}/" <<<"$help" ||
        fail "$program --help does not name ${plugin%/*}/, where the plug-in is"
done
# A plug-in the user may not read is said to be that, not missing.
plugin_dir=${plugin%/*}
chmod 700 "$plugin_dir"
if denied=$(cd "$home" && as_user ebs-render --version 2>&1); then
    fail "ebs-render --version succeeded with the plug-in's folder unreadable"
fi
chmod 755 "$plugin_dir"
grep -qF "zanebs/ZanEBS.so (permission denied)" <<<"$denied" ||
    fail "an unreadable plug-in is not reported as \"permission denied\": $denied"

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
apt-get -o DPkg::Lock::Timeout=900 remove -y -qq zanebs >/dev/null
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
