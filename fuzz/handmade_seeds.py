#!/usr/bin/env python3
"""Writes the seed files that ImageMagick cannot write (EXR, farbfeld, QOI) or writes in only a
few variants (DDS, ICO, BMP, PAM, HDR, TGA), into <seed folder>/<target>/. Every picture is a small
gradient, so the fuzzer's mutations stay cheap to decode."""
import os
import struct
import sys
import zlib

W, H = 8, 6


def gradient(alpha):
    """Rows of (r, g, b, a) 8-bit pixels: red fading to blue from top to bottom."""
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            row.append((255 * (H - 1 - y) // (H - 1), 32 * x, 255 * y // (H - 1), 128 if alpha else 255))
        rows.append(row)
    return rows


def write(folder, target, name, data):
    os.makedirs(os.path.join(folder, target), exist_ok=True)
    with open(os.path.join(folder, target, name), "wb") as f:
        f.write(data)


# farbfeld: magic, big-endian width and height, then 16-bit big-endian RGBA.
def farbfeld(alpha):
    out = b"farbfeld" + struct.pack(">II", W, H)
    for row in gradient(alpha):
        for p in row:
            out += struct.pack(">HHHH", *(c * 257 for c in p))
    return out


# QOI: a real encoder, so that every chunk kind (index, diff, luma, run, RGB, RGBA) occurs.
def qoi(alpha, runs):
    channels = 4 if alpha else 3
    out = bytearray(b"qoif" + struct.pack(">IIBB", W, H, channels, 0))
    index = [(0, 0, 0, 0)] * 64
    prev = (0, 0, 0, 255)
    run = 0
    pixels = [p for row in gradient(alpha) for p in row]
    if runs:
        pixels = [pixels[0]] * 10 + pixels[10:]
    for i, p in enumerate(pixels):
        if p == prev:
            run += 1
            if run == 62 or i == len(pixels) - 1:
                out.append(0xC0 | (run - 1))
                run = 0
            continue
        if run:
            out.append(0xC0 | (run - 1))
            run = 0
        h = (p[0] * 3 + p[1] * 5 + p[2] * 7 + p[3] * 11) % 64
        if index[h] == p:
            out.append(h)
        else:
            index[h] = p
            if p[3] == prev[3]:
                dr, dg, db = ((p[c] - prev[c] + 128) % 256 - 128 for c in range(3))
                if -2 <= dr <= 1 and -2 <= dg <= 1 and -2 <= db <= 1:
                    out.append(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2))
                elif -32 <= dg <= 31 and -8 <= dr - dg <= 7 and -8 <= db - dg <= 7:
                    out += bytes([0x80 | (dg + 32), (dr - dg + 8) << 4 | (db - dg + 8)])
                else:
                    out += bytes([0xFE, *p[:3]])
            else:
                out += bytes([0xFF, *p])
        prev = p
    return bytes(out + b"\0" * 7 + b"\1")


def exr_attribute(name, kind, value):
    return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value


def exr_header(version, names, pixel_type, compression, extra=b""):
    """Signature, version field and the attributes every file needs (then `extra`), over W × H."""
    chlist = b"".join(n.encode() + b"\0" + struct.pack("<iB3xii", pixel_type, 0, 1, 1) for n in names) + b"\0"
    header = b"\x76\x2f\x31\x01" + struct.pack("<I", version)
    header += exr_attribute("channels", "chlist", chlist)
    header += exr_attribute("compression", "compression", bytes([compression]))
    header += exr_attribute("dataWindow", "box2i", struct.pack("<4i", 0, 0, W - 1, H - 1))
    header += exr_attribute("displayWindow", "box2i", struct.pack("<4i", 0, 0, W - 1, H - 1))
    header += exr_attribute("lineOrder", "lineOrder", b"\0")
    header += exr_attribute("pixelAspectRatio", "float", struct.pack("<f", 1.0))
    header += exr_attribute("screenWindowCenter", "v2f", struct.pack("<2f", 0, 0))
    header += exr_attribute("screenWindowWidth", "float", struct.pack("<f", 1.0))
    return header + extra + b"\0"


def exr_file(header, chunks):
    """The header, the offset table and the chunks it points at."""
    offset = len(header) + 8 * len(chunks)
    table = b""
    for chunk in chunks:
        table += struct.pack("<Q", offset)
        offset += len(chunk)
    return header + table + b"".join(chunks)


# EXR: one scan line per block, uncompressed, RLE or ZIPS, half or float channels.
def exr(alpha, pixel_type, compression):
    names = ["A", "B", "G", "R"] if alpha else ["B", "G", "R"]
    header = exr_header(2, names, pixel_type, compression)
    channel_of = {"R": 0, "G": 1, "B": 2, "A": 3}
    blocks = []
    for y, row in enumerate(gradient(alpha)):
        raw = b""
        for n in names:
            for p in row:
                value = p[channel_of[n]] / 255.0
                raw += struct.pack("<e" if pixel_type == 1 else "<f", value)
        if compression == 0:
            data = raw
        else:
            # Both RLE and ZIP first interleave the bytes and store their differences.
            t = raw[0::2] + raw[1::2]
            d = bytearray(t)
            for i in range(len(t) - 1, 0, -1):
                d[i] = (t[i] - t[i - 1] + 128 + 256) % 256
            if compression == 2:
                data = zlib.compress(bytes(d))
            else:
                data = b"".join(bytes([0, b]) for b in d)  # runs of one byte each
        blocks.append(struct.pack("<ii", y, len(data)) + data)
    return exr_file(header, blocks)


# Tiled EXR: float B, G, R in 4 × 4 tiles, uncompressed; one level, or mipmaps rounded down.
def exr_tiled(mipmap):
    tile = 4
    tiles = exr_attribute("tiles", "tiledesc", struct.pack("<IIB", tile, tile, 1 if mipmap else 0))
    header = exr_header(2 | 0x200, ["B", "G", "R"], 2, 0, tiles)
    rows = gradient(False)
    chunks = []
    level, width, height = 0, W, H
    while True:
        for ty in range((height + tile - 1) // tile):
            for tx in range((width + tile - 1) // tile):
                data = b""
                for y in range(ty * tile, min(height, ty * tile + tile)):
                    for c in (2, 1, 0):  # B, G, R
                        for x in range(tx * tile, min(width, tx * tile + tile)):
                            data += struct.pack("<f", rows[y << level][x << level][c] / 255.0)
                chunks.append(struct.pack("<5i", tx, ty, level, level, len(data)) + data)
        if not mipmap or (width == 1 and height == 1):
            break
        level, width, height = level + 1, max(1, W >> (level + 1)), max(1, H >> (level + 1))
    return exr_file(header, chunks)


# DDS: the 124-byte header, then the first level; DXT3 blocks, a DX10 header, masked RGB.
def dds(fourcc=None, dxgi=None, bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), body=b"", luminance=False):
    flags = 0x1 | 0x2 | 0x4 | 0x1000
    pf_flags = 0x4 if fourcc else (0x20000 if luminance else 0x40) | (0x1 if masks[3] else 0)
    pixel_format = struct.pack("<II4sI4I", 32, pf_flags, (fourcc or b"\0\0\0\0"), 0 if fourcc else bits, *(
        (0, 0, 0, 0) if fourcc else masks))
    header = struct.pack("<7I", 124, flags, H, W, 0, 0, 1) + b"\0" * 44 + pixel_format + struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    out = b"DDS " + header
    if dxgi is not None:
        out += struct.pack("<5I", dxgi, 3, 0, 1, 0)
    return out + body


def dxt_blocks(block_bytes):
    blocks = (W + 3) // 4 * ((H + 3) // 4)
    block = bytes(range(block_bytes))
    return block * blocks


# ICO: a directory entry pointing at a 32-bit bitmap (with its AND mask) or at a PNG.
def ico_bitmap(bits):
    rows = gradient(True)
    stride = (W * bits // 8 + 3) // 4 * 4
    colours = b""
    pixels = b""
    if bits == 8:
        colours = b"".join(struct.pack("BBBB", p[2], p[1], p[0], 0) for p in rows[0]) + b"\0" * 4 * (256 - W)
    for row in reversed(rows):
        line = b""
        for x, p in enumerate(row):
            line += bytes([x]) if bits == 8 else bytes([p[2], p[1], p[0], p[3]]) if bits == 32 else bytes([p[2], p[1], p[0]])
        pixels += line + b"\0" * (stride - len(line))
    mask = b"\0" * (((W + 31) // 32 * 4) * H)
    dib = struct.pack("<IiiHHIIiiII", 40, W, 2 * H, 1, bits, 0, 0, 0, 0, 0, 0) + colours + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", W, H, 0, 0, 1, bits, len(dib), 22) + dib


# BMP: the file header, an info header of `header` bytes (12: OS/2 1.x with 3-byte palette
# entries; 16 and 64: OS/2 2.x; 40, 52, 56, 108, 124: Windows, the masks in the header from 52
# on, after it for a 40-byte one with bit fields), the palette, `gap` bytes, then the pixels.
def bmp(header, bits, pixels, compression=0, palette=(), masks=(0, 0, 0, 0), gap=0, height=H, colours=None):
    if header == 12:
        info = struct.pack("<IHHHH", 12, W, height, 1, bits)
        table = b"".join(bytes([b, g, r]) for r, g, b in palette)
    else:
        used = len(palette) if colours is None else colours
        info = struct.pack("<IiiHHIIiiII", header, W, height, 1, bits, compression, 0, 2835, 2835, used, 0)
        if header >= 52:
            info += struct.pack("<4I", *masks)
        info = (info + b"\0" * 124)[:header]
        table = b"".join(bytes([b, g, r, 0]) for r, g, b in palette)
    after = b""
    if header == 40 and compression in (3, 6):
        after = struct.pack("<4I", *masks)[: 12 if compression == 3 else 16]
    offset = 14 + len(info) + len(after) + len(table) + gap
    body = info + after + table + b"\xee" * gap + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body


def bmp_rows(bits, stored):
    """Uncompressed rows in the order given, padded to 4 bytes: indices (1 to 8 bits) or values."""
    out = b""
    for row in stored:
        line = bytearray((len(row) * bits + 31) // 32 * 4)
        for x, v in enumerate(row):
            if bits >= 16:
                line[x * bits // 8:(x + 1) * bits // 8] = v.to_bytes(bits // 8, "little")
            else:
                line[x * bits // 8] |= v << (8 - bits - x * bits % 8)
        out += bytes(line)
    return out


def bmp_seeds(folder):
    palette = [(16 * i, 255 - 16 * i, 8 * i) for i in range(16)]
    indices = [[(x + y) % 16 for x in range(W)] for y in range(H)]
    pixels = [p for row in gradient(True) for p in row]
    rgba = [[(p[3] << 24 | p[0] << 16 | p[1] << 8 | p[2]) for p in row] for row in gradient(True)]
    seeds = {
        "core-pal1.bmp": bmp(12, 1, bmp_rows(1, [[(x + y) % 2 for x in range(W)] for y in range(H)]), palette=palette[:2]),
        "core-pal8-short.bmp": bmp(12, 8, bmp_rows(8, indices), palette=palette[:4]),
        "os2v2-16-pal4.bmp": bmp(16, 4, bmp_rows(4, indices), palette=palette),
        "os2v2-64-pal8.bmp": bmp(64, 8, bmp_rows(8, indices), palette=palette),
        "pal2.bmp": bmp(40, 2, bmp_rows(2, [[i % 4 for i in row] for row in indices]), palette=palette[:4]),
        "pal8-gap.bmp": bmp(40, 8, bmp_rows(8, indices), palette=palette, gap=20),
        # Indices past the palette: their pixels are black, never memory.
        "pal8-short-palette.bmp": bmp(40, 8, bmp_rows(8, indices), palette=palette[:4]),
        "pal8-bad-index.bmp": bmp(40, 8, bmp_rows(8, [[200 + i for i in row] for row in indices]), palette=palette),
        "pal1-one-colour.bmp": bmp(40, 1, bmp_rows(1, [[x % 2 for x in range(W)]] * H), palette=palette[:1]),
        "rgb24-top-down.bmp": bmp(40, 24, bmp_rows(24, [[v & 0xFFFFFF for v in row] for row in rgba]), height=-H),
        "rgb16-555.bmp": bmp(40, 16, bmp_rows(16, [[(x * 4) << 10 | (y * 5) << 5 | x for x in range(W)] for y in range(H)])),
        "rgb16-565-bitfields.bmp": bmp(40, 16, bmp_rows(16, [[x << 11 | y << 5 | 31 for x in range(W)] for y in range(H)]),
                                       compression=3, masks=(0xF800, 0x7E0, 0x1F, 0)),
        "rgb32-10bit-v2-52.bmp": bmp(52, 32, bmp_rows(32, [[x << 22 | y << 12 | 1000 for x in range(W)] for y in range(H)]),
                                     compression=3, masks=(0x3FF00000, 0xFFC00, 0x3FF, 0)),
        "rgba16-4444-v3-56.bmp": bmp(56, 16, bmp_rows(16, [[(v >> 28) << 12 | (v >> 20 & 15) << 8 | (v >> 12 & 15) << 4 | (v >> 4 & 15)
                                                          for v in row] for row in rgba]),
                                     compression=3, masks=(0xF00, 0xF0, 0xF, 0xF000), gap=4),
        "rgba32-v4-gap.bmp": bmp(108, 32, bmp_rows(32, rgba), compression=3, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), gap=12),
        "rgba32-v5-plain.bmp": bmp(124, 32, bmp_rows(32, rgba), masks=(0, 0, 0, 0xFF000000)),
        "rgb32-v5-zero-alpha.bmp": bmp(124, 32, bmp_rows(32, [[v & 0xFFFFFF for v in row] for row in rgba]), compression=3,
                                       masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
        "rgb32-fourth-byte.bmp": bmp(40, 32, bmp_rows(32, rgba)),
        "rgba16-alpha-bitfields.bmp": bmp(40, 16, bmp_rows(16, [[(x % 2) << 15 | x << 10 | y for x in range(W)] for y in range(H)]),
                                          compression=6, masks=(0x7C00, 0x3E0, 0x1F, 0x8000)),
    }
    # Run-length rows, bottom first: runs, a literal stretch, a move right, end of row, end of
    # picture before the last row is done (the rest transparent).
    rle8 = b""
    rle4 = b""
    rle24 = b""
    for y in range(H):
        if y == 1:
            rle8 += bytes([0, 8, *range(8)]) + b"\0\0"
            rle4 += bytes([0, 5, 0x12, 0x34, 0x50, 0]) + bytes([3, 0x67]) + b"\0\0"
            rle24 += bytes([0, 3, *range(9), 0]) + bytes([5, 10, 20, 30]) + b"\0\0"
        elif y == 3:
            rle8 += bytes([2, 3, 0, 2, 2, 0, 2, 4]) + b"\0\0"
            rle4 += bytes([2, 0x33, 0, 2, 2, 0, 2, 0x44]) + b"\0\0"
            rle24 += bytes([2, 1, 2, 3, 0, 2, 2, 0, 2, 4, 5, 6]) + b"\0\0"
        elif y == H - 1:
            rle8 += bytes([3, 5, 0, 1])
            rle4 += bytes([3, 0x56, 0, 1])
            rle24 += bytes([3, 7, 8, 9, 0, 1])
        else:
            rle8 += bytes([4, y, 4, y + 1]) + b"\0\0"
            rle4 += bytes([4, y << 4 | (y + 1), 4, 0x9A]) + b"\0\0"
            rle24 += bytes([4, *pixels[y * W][:3], 4, *pixels[y * W + 4][:3]]) + b"\0\0"
    seeds["rle8.bmp"] = bmp(40, 8, rle8, compression=1, palette=palette)
    seeds["rle4.bmp"] = bmp(40, 4, rle4, compression=2, palette=palette)
    seeds["rle24-os2v2.bmp"] = bmp(64, 24, rle24, compression=4)
    for name, data in seeds.items():
        write(folder, "fuzz_bmp", name, data)
# PNG: a small picture with an iCCP profile and zTXt EXIF text, each larger inflated than the file.
def png_with_metadata():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes(x * 16 % 256 for x in range(3 * W)) for _ in range(H))
    profile = b"\0\0\x40\0" + b"\0" * 0x3FFC
    text = b"\nexif\n    3000\n" + b"00" * 3000
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
            chunk(b"iCCP", b"ProPhoto\0\0" + zlib.compress(profile)) +
            chunk(b"zTXt", b"Raw profile type exif\0\0" + zlib.compress(text)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# TIFF: samples wider than 8 bits (12, 32-bit integers, 32- and 64-bit floats), little-endian,
# uncompressed, in one strip or one tile, grey or RGB with alpha; ImageMagick writes float files
# only with a complaint and an error status.
def tiff_wide(bits, sample_format, samples, tiled=False):
    photometric = 2 if samples >= 3 else 1
    extra = samples in (2, 4)
    count = W * samples
    if sample_format == 3:
        values = [(i % 7) / 5.0 - 0.2 for i in range(count)]
        row = struct.pack("<%d%s" % (count, "f" if bits == 32 else "d"), *values)
    elif bits == 12:
        packed = 0
        for i in range(count):
            packed = packed << 12 | (i * 97 % 4096)
        pad = (-12 * count) % 8
        row = (packed << pad).to_bytes((12 * count + pad) // 8, "big")
    else:
        row = struct.pack("<%dI" % count, *((i * 0x0F0F0F0F) & 0xFFFFFFFF for i in range(count)))
    rows = H
    if tiled:
        width_bytes = len(row) // W * 16 if bits != 12 else (12 * 16 * samples + 7) // 8
        row = row + b"\0" * (width_bytes - len(row))
        rows = 16
    data = row * rows
    entries = [(256, 3, 1, W), (257, 3, 1, H), (259, 3, 1, 1), (262, 3, 1, photometric), (277, 3, 1, samples),
               (284, 3, 1, 1)]
    entries += [(322, 3, 1, 16), (323, 3, 1, 16), (324, 4, 1, 0), (325, 4, 1, len(data))] if tiled else \
               [(273, 4, 1, 0), (278, 3, 1, H), (279, 4, 1, len(data))]
    if extra:
        entries.append((338, 3, 1, 2))
    # Bits and sample format, one a sample, in a block after the directory.
    after = 8 + 2 + 12 * (len(entries) + 2) + 4
    per_sample = struct.pack("<%dH" % samples, *([bits] * samples)) + struct.pack("<%dH" % samples, *([sample_format] * samples))
    data_at = after + len(per_sample)
    fixed = []
    for tag, kind, n, value in entries + [(258, 3, samples, after), (339, 3, samples, after + 2 * samples)]:
        if tag in (273, 324):
            value = data_at
        if tag in (258, 339) and samples <= 2:
            value = int.from_bytes(per_sample[(0 if tag == 258 else 2 * samples):][:2 * samples].ljust(4, b"\0"), "little")
        fixed.append((tag, kind, n, value))
    directory = struct.pack("<H", len(fixed))
    for tag, kind, n, value in sorted(fixed):
        directory += struct.pack("<HHI", tag, kind, n) + (struct.pack("<HH", value, 0) if kind == 3 and n == 1 else struct.pack("<I", value))
    return b"II*\0" + struct.pack("<I", 8) + directory + struct.pack("<I", 0) + per_sample + data


# TIFF in colour spaces libtiff's RGBA reader does not read (16-bit CMYK) or reads plainly
# (8-bit CIE L*a*b*), and a Group 3 fax whose rows lack their EOL codes; one strip each,
# little-endian, each sample's bit count in a block after the directory.
def tiff_page(bits, samples, photometric, data, compression=1):
    per_sample = struct.pack("<%dH" % samples, *([bits] * samples))
    entries = [(256, 3, 1, W), (257, 3, 1, H), (259, 3, 1, compression), (262, 3, 1, photometric),
               (273, 4, 1, 0), (277, 3, 1, samples), (278, 3, 1, H), (279, 4, 1, len(data)), (284, 3, 1, 1)]
    after = 8 + 2 + 12 * (len(entries) + 1) + 4
    bits_entry = (258, 3, samples, after) if samples > 2 else \
        (258, 3, samples, int.from_bytes(per_sample.ljust(4, b"\0"), "little"))
    directory = struct.pack("<H", len(entries) + 1)
    for tag, kind, n, value in sorted(entries + [bits_entry]):
        if tag == 273:
            value = after + len(per_sample)
        directory += struct.pack("<HHI", tag, kind, n) + (struct.pack("<HH", value, 0) if kind == 3 and n == 1 else struct.pack("<I", value))
    return b"II*\0" + struct.pack("<I", 8) + directory + struct.pack("<I", 0) + per_sample + data


# Modified Huffman rows of 8 pixels without EOL codes, one after another: 8 white (10011), then
# 4 white and 4 black (1011, 011).
def fax_rows_without_eol():
    bits = "".join("10011" if y % 2 == 0 else "1011011" for y in range(H))
    bits += "0" * (-len(bits) % 8)
    return int(bits, 2).to_bytes(len(bits) // 8, "big")


def main():
    folder = sys.argv[1]
    for alpha in (False, True):
        a = "rgba" if alpha else "rgb"
        write(folder, "fuzz_farbfeld", a + ".ff", farbfeld(alpha))
        write(folder, "fuzz_qoi", a + ".qoi", qoi(alpha, False))
        write(folder, "fuzz_qoi", a + "-run.qoi", qoi(alpha, True))
        for pixel_type, kind in ((1, "half"), (2, "float")):
            for compression, method in ((0, "none"), (1, "rle"), (2, "zips")):
                write(folder, "fuzz_exr", f"{a}-{kind}-{method}.exr", exr(alpha, pixel_type, compression))
    write(folder, "fuzz_exr", "tiled.exr", exr_tiled(False))
    write(folder, "fuzz_exr", "tiled-mipmap.exr", exr_tiled(True))
    write(folder, "fuzz_dds", "dxt3.dds", dds(fourcc=b"DXT3", body=dxt_blocks(16)))
    write(folder, "fuzz_dds", "dx10-bc1.dds", dds(fourcc=b"DX10", dxgi=71, body=dxt_blocks(8)))
    write(folder, "fuzz_dds", "dx10-bc3.dds", dds(fourcc=b"DX10", dxgi=77, body=dxt_blocks(16)))
    write(folder, "fuzz_dds", "rgb565.dds", dds(bits=16, masks=(0xF800, 0x7E0, 0x1F, 0), body=bytes(range(2 * W * H))))
    write(folder, "fuzz_dds", "bgra.dds", dds(body=bytes(range(4 * W * H))))
    write(folder, "fuzz_dds", "l8.dds", dds(bits=8, masks=(0xFF, 0, 0, 0), luminance=True, body=bytes(range(W * H))))
    write(folder, "fuzz_dds", "a8l8.dds", dds(bits=16, masks=(0xFF, 0, 0, 0xFF00), luminance=True, body=bytes(range(2 * W * H))))
    write(folder, "fuzz_dds", "l16.dds", dds(bits=16, masks=(0xFFFF, 0, 0, 0), luminance=True, body=bytes(range(2 * W * H))))
    write(folder, "fuzz_dds", "d3d9-a8l8.dds", dds(fourcc=struct.pack("<I", 51), body=bytes(range(2 * W * H))))
    write(folder, "fuzz_dds", "dx10-r16.dds", dds(fourcc=b"DX10", dxgi=56, body=bytes(range(2 * W * H))))
    write(folder, "fuzz_png", "metadata.png", png_with_metadata())
    write(folder, "fuzz_tiff", "grey12.tif", tiff_wide(12, 1, 1))
    write(folder, "fuzz_tiff", "rgba32.tif", tiff_wide(32, 1, 4))
    write(folder, "fuzz_tiff", "float32-rgb.tif", tiff_wide(32, 3, 3))
    write(folder, "fuzz_tiff", "float64-grey-alpha.tif", tiff_wide(64, 3, 2))
    write(folder, "fuzz_tiff", "tiled-float32.tif", tiff_wide(32, 3, 3, tiled=True))
    write(folder, "fuzz_tiff", "tiled-grey12.tif", tiff_wide(12, 1, 1, tiled=True))
    write(folder, "fuzz_tiff", "cmyk16.tif", tiff_page(16, 4, 5, bytes(i * 37 % 256 for i in range(8 * W * H))))
    write(folder, "fuzz_tiff", "lab8.tif", tiff_page(8, 3, 8, bytes(i * 53 % 256 for i in range(3 * W * H))))
    write(folder, "fuzz_tiff", "fax-without-eol.tif", tiff_page(1, 1, 0, fax_rows_without_eol(), compression=3))
    for bits in (8, 24, 32):
        write(folder, "fuzz_ico", f"bitmap{bits}.ico", ico_bitmap(bits))
    bmp_seeds(folder)
    write(folder, "fuzz_pnm", "rgba.pam", b"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + bytes(range(16)))
    write(folder, "fuzz_pnm", "grey16.pam", b"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n\1\2\3\4")
    write(folder, "fuzz_pnm", "comment.ppm", b"P3\n# a comment\n2 1\n255\n1 2 3 4 5 6\n")
    write(folder, "fuzz_pnm", "plain.pbm", b"P1\n3 2\n101\n010\n")
    write(folder, "fuzz_hdr", "rle.hdr", hdr_rle())
    for little in (True, False):
        for value in (1, 6, 8):
            write(folder, "fuzz_orientation", f"{'ii' if little else 'mm'}-{value}.exif", exif(little, value))
        write(folder, "fuzz_orientation", f"{'ii' if little else 'mm'}-dated.exif", exif_dated(little))
    write(folder, "fuzz_page_line", "plain", b"images\0photo.jpg\0previews\0photo")
    write(folder, "fuzz_page_line", "escaped", "a b\0caf\u00e9 #1?&<\"'>.jpg\0\\p%\0x\ty\n".encode())
    write(folder, "fuzz_quoted", "plain", b"/home/user/photos/a.jpg")
    write(folder, "fuzz_quoted", "escaped", "caf\u00e9 \"q\" 'x' \\ \t\r\n\0 e\u0301 \u200b\u00ad".encode() + b" \xff\xc3")
    write(folder, "fuzz_hdr", "flat.hdr", b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + bytes(range(100, 116)))


# An EXIF block: "Exif\0\0", the TIFF header, then a directory of two entries, Orientation second.
def exif(little, value):
    order = "<" if little else ">"
    tiff = (b"II*\0" if little else b"MM\0*") + struct.pack(order + "I", 8)
    tiff += struct.pack(order + "H", 2)
    tiff += struct.pack(order + "HHII", 0x010F, 2, 4, 0x00414243)  # Make, ASCII in place
    tiff += struct.pack(order + "HHIH2x", 0x0112, 3, 1, value)
    return b"Exif\0\0" + tiff + struct.pack(order + "I", 0)


# An EXIF block whose first directory points to an Exif directory holding the date taken, its
# offset (both beyond the entries) and its fraction of a second (in the entry itself).
def exif_dated(little):
    order = "<" if little else ">"
    date, offset = b"2021:06:15 08:30:05\0", b"+02:00\0"
    exif_at = 8 + 2 + 12 + 4
    values_at = exif_at + 2 + 3 * 12 + 4
    tiff = (b"II*\0" if little else b"MM\0*") + struct.pack(order + "I", 8)
    tiff += struct.pack(order + "HHHII", 1, 0x8769, 4, 1, exif_at) + struct.pack(order + "I", 0)
    tiff += struct.pack(order + "H", 3)
    tiff += struct.pack(order + "HHII", 0x9003, 2, len(date), values_at)
    tiff += struct.pack(order + "HHII", 0x9011, 2, len(offset), values_at + len(date))
    tiff += struct.pack(order + "HHI", 0x9291, 2, 3) + b"25\0\0"
    tiff += struct.pack(order + "I", 0) + date + offset
    return b"Exif\0\0" + tiff


# Radiance HDR with new-style run-length rows (width 8 .. 32767): runs and literals per channel.
def hdr_rle():
    width = 9
    out = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y 2 +X %d\n" % width
    for y in range(2):
        out += bytes([2, 2, width >> 8, width & 0xFF])
        for c in range(4):
            out += bytes([128 + 5, 100 + c]) + bytes([4]) + bytes([110 + y, 111, 112, 113])
    return out


if __name__ == "__main__":
    main()
