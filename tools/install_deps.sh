#!/usr/bin/env bash
# Installs the Debian packages the Linux build, the tests and the renderer need.
# As root it runs apt-get; otherwise it prints the line to run and fails if anything is missing.
# Usage: tools/install_deps.sh [extra package ...]
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libglew-dev libegl-dev libgl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
  libgtest-dev libgmock-dev googletest
  libstb-dev
  # zink over lavapipe, the second driver the tests run on.
  mesa-vulkan-drivers
  # Google Benchmark: tests/benchmark/
  libbenchmark-dev
  # ebs-render: fast checked PNGs, EXIF orientation, parameter files.
  libspng-dev libexif-dev nlohmann-json3-dev
  # ebs-live: its window and panel (Xlib, to learn of a lost display), and the X server,
  # input and screenshot tools its tests drive it with.
  libglfw3-dev libx11-dev libimgui-dev fonts-dejavu-core
  xvfb xdotool imagemagick
  # ebs-live's OSC remote control, and oscsend for its tests.
  liblo-dev liblo-tools
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
