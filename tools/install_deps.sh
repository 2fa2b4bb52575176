#!/usr/bin/env bash
# Installs the Debian packages the Linux build, the tests and the renderer need.
# As root it runs apt-get; otherwise it prints the line to run and fails if anything is missing.
# When another apt or dpkg holds the package system's lock (an unattended upgrade, a second
# terminal), it waits for it rather than failing.
# Usage: tools/install_deps.sh [--build-only] [extra package ...]
#   --build-only  only what building the plug-in and the programs needs, not the tests' tools
set -euo pipefail

build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi

build_packages=(
  build-essential cmake pkg-config python3
  libglew-dev libegl-dev libgl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
  libstb-dev
  # ebs-render: fast checked PNGs, EXIF orientation, parameter files.
  libspng-dev libexif-dev nlohmann-json3-dev
  # ebs-live: its window and panel (Xlib, to learn of a lost display; Xrandr's header for
  # GLFW's native one), and its OSC remote control.
  libglfw3-dev libx11-dev libxrandr-dev libimgui-dev fonts-dejavu-core liblo-dev
  # ebs-live's MIDI input and feedback: RtMidi, over the ALSA sequencer or JACK.
  librtmidi-dev
  # The frei0r filter: Debian's frei0r.h.
  frei0r-plugins-dev
  # ebs-render and ebs-live: FFmpeg's libraries for probing, decoding, filtering, encoding and
  # muxing in-process, and libavdevice for cameras.
  libavformat-dev libavcodec-dev libavfilter-dev libavdevice-dev libswscale-dev
  libswresample-dev libavutil-dev
  # The encoder record: libvpx's own version.
  libvpx-dev
)
test_packages=(
  libgtest-dev libgmock-dev googletest
  # zlib: the damaged PNGs the renderer's tests make.
  zlib1g-dev
  # zink over lavapipe, the second driver the tests run on.
  mesa-vulkan-drivers
  # Google Benchmark: tests/benchmark/
  libbenchmark-dev
  # The X server, input and screenshot tools the ebs-live tests drive it with, and oscsend.
  xvfb xdotool imagemagick liblo-tools
  # A JACK server with its dummy driver for the MIDI tests (jackd2 asks about real-time
  # priority: DEBIAN_FRONTEND=noninteractive below answers for it).
  jackd2
  # ebs-render on a farm: the GNU parallel recipe, and the single-node Slurm its tests start.
  parallel slurm-wlm munge
  # The frei0r filter's clients: ffmpeg, MLT's melt, and gst-launch-1.0 with GStreamer's
  # frei0r element (bad), videoconvert (base), and pngdec, pngenc, imagefreeze and
  # multifilesink (good).
  ffmpeg melt gstreamer1.0-tools gstreamer1.0-plugins-bad gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  # A competing load to run the process-driving tests beside (not in CI).
  stress-ng
)
packages=("${build_packages[@]}")
[ "$build_only" -eq 1 ] || packages+=("${test_packages[@]}")
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# How long to wait for another apt or dpkg to finish. apt-get install waits for dpkg's lock by
# itself (DPkg::Lock::Timeout); apt-get update gives up at once on the package lists' lock, so
# it is tried again while that is what stops it.
lock_wait_s=${ZANEBS_APT_LOCK_WAIT_S:-900}
lock_retry_s=5
deadline=$((SECONDS + lock_wait_s))
while ! update_errors=$(apt-get -o "DPkg::Lock::Timeout=$lock_wait_s" update -qq 2>&1 >/dev/null); do
  if ! grep -q "Could not get lock" <<<"$update_errors" || [ "$SECONDS" -ge "$deadline" ]; then
    echo "$update_errors" >&2
    exit 1
  fi
  echo "Waiting for another apt to finish: $(head -n 1 <<<"$update_errors")" >&2
  sleep "$lock_retry_s"
done
apt-get -o "DPkg::Lock::Timeout=$lock_wait_s" install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
