#!/usr/bin/env bash
# Builds GLEW as a static Windows x86-64 library from Debian's glew source package, since Debian
# packages no GLEW for mingw. Nothing of GLEW is kept in the repository: the sources are fetched
# with `apt-get source` into the build folder and reused while they are there.
#
# Usage: tools/build_glew_mingw.sh OUT_DIR
# Leaves OUT_DIR/include/GL/glew.h and OUT_DIR/lib/libglew32.a, compiled with GLEW_STATIC and
# GLEW_NO_GLU at -O1: the loader runs once per process, and -O2 doubles the compile time.
# As root it adds the deb-src entries it needs; otherwise it says what to add.
# CC overrides the compiler (default x86_64-w64-mingw32-gcc-posix).
set -euo pipefail

out=${1:?usage: $0 OUT_DIR}
cc=${CC:-x86_64-w64-mingw32-gcc-posix}
ar=${AR:-x86_64-w64-mingw32-ar}
mkdir -p "$out"
out=$(cd "$out" && pwd)
lib=$out/lib/libglew32.a

if [ -f "$lib" ] && [ -f "$out/include/GL/glew.h" ]; then
    exit 0
fi

have_deb_src() {
    grep -qsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

# deb-src twins of the enabled binary sources: the same archives, suites and components, so the
# source matches the GLEW the Linux build links.
add_deb_src() {
    local sources
    sources=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v zanebs-deb-src || true)
    if [ -n "$sources" ]; then
        # shellcheck disable=SC2086
        awk 'function flush() {
                 if (stanza != "" && isdeb && enabled) printf "%s\n", stanza
                 stanza = ""; isdeb = 0; enabled = 1
             }
             BEGIN { enabled = 1 }
             /^[[:space:]]*#/ { next }
             /^[[:space:]]*$/ { flush(); next }
             /^Types:/ { isdeb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); stanza = stanza "Types: deb-src\n"; next }
             /^Enabled:[[:space:]]*no/ { enabled = 0 }
             { stanza = stanza $0 "\n" }
             END { flush() }' $sources >/etc/apt/sources.list.d/zanebs-deb-src.sources
    fi
    local lists
    lists=$(ls /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
    if [ -n "$lists" ]; then
        # shellcheck disable=SC2086
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' $lists \
            >/etc/apt/sources.list.d/zanebs-deb-src.list
    fi
}

src=$(ls -d "$out"/glew-*/ 2>/dev/null | head -n 1 || true)
if [ -z "$src" ] || [ ! -f "$src/src/glew.c" ]; then
    if ! have_deb_src; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "GLEW for Windows is built from Debian's glew source package, and apt has no" >&2
            echo "deb-src entries. Add deb-src twins of your deb sources (as root) and run" >&2
            echo "  apt-get update" >&2
            exit 1
        fi
        add_deb_src
        apt-get update -qq
    fi
    # The _apt sandbox user cannot write into a root-owned build folder; fetch unsandboxed.
    (cd "$out" && apt-get source -qq -o APT::Sandbox::User=root glew >/dev/null)
    src=$(ls -d "$out"/glew-*/ | head -n 1)
fi
src=${src%/}
[ -f "$src/src/glew.c" ] || { echo "no src/glew.c in $src" >&2; exit 1; }

mkdir -p "$out/lib" "$out/include/GL" "$out/obj"
cp "$src"/include/GL/*.h "$out/include/GL/"
"$cc" -O1 -DGLEW_STATIC -DGLEW_NO_GLU -I"$src/include" -c "$src/src/glew.c" -o "$out/obj/glew.o"
rm -f "$lib.tmp"
"$ar" rcs "$lib.tmp" "$out/obj/glew.o"
mv "$lib.tmp" "$lib"
echo "GLEW $(basename "$src") for Windows: $lib" >&2
