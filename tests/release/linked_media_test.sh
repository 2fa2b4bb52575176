#!/usr/bin/env bash
# FFmpeg's libraries (GPL in Debian's build) are linked by the two programs alone: the plug-in,
# loaded into VJ hosts, and the frei0r filter, loaded into ffmpeg, MLT and GStreamer, take none.
# Usage: linked_media_test.sh PLUGIN FREI0R_FILTER EBS_RENDER EBS_LIVE
set -euo pipefail
media='^lib(av(codec|format|filter|device|util)|sw(scale|resample))\.so'
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
status=0
for free in "$1" "$2"; do
    if needed "$free" | grep -E "$media"; then
        echo "$(basename "$free") links FFmpeg's libraries (above)" >&2
        status=1
    fi
done
for program in "$3" "$4"; do
    if ! needed "$program" | grep -qE '^libavformat\.so'; then
        echo "$(basename "$program") does not link libavformat: $(needed "$program" | tr '\n' ' ')" >&2
        status=1
    fi
done
exit $status
