#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/*/seed-*).

The layouts are described at the top of core_target.cpp and
console_target.cpp; imageio_target.cpp takes whole picture files. Run again
after changing any; inputs the fuzzer added and the crash files are left alone.
"""
import pathlib
import random
import struct
import zlib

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


# The picture readers: whole files, BMP in each header form the lab takes and
# PNG in each colour type and bit depth, then edited copies of both.
pics = random.Random(15)


def bmp_file(w, h, info=40, gap=0, top_down=False, cut_padding=False, bpp=24, compression=0,
             planes=1, offset=None):
    row = 3 * w
    stride = (row + 3) // 4 * 4
    head = bytearray(max(54, 14 + info + gap))
    data_at = len(head) if offset is None else offset
    head[0:2] = b"BM"
    struct.pack_into("<I", head, 2, len(head) + stride * h)
    struct.pack_into("<I", head, 10, data_at)
    struct.pack_into("<IiiHHI", head, 14, info, w, -h if top_down else h, planes, bpp, compression)
    struct.pack_into("<I", head, 34, stride * h)
    body = bytearray()
    for _ in range(h):
        body += pics.randbytes(row) + b"\xee" * (stride - row)
    if cut_padding:
        body = body[:len(body) - (stride - row)]
    return bytes(head + body)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_rows(w, h, bits):
    rows = bytearray()
    for _ in range(h):
        rows += bytes([pics.randrange(5)]) + pics.randbytes((w * bits + 7) // 8)
    return rows


def png_file(w, h, colour=2, depth=8, interlace=False, before_data=(), idat_parts=1, after=()):
    bits = CHANNELS[colour] * depth
    if interlace:
        raw = bytearray()
        for x0, y0, dx, dy in ADAM7:
            pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
            if pw > 0 and ph > 0:
                raw += png_rows(pw, ph, bits)
    else:
        raw = png_rows(w, h, bits)
    packed = zlib.compress(bytes(raw), 9)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, int(interlace)))
    if colour == 3:  # a full palette: every index of the depth has its colour
        out += chunk(b"PLTE", pics.randbytes(3 * (1 << depth)))
    for c in before_data:
        out += c
    step = (len(packed) + idat_parts - 1) // idat_parts
    for at in range(0, len(packed), step):
        out += chunk(b"IDAT", packed[at:at + step])
    for c in after:
        out += c
    return out + chunk(b"IEND", b"")


def with_ihdr(png, **fields):
    w, h, depth, colour, comp, filt, inter = struct.unpack(">IIBBBBB", png[16:29])
    v = dict(w=w, h=h, depth=depth, colour=colour, comp=comp, filt=filt, inter=inter) | fields
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", v["w"], v["h"], v["depth"], v["colour"], v["comp"],
                                      v["filt"], v["inter"]))
    return png[:8] + ihdr + png[33:]


def imageio(name, data):
    write("imageio", name, data)


for name, kw in [("40", {}), ("52", {"info": 52}), ("56", {"info": 56}), ("64", {"info": 64}),
                 ("108", {"info": 108}), ("124", {"info": 124}), ("gap", {"gap": 7}),
                 ("top-down", {"top_down": True}), ("top-down-124-gap", {"info": 124, "gap": 6, "top_down": True}),
                 ("last-padding-cut", {"cut_padding": True}), ("top-down-padding-cut", {"top_down": True, "cut_padding": True})]:
    imageio(f"bmp-{name}-5x3", bmp_file(5, 3, **kw))
imageio("bmp-1x1", bmp_file(1, 1))
imageio("bmp-4x4-no-padding", bmp_file(4, 4))
imageio("bmp-13x7", bmp_file(13, 7))
imageio("bmp-trailing-bytes", bmp_file(3, 2) + b"more")
valid = bmp_file(5, 3)
for name, data in [("bpp-32", bmp_file(5, 3, bpp=32)), ("bpp-8", bmp_file(5, 3, bpp=8)),
                   ("rle8", bmp_file(5, 3, compression=1)), ("bitfields", bmp_file(5, 3, compression=3)),
                   ("core-header-12", bmp_file(5, 3, info=12)), ("planes-0", bmp_file(5, 3, planes=0)),
                   ("offset-in-headers", bmp_file(5, 3, offset=20)),
                   ("offset-past-end", bmp_file(5, 3, offset=0x7FFFFFF0)),
                   ("info-past-offset", bmp_file(5, 3, info=124, offset=54)),
                   ("cut-in-header", valid[:30]), ("cut-in-last-row", valid[:-3]), ("magic-only", b"BM")]:
    imageio(f"bmp-{name}", data)
for name, at, value in [("width-0", 18, 0), ("width-negative", 18, 0xFFFFFFFB), ("height-0", 22, 0),
                        ("height-int-min", 22, 0x80000000), ("height-taller", 22, 9),
                        ("too-large", 18, 0x10000000), ("huge-top-down", 22, 0x80000001),
                        ("18919x18919", 18, 18919)]:
    edited = bytearray(valid)
    struct.pack_into("<I", edited, at, value)
    if name == "18919x18919":
        struct.pack_into("<I", edited, 22, 18919)
    imageio(f"bmp-{name}", bytes(edited))

for colour, depths in {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}.items():
    for depth in depths:
        imageio(f"png-c{colour}-d{depth}-5x3", png_file(5, 3, colour, depth))
    imageio(f"png-c{colour}-d{depths[-1]}-interlaced-9x10", png_file(9, 10, colour, depths[-1], interlace=True))
imageio("png-1x1", png_file(1, 1))
imageio("png-3-idat", png_file(6, 5, idat_parts=3))
imageio("png-ancillary", png_file(4, 4, before_data=[
    chunk(b"gAMA", struct.pack(">I", 45455)), chunk(b"sRGB", b"\0"),
    chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)),
    chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)), chunk(b"bKGD", struct.pack(">HHH", 1, 2, 3)),
    chunk(b"tRNS", struct.pack(">HHH", 10, 20, 30)), chunk(b"sBIT", b"\x05\x06\x05")],
    after=[chunk(b"tEXt", b"Comment\0seed"), chunk(b"tIME", struct.pack(">HBBBBB", 2026, 1, 2, 3, 4, 5))]))
imageio("png-palette-trns", png_file(4, 4, 3, 8, before_data=[chunk(b"tRNS", pics.randbytes(100))]))
imageio("png-gray-trns", png_file(4, 4, 0, 16, before_data=[chunk(b"tRNS", b"\x01\x02")]))
imageio("png-iccp", png_file(3, 3, before_data=[chunk(b"iCCP", b"fake\0\0" + zlib.compress(bytes(200)))]))

good = png_file(5, 3)
bad_crc = bytearray(good)
bad_crc[29] ^= 0x55
idat = good.index(b"IDAT") - 4
idat_len = struct.unpack(">I", good[idat:idat + 4])[0]
for name, data in [("ihdr-crc", bytes(bad_crc)), ("signature-only", good[:8]), ("cut-in-ihdr", good[:20]),
                   ("cut-in-idat", good[:idat + 8 + idat_len // 2]), ("no-iend", good[:-12]),
                   ("no-idat", good[:idat] + good[-12:]),
                   ("idat-short", good[:idat] + chunk(b"IDAT", zlib.compress(bytes(10))) + good[-12:]),
                   ("idat-long", good[:idat] + chunk(b"IDAT", zlib.compress(bytes(400))) + good[-12:]),
                   ("filter-5", good[:idat] + chunk(b"IDAT", zlib.compress(b"\x05" + bytes(15) + b"\0" * 32)) + good[-12:]),
                   ("not-zlib", good[:idat] + chunk(b"IDAT", pics.randbytes(40)) + good[-12:]),
                   ("unknown-critical", good[:idat] + chunk(b"XYZW", b"data") + good[idat:]),
                   ("chunk-length-huge", good[:idat] + b"\x7f\xff\xff\xff" + good[idat + 4:]),
                   ("palette-missing", with_ihdr(good, colour=3)),
                   ("colour-2-depth-4", with_ihdr(good, depth=4)), ("colour-5", with_ihdr(good, colour=5)),
                   ("width-0", with_ihdr(good, w=0)), ("height-0", with_ihdr(good, h=0)),
                   ("width-2g", with_ihdr(good, w=0x80000000)), ("wider", with_ihdr(good, w=6)),
                   ("20000x17000", with_ihdr(good, w=20000, h=17000)),
                   ("18919x18919", with_ihdr(good, w=18919, h=18919)),
                   ("1000000x1", with_ihdr(good, w=1000000, h=1)),
                   ("interlace-2", with_ihdr(good, inter=2)), ("compression-1", with_ihdr(good, comp=1))]:
    imageio(f"png-{name}", data)


# PPM and PGM, and two JPEGs that cjpeg wrote from an 8 x 8 PPM (baseline
# with optimised tables; progressive grey), kept as bytes so that this script
# needs no encoder.
def pnm(magic, w, h, maxval, samples, head_extra=b""):
    return magic + head_extra + b"\n%d %d\n%d\n" % (w, h, maxval) + samples


imageio("ppm-8bit-5x3", pnm(b"P6", 5, 3, 255, pics.randbytes(45)))
imageio("ppm-16bit-3x2", pnm(b"P6", 3, 2, 65535, pics.randbytes(36)))
imageio("ppm-maxval-100-2x2", pnm(b"P6", 2, 2, 100, bytes(range(0, 96, 8))))
imageio("ppm-comments", pnm(b"P6", 2, 1, 255, bytes(6), b" # a comment\n# another"))
imageio("pgm-4x4", pnm(b"P5", 4, 4, 255, pics.randbytes(16)))
imageio("pgm-16bit-2x2", pnm(b"P5", 2, 2, 1000, b"\x03\xe8\x00\x00\x01\xf4\x00\x01"))
imageio("ppm-cut", pnm(b"P6", 5, 3, 255, bytes(20)))
imageio("ppm-sample-above-maxval", pnm(b"P5", 1, 1, 10, b"\x0b"))
jpeg_baseline = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123"
    "251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffdb0043011112"
    "121815182f1a1a2f63423842636363636363636363636363636363636363636363636363636363636363636363636363"
    "6363636363636363636363636363ffc00011080008000803012200021101031101ffc400150001010000000000000000"
    "0000000000000002ffc4001d1000010402030000000000000000000000010002032104110561c1ffc400150101010000"
    "0000000000000000000000000003ffc400201100010303050100000000000000000000010203040021c11112314191a1"
    "ffda000c03010002110311003f00a91acc3e31b1d874954754344f835da222bc6407372d5c927e5b144ca722b480df77"
    "3ee98affd9")
jpeg_progressive_grey = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123"
    "251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc2000b080008"
    "000801011100ffc40014000100000000000000000000000000000001ffda00080101000000017fffc400161000030000"
    "000000000000000000000000010322ffda000801010001050230bfffc400161000030000000000000000000000000000"
    "001151ffda0008010100063f0254ffc400161001010100000000000000000000000000010041ffda0008010100013f21"
    "00ea7fffda00080101000000107fffc4001910000300030000000000000000000000000111210061c1ffda0008010100"
    "013f10a5042150227816f3ffd9")
imageio("jpeg-baseline-8x8", jpeg_baseline)
imageio("jpeg-progressive-grey-8x8", jpeg_progressive_grey)
imageio("jpeg-cut", jpeg_baseline[:200])
imageio("jpeg-icc", jpeg_baseline[:2] + b"\xff\xe2\x00\x14ICC_PROFILE\x00\x01\x01" + bytes(4) + jpeg_baseline[2:])
