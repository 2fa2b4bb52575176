#!/usr/bin/env python3
"""Writes the seeds of the door fuzzers whose inputs are easier made than kept by hand: the
image door's PNGs and JPEGs (ffmpeg makes the JPEGs) and the options door's command lines, each
a well-formed case or a hostile one. Inputs that once broke a rule are kept beside the seeds
under names starting with "regression-"; this script leaves those alone."""
import os
import struct
import subprocess
import tempfile
import zlib

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def write(door, name, data):
    os.makedirs(os.path.join(SEEDS, door), exist_ok=True)
    with open(os.path.join(SEEDS, door, name), "wb") as out:
        out.write(data)


def chunk(kind, data, crc=None):
    crc = zlib.crc32(kind + data) if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc & 0xFFFFFFFF)


def ihdr(width, height, depth=8, colour=6, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


def rows(width, height, bytes_per_pixel):
    return b"".join(bytes([y % 5]) + bytes((x * 37 + y * 11) & 0xFF
                                           for x in range(width * bytes_per_pixel))
                    for y in range(height))


def png(header, data, extra=b""):
    return SIGNATURE + header + extra + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")


def images():
    good = png(ihdr(4, 3), rows(4, 3, 4))
    write("image", "rgba-4x3.png", good)
    write("image", "palette-trns.png",
          png(ihdr(5, 2, 4, 3), rows(3, 2, 1),
              chunk(b"PLTE", bytes(range(48))) + chunk(b"tRNS", b"\x00\x80")))
    write("image", "grey16-interlaced.png", png(ihdr(7, 7, 16, 0, 1), rows(7, 15, 2)))
    write("image", "grey-alpha-text.png",
          png(ihdr(3, 3, 8, 4), rows(3, 3, 2),
              chunk(b"tEXt", b"Title\x00\x1b[31mred") + chunk(b"gAMA", struct.pack(">I", 45455))))
    header_end = len(SIGNATURE) + 25
    write("image", "escape-chunk.png",
          good[:header_end] + chunk(b"\x1b[2J", b"") + good[header_end:])
    write("image", "bad-checksum.png", good[:-5] + b"\x00" + good[-4:])
    write("image", "cut-short.png", good[:50])
    write("image", "huge.png", png(ihdr(0x7FFFFFFF, 0x7FFFFFFF), b""))
    write("image", "zero-width.png", png(ihdr(0, 3), b""))

    with tempfile.TemporaryDirectory() as temp:
        made = os.path.join(temp, "x.jpg")
        for name, size, pix in (("yuv420-16x16.jpg", "16x16", "yuvj420p"),
                                ("yuv444-9x5.jpg", "9x5", "yuvj444p"),
                                ("grey-8x8.jpg", "8x8", "gray")):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=s=" + size, "-frames:v", "1", "-pix_fmt", pix, "-q:v", "5",
                            made], check=True)
            with open(made, "rb") as jpeg:
                data = jpeg.read()
            write("image", name, data)
    jpeg = open(os.path.join(SEEDS, "image", "yuv420-16x16.jpg"), "rb").read()

    # EXIF: a little-endian TIFF header and one IFD of entries (tag, format, count, value).
    def exif(entries):
        ifd = struct.pack("<H", len(entries)) + b"".join(
            struct.pack("<HHI", tag, kind, count) + value for tag, kind, count, value in entries)
        body = b"Exif\x00\x00II*\x00\x08\x00\x00\x00" + ifd + b"\x00\x00\x00\x00"
        return jpeg[:2] + b"\xFF\xE1" + struct.pack(">H", len(body) + 2) + body + jpeg[2:]

    write("image", "exif-turned.jpg", exif([(0x0112, 3, 1, b"\x06\x00\x00\x00")]))
    write("image", "exif-orientation-long.jpg", exif([(0x0112, 4, 1, b"\x06\x00\x00\x00")]))
    write("image", "exif-orientation-99.jpg", exif([(0x0112, 3, 1, b"\x63\x00\x00\x00")]))
    write("image", "exif-offset-outside.jpg", exif([(0x0112, 3, 40, b"\xFF\xFF\x00\x00"),
                                                    (0x010F, 2, 9, b"\x00\x01\x00\x00")]))
    frame = jpeg.index(b"\xFF\xC0") + 5
    write("image", "huge.jpg", jpeg[:frame] + b"\xFF\xFF\xFF\xFF" + jpeg[frame + 4:])
    write("image", "cut-short.jpg", jpeg[:len(jpeg) // 2])


def options():
    lines = {
        "render-values": ["--size", "1920x1080", "--fps", "30000/1001", "--param",
                          "Intensity=0@0s,1@2s", "--start", "1:30", "--duration", "2.5s"],
        "render-slices": ["clip.mp4", "--out", "out.mp4", "--slice", "3/8", "--crf", "18",
                          "--preset", "fast", "--fit", "fill", "--no-audio", "--keep-going"],
        "render-join": ["--join", "whole.mp4", "a.mp4", "b.mp4", "--", "-c.mp4"],
        "render-frames": ["--frames-from", "10", "--frames-to", "5", "--out=frames",
                          "--step-per-frame", "--log"],
        "live-values": ["photo.jpg", "--osc", "9000", "--osc-bind", "0.0.0.0", "--osc-reply",
                        "9001", "--window", "800x600", "--monitor", "2", "--frames", "30",
                        "--paused", "--fullscreen", "--no-vsync", "--preset-dir", "presets"],
        "escapes": ["\x1b]0;title\x07", "--size", "\x1b[2J", "--param", "Alert Text=\x1b[31m",
                    "--colour=\x1b[31mred"],
        "invalid-utf8": ["--out", b"\xff\xfe", b"--\xc0\xaf", b"in\xed\xa0\x80.png"],
        "huge-numbers": ["--frames", "99999999999999999999999", "--size", "4294967296x1",
                         "--fps", "1e309", "--start", "-1e400", "--crf", "-9223372036854775809",
                         "--osc", "65536"],
        "overlong": ["--" + "o" * 3000, "--param", "A" * 5000 + "=" + "9" * 400],
        "flags-with-values": ["--log=yes", "--out", "--frames"],
        "empty-arguments": ["", "--out", "", "", "--params", ""],
    }
    for name, words in lines.items():
        write("options", name,
              b"\x00".join(w if isinstance(w, bytes) else w.encode() for w in words))


images()
options()
