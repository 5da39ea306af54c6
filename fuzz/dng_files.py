#!/usr/bin/env python3
"""Writes small DNG files with tifffile: a Bayer mosaic (RGGB, 12 bits in 16-bit samples) of a
smooth colour pattern, from a camera whose colour matrix is sRGB's own, so that LibRaw develops it
to about the pattern. Optionally with an embedded preview as a DNG keeps one: a reduced-resolution
directory (NewSubFileType 1), either a given JPEG file or an uncompressed 8-bit RGB bitmap.

    dng_files.py OUT.dng WIDTH HEIGHT [--jpeg-preview FILE] [--rgb-preview WxH] [--orientation N]
    dng_files.py --seeds FOLDER JPEG     (the fuzz seeds, in FOLDER/fuzz_raw/; JPEG a small preview)

With a preview, the first directory holds the preview and a sub-directory the mosaic, as cameras
write them; without, the first directory is the mosaic. The pattern: red grows from left to
right, green from top to bottom, blue is a quarter of full scale."""
import argparse
import os
import struct
import sys

import numpy
import tifffile
import tifffile.tifffile


def _never_called(*_args, **_kwargs):
    raise AssertionError("the JPEG preview is written as it is, never encoded")


# tifffile looks up its JPEG encoder even for strips that come already encoded, which it writes as
# they are; without the imagecodecs package it has none, so it gets a stand-in that is never used.
if not hasattr(tifffile.tifffile.imagecodecs, "jpeg_encode"):
    tifffile.tifffile.imagecodecs.jpeg_encode = _never_called

WHITE = 4095  # the white level: 12 bits


def pattern(width, height):
    """The scene, linear, as rows of (r, g, b) in 0 … 1."""
    x = numpy.linspace(0.05, 0.95, width)[numpy.newaxis, :].repeat(height, 0)
    y = numpy.linspace(0.05, 0.95, height)[:, numpy.newaxis].repeat(width, 1)
    return numpy.stack([x, y, numpy.full((height, width), 0.25)], axis=2)


def mosaic(width, height):
    """The scene sampled through an RGGB colour filter array, as 16-bit samples."""
    scene = pattern(width, height)
    cfa = numpy.empty((height, width), numpy.uint16)
    for dy, dx, channel in ((0, 0, 0), (0, 1, 1), (1, 0, 1), (1, 1, 2)):
        cfa[dy::2, dx::2] = numpy.round(scene[dy::2, dx::2, channel] * WHITE)
    return cfa


def rgb_bitmap(width, height):
    """The scene as 8-bit RGB with a plain 1/2.2 tone curve, for an uncompressed preview."""
    return numpy.round(pattern(width, height) ** (1 / 2.2) * 255).astype(numpy.uint8)


def srational(values):
    out = []
    for v in values:
        out += [int(round(v * 10000)), 10000]
    return out


# The tags that make a directory of samples a DNG's raw picture. The colour matrix maps XYZ to
# the camera's space: here XYZ to linear sRGB, so that the camera's space is sRGB.
def dng_tags(orientation):
    xyz_to_srgb = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570]
    return [
        (50706, "B", 4, (1, 4, 0, 0), True),  # DNGVersion
        (50707, "B", 4, (1, 1, 0, 0), True),  # DNGBackwardVersion
        (50708, "s", 0, "Mosaiko Test Camera", True),  # UniqueCameraModel
        (271, "s", 0, "Mosaiko", True),  # Make
        (272, "s", 0, "Test Camera", True),  # Model
        (274, "H", 1, orientation, True),  # Orientation
        (50721, "2i", 9, srational(xyz_to_srgb), True),  # ColorMatrix1
        (50778, "H", 1, 21, True),  # CalibrationIlluminant1: D65
        (50728, "2I", 3, (1, 1, 1, 1, 1, 1), True),  # AsShotNeutral
    ]


def raw_tags():
    return [
        (33421, "H", 2, (2, 2), True),  # CFARepeatPatternDim
        (33422, "B", 4, (0, 1, 1, 2), True),  # CFAPattern: R G / G B
        (50717, "H", 1, WHITE, True),  # WhiteLevel
        (50714, "H", 1, 0, True),  # BlackLevel
    ]


