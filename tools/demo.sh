#!/usr/bin/env bash
# The first command on a fresh machine: installs what is missing, builds the release
# configuration and renders the demo into demo/ with ebs-render: four seconds (240 frames) of
# the built-in test card at 1280x720 with the default parameters, as an .mp4, plus a contact
# sheet and the plug-in's preview image.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_deps.sh

echo "== build (release)" >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ZanEBS ebs-render ebs-live

out=demo
mkdir -p "$out"
args=(--size 1280x720 --frames 240 --out "$out/zan_ebs_alert.mp4"
      --contact-sheet "$out/contact_sheet.png" --thumbnail "$out/preview.png")
echo "== render" >&2
build/release/ebs-render "${args[@]}"
echo "Demo in $out/:" >&2
ls -1 "$out" >&2
