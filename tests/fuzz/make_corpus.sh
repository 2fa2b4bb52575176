#!/usr/bin/env bash
# Writes the seed corpus of the plugMain fuzzer into tests/fuzz/corpus/. Each seed is a short
# script of calls in the fuzzer's input layout (see plugmain_fuzzer.cpp): a selector byte (the
# function code), an instance byte (0 null, 1 the first live instance, 2 the second), then what
# the code takes. A seed aimed at a parameter names it (param), and the fuzzer finds its index in
# the expected record, so a parameter added to the layout leaves the seeds on theirs; the
# parameter list test holds the names here to the record. Inputs that once broke a rule are kept
# beside the seeds under names starting with "regression-"; this script leaves those alone.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus"
mkdir -p "$out"

# bytes 18 0 1 ...: writes each decimal number as one byte.
bytes() { for b in "$@"; do printf "\\x$(printf %02x "$b")"; done; }

# A parameter by name: the byte 255, the name's length, the name.
param() { bytes 255 "${#1}"; printf '%s' "$1"; }

instantiate() { bytes 18 0 1 0 0 0 0; }             # viewport record of small numbers
deinstantiate() { bytes 19 "$1" 0 0; }               # instance byte
frame() { bytes 17 "$1" 0 2 1 3 3 3 3; }            # 64 x 48 input into the 64 x 48 target
float_frame() { bytes 17 "$1" 3 2 1 3 3 3 3; }      # the same into the float target
set_float() { bytes 8 "$1" 1; param "$2"; bytes "$3" 0; }  # instance, name, float selector
set_text() { bytes 8 "$1" 1; param "$2"; }           # instance, name; the text's bytes follow
get_value() { bytes 9 "$1"; param "$2"; bytes 0; }
display() { bytes 7 "$1"; param "$2"; bytes 0; }
every_float() { bytes 72 "$1" "$2"; }                # instance, float selector

# Float selectors: 0 NaN, 2 a signalling NaN, 4 +inf, 5 -inf, 8 the smallest denormal,
# 11 FLT_MAX, 12 -FLT_MAX, 13 1e30, 14 -1e30, 15 -1, 16 7.5, 18 1.0; 60 is 0.0 on the grid and
# 76 is 0.25.
hostile_floats=(0 2 4 5 8 11 12 13 14 15 16)

# The fuzzer's host starts instances with the banner, the ticker and the captions off.
blocks_on() {
  set_float "$1" "Show Banner" 18; set_float "$1" "Show Ticker" 18; set_float "$1" "Show Labels" 18
}

{ instantiate; frame 1; blocks_on 1; set_float 1 "Speed" 76; frame 1; get_value 1 "Speed"
  display 1 "Intensity"; frame 1; deinstantiate 1; } >"$out/lifecycle"

# Every code on the prototype with null records, then with records present (their numbers, 1
# where a code takes an index, are aimed at no parameter in particular).
{ for code in $(seq 0 60); do bytes "$code" 0 0 0 0 0; done; } >"$out/codes-null-records"
{ for code in $(seq 0 60); do bytes "$code" 0 1 1 1 1 1 1 1 1; done; } >"$out/codes-records"
# The same on a live instance, and codes far outside the table.
{ instantiate; for code in $(seq 0 60); do [ "$code" = 19 ] || bytes "$code" 1 1 1 1 1 1 1 1 1
  done; for sel in $(seq 61 69); do bytes "$sel" 1 2 1 1 1 1; done; } >"$out/codes-instance"

# Every parameter at once at each value no host should send, one frame each.
{ instantiate
  for f in "${hostile_floats[@]}"; do
    every_float 1 "$f"
    float_frame 1; get_value 1 "Speed"; display 1 "Intensity"
  done
  deinstantiate 1; } >"$out/hostile-floats"

# The values the overlay reads, with every block drawn.
{ instantiate; blocks_on 1
  for f in 0 4 5 11 13 15; do
    for name in "Alert Style" "Speed" "Intensity" "Hue Shift"; do set_float 1 "$name" "$f"; done
    float_frame 1
  done
  deinstantiate 1; } >"$out/hostile-floats-overlay"

# Texts: a megabyte of one pattern, every byte from 1 to 255, one character, empty and null.
{ instantiate; blocks_on 1
  set_text 1 "Alert Text"; bytes 3 255 255 15 0 3 65 66 32 67; frame 1; display 1 "Alert Text"
  set_text 1 "Ticker Text"; bytes 4; frame 1; get_value 1 "Ticker Text"
  set_text 1 "Alert Text"; bytes 2 1 88; frame 1
  set_text 1 "Ticker Text"; bytes 1; set_text 1 "Alert Text"; bytes 0; frame 1
  bytes 39 1 1 4 2 3 65 66 67; deinstantiate 1; } >"$out/texts"

# Frames a host may send: no inputs, no texture array, a null first texture, zero and odd
# hardware sizes, an odd picture in a padded texture, every target.
{ instantiate
  bytes 17 1 0 2 0 3 3 3 3
  bytes 17 1 0 1 1 3 3 3 3
  bytes 17 1 0 2 1 0 3 3 3
  bytes 17 1 0 2 1 35 0 3 3 3
  bytes 17 1 0 2 1 19 0 3 3 3
  bytes 17 1 1 2 4 4 4 4 4
  bytes 17 1 2 2 1 5 3 3 3
  bytes 17 1 3 2 1 3 3 3 3
  bytes 17 1 0 2 1 131 7 3 3 3
  bytes 17 1 0 0 1 3 3 3 3
  deinstantiate 1; } >"$out/frames"

# Two instances, the prototype destroyed and made again between their frames.
{ instantiate; instantiate; blocks_on 2; frame 1; frame 2; bytes 2 0 0 0; frame 2; bytes 34 0 0 0
  bytes 37 1 1; param "Alert Style"; bytes 1 0
  bytes 36 1 1; param "Alert Style"; bytes 1; bytes 36 2 1; param "Alert Style"; bytes 1
  bytes 70; frame 1; bytes 71; deinstantiate 2; frame 1; } >"$out/two-instances"

ls -l "$out"