def write_dng(path, width, height, jpeg_preview=None, rgb_preview=None, orientation=1):
    cfa = mosaic(width, height)
    with tifffile.TiffWriter(path) as tif:
        if jpeg_preview is None and rgb_preview is None:
            tif.write(cfa, photometric="cfa", subfiletype=0, rowsperstrip=height,
                      extratags=dng_tags(orientation) + raw_tags(), metadata=None)
            return
        main_tags = dng_tags(orientation)
        if jpeg_preview is not None:
            jpeg = open(jpeg_preview, "rb").read()
            pw, ph = jpeg_size(jpeg)
            # Already compressed: tifffile writes the bytes as the one strip, as they are.
            tif.write(iter([jpeg]), shape=(ph, pw, 3), dtype=numpy.uint8, photometric="ycbcr",
                      subsampling=(2, 2), compression=7, rowsperstrip=ph, subfiletype=1, subifds=1,
                      extratags=main_tags, metadata=None)
        else:
            pw, ph = rgb_preview
            tif.write(rgb_bitmap(pw, ph), photometric="rgb", subfiletype=1, subifds=1, rowsperstrip=ph,
                      extratags=main_tags, metadata=None)
        tif.write(cfa, photometric="cfa", subfiletype=0, rowsperstrip=height, extratags=raw_tags(), metadata=None)


def jpeg_size(jpeg):
    """The width and height in a JPEG's start-of-frame segment."""
    at = 2
    while at + 9 < len(jpeg):
        marker = jpeg[at + 1]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return int.from_bytes(jpeg[at + 7:at + 9], "big"), int.from_bytes(jpeg[at + 5:at + 7], "big")
        at += 2 + int.from_bytes(jpeg[at + 2:at + 4], "big")
    sys.exit("dng_files.py: no frame in the JPEG preview")


def x3f(jpeg, rotation):
    """A Sigma X3F (version 2.2), which LibRaw here does not know: the header, one image section
    holding `jpeg` as the preview (type 2, format 18), the directory of sections, its offset."""
    w, h = jpeg_size(jpeg)
    header = b"FOVb" + struct.pack("<I16sIIII", 0x00020002, b"\x11" * 16, 0, 2688, 1792, rotation)
    header += b"Auto".ljust(32, b"\0") + bytes(32 + 128)
    section = b"SECi" + struct.pack("<IIIIII", 0x00020000, 2, 18, w, h, 0) + jpeg
    directory = b"SECd" + struct.pack("<III", 0x00020000, 1, len(header)) + struct.pack("<I", len(section)) + b"IMA2"
    return header + section + directory + struct.pack("<I", len(header) + len(section))


def unknown_tiff_raw(jpeg):
    """A TIFF-based RAW whose 2 × 2 8-bit RGB picture LibRaw refuses, with `jpeg` as its
    JPEGInterchangeFormat preview."""
    pixels_at, jpeg_at = 8, 8 + 12
    ifd_at = jpeg_at + len(jpeg) + len(jpeg) % 2
    entries = [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 2), (273, 4, 1, pixels_at),
               (274, 3, 1, 6), (277, 3, 1, 3), (278, 3, 1, 2), (279, 4, 1, 12), (513, 4, 1, jpeg_at),
               (514, 4, 1, len(jpeg))]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    return b"II*\0" + struct.pack("<I", ifd_at) + bytes(range(12)) + jpeg + bytes(len(jpeg) % 2) + ifd + bytes(4)


def seeds(folder, jpeg):
    """Small DNGs of each kind the RAW reader takes apart: mosaic alone, with a JPEG or bitmap
    preview, and turned; and files LibRaw does not know, which give their JPEG preview."""
    out = os.path.join(folder, "fuzz_raw")
    os.makedirs(out, exist_ok=True)
    write_dng(os.path.join(out, "mosaic.dng"), 16, 12)
    write_dng(os.path.join(out, "jpeg-preview.dng"), 16, 12, jpeg_preview=jpeg)
    write_dng(os.path.join(out, "rgb-preview.dng"), 16, 12, rgb_preview=(8, 6))
    write_dng(os.path.join(out, "turned.dng"), 16, 12, rgb_preview=(8, 6), orientation=6)
    preview = open(jpeg, "rb").read()
    for name, data in (("preview.x3f", x3f(preview, 90)), ("unknown-camera.nef", unknown_tiff_raw(preview))):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--seeds":
        seeds(sys.argv[2], sys.argv[3])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("width", type=int)
    parser.add_argument("height", type=int)
    parser.add_argument("--jpeg-preview")
    parser.add_argument("--rgb-preview")
    parser.add_argument("--orientation", type=int, default=1)
    args = parser.parse_args()
    rgb = tuple(int(v) for v in args.rgb_preview.split("x")) if args.rgb_preview else None
    write_dng(args.out, args.width, args.height, args.jpeg_preview, rgb, args.orientation)


if __name__ == "__main__":
    main()
