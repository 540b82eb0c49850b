#!/usr/bin/env python3
"""Writes the seed corpus of both fuzz targets (fuzz/corpus/*/seed-*).

The layouts are described at the top of core_target.cpp and
console_target.cpp. Run again after changing either; inputs the fuzzer added
and the crash files are left alone.
"""
import pathlib
import random
import struct

HERE = pathlib.Path(__file__).resolve().parent
rng = random.Random(425)


def bmp(w, h, pad=None, byte=None):
    row = 3 * w
    padding = (4 - row % 4) % 4 if pad is None else pad
    head = bytearray(54)
    head[0:2] = b"BM"
    struct.pack_into("<I", head, 2, 54 + (row + padding) * h)  # file size
    struct.pack_into("<I", head, 10, 54)                      # pixel data offset
    struct.pack_into("<IiiHH", head, 14, 40, w, h, 1, 24)     # info size, width, height, planes, bits
    struct.pack_into("<I", head, 34, (row + padding) * h)
    body = bytearray()
    for y in range(h):
        body += bytes((byte(y * row + i) if byte else rng.randrange(256)) for i in range(row))
        body += b"\xee" * padding
    return bytes(head + body)


def write(target, name, data):
    d = HERE / "corpus" / target
    d.mkdir(parents=True, exist_ok=True)
    (d / f"seed-{name}").write_bytes(data)


# The core: even first byte, a small picture; odd, any dimensions over a short buffer.
def core_picture(w, h, s, tags):
    return bytes([0]) + struct.pack("<HHH", w - 1, h - 1, s) + bytes(tags)


for w, h, s in [(1, 1, 0), (2, 2, 0), (3, 2, 2), (5, 3, 2), (7, 9, 3), (12, 12, 1),
                (12, 12, 65535), (4, 6, 5), (1, 12, 7), (12, 1, 0)]:
    n = 3 * w * h
    write("core", f"bytes-{w}x{h}-s{s}", core_picture(w, h, s, [rng.randrange(252) for _ in range(n)]))
    awkward = []
    for _ in range(n):
        awkward += rng.choice([[0xFC], [0xFD], [0xFF, rng.randrange(16)],
                               [0xFE] + list(rng.randbytes(4)), [rng.randrange(252)]])
    write("core", f"awkward-{w}x{h}-s{s}", core_picture(w, h, s, awkward))
write("core", "black-5x4-s2", core_picture(5, 4, 2, [0] * 60))

for w, h, n in [(65536, 65536, 0), (1431655766, 1, 3), (18919, 18919, 63), (0, 5, 3), (5, 0, 0),
                (4, 4, 47), (1, 1, 2), (357913941, 1, 63), (0xFFFFFFFF, 0xFFFFFFFF, 1)]:
    write("core", f"refused-{w}x{h}-n{n}", bytes([1]) + struct.pack("<IIHB", w, h, 2, n))


# The console: run, three parameters, typed answers, a byte 0, test.bmp.
def console(kind, typed, file=b"", p=(0, 0, 0)):
    return bytes([kind, *p]) + typed + b"\0" + file


small = bmp(2, 2)
for name, typed in [("width-0", b"0\n"), ("not-a-number", b"abc\n"), ("no-answers", b""),
                    ("height-0", b"4 0\n"), ("factor-1", b"2 2 1\n"), ("factor-65537", b"2 2 65537\n"),
                    ("65536x65536", b"65536\n65536\n0\n"), ("negative-width", b"-1 2 0\n"),
                    ("1431655766x1", b"1431655766 1 0\n"), ("18919x18919", b"18919 18919 0\n"),
                    ("99999999999x48", b"99999999999 48 0\n"), ("sign-only", b"2 2 +\n"),
                    ("2147483648x2147483648", b"2147483648 2147483648 0\n")]:
    write("console", name, console(0, typed, small))

for name, w, h, s, file in [("2x2", 2, 2, 0, small), ("3x2-s2", 3, 2, 2, bmp(3, 2)),
                            ("5x3-s2", 5, 3, 2, bmp(5, 3)), ("7x9-s3", 7, 9, 3, bmp(7, 9)),
                            ("1x1", 1, 1, 0, bmp(1, 1)), ("2x2-no-padding", 2, 2, 2, bmp(2, 2, pad=0)),
                            ("black-5x4-s2", 5, 4, 2, bmp(5, 4, byte=lambda i: 0)),
                            ("uneven-surplus", 2, 2, 0, bmp(2, 2, pad=0) + b"xyz"),
                            ("header-disagrees", 2, 4, 0, bmp(4, 2, pad=0)),
                            ("not-a-bmp", 2, 2, 0, bytes(range(54)) + bmp(2, 2)[54:]),
                            ("one-byte-short", 4, 4, 0, bmp(4, 4)[:101]),
                            ("header-only", 1, 1, 0, bmp(1, 1)[:54]), ("empty", 4, 4, 0, b""),
                            ("typed-larger", 5, 4, 0, bmp(4, 4)), ("16x16-s65535", 16, 16, 65535, bmp(16, 16))]:
    write("console", name, console(0, f"{w}\n{h}\n{s}\n".encode(), file))
write("console", "one-line", console(1, b"3 2 2\n", bmp(3, 2)))
write("console", "spread-out", console(2, b"  +3\n\n 2 \t 2", bmp(3, 2)))

for k, name in enumerate(["missing", "folder", "dev-zero", "dangling-link"]):
    write("console", f"input-{name}", console(4, b"2 2 0\n", b"", (k, 0, 0)))

full = bmp(5, 3)
length = len(full)
for name, room, close_fails in [("full-disk", 0, 0), ("header-only-fits", 54, 0), ("one-row-fits", 70, 0),
                                ("one-byte-short", length - 1, 0), ("fits", length, 0),
                                ("close-fails", length, 1)]:
    write("console", f"disk-{name}", console(5, b"5 3 2\n", full, (room & 255, room >> 8, close_fails)))

for name, at in [("at-0", 0), ("in-the-header-peek", 10), ("after-the-peek", 30),
                 ("in-row-0", 60), ("in-the-last-row", length - 3),
                 ("in-the-last-padding", length - 1), ("at-the-end", length)]:
    write("console", f"read-fails-{name}", console(3, b"5 3 2\n", full, (at & 255, at >> 8, 0)))

for i in range(4):
    for o in range(4):
        write("console", f"file-check-{i}{o}", console(6, b"12", small, (i, o, 0)))
for k in range(5):
    write("console", f"arguments-{k}", console(7, b"", small, (k, 0, 0)))
