#!/usr/bin/env python3
"""Adds colour-profile seeds to the seed corpora in OUT/<target>/: the PNG and JPEG seeds again,
each carrying an ICC profile made with Little CMS: Display P3 (a matrix-shaper profile that is
converted), and two broken ones whose tone curves leave 0 ... 1 (twice the sample; a negative
gamma), which must neither overflow nor give noise. The fuzz entries bring a decoded picture's
profile to sRGB as a step does, so these seeds start the fuzzer inside the colour code."""
import ctypes
import struct
import sys
import zlib
from pathlib import Path

lcms = ctypes.CDLL("liblcms2.so.2")


class XyY(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]


class Triple(ctypes.Structure):
    _fields_ = [("red", XyY), ("green", XyY), ("blue", XyY)]


lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
lcms.cmsBuildGamma.restype = ctypes.c_void_p
lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p


def rgb_profile(primaries, curve):
    made = lcms.cmsCreateRGBProfile(ctypes.byref(XyY(0.3127, 0.3290, 1.0)), ctypes.byref(Triple(*primaries)),
                                    (ctypes.c_void_p * 3)(curve, curve, curve))
    size = ctypes.c_uint32(0)
    lcms.cmsSaveProfileToMem(ctypes.c_void_p(made), None, ctypes.byref(size))
    icc = ctypes.create_string_buffer(size.value)
    lcms.cmsSaveProfileToMem(ctypes.c_void_p(made), icc, ctypes.byref(size))
    return icc.raw[:size.value]


P3 = (XyY(0.680, 0.320, 1), XyY(0.265, 0.690, 1), XyY(0.150, 0.060, 1))
ADOBE = (XyY(0.64, 0.33, 1), XyY(0.21, 0.71, 1), XyY(0.15, 0.06, 1))
SRGB_CURVE = (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
PROFILES = {
    "display-p3": rgb_profile(P3, lcms.cmsBuildParametricToneCurve(None, 4, SRGB_CURVE)),
    "curve-above-one": rgb_profile(ADOBE, lcms.cmsBuildParametricToneCurve(None, 2, (ctypes.c_double * 3)(1, 2, 0))),
    "negative-gamma": rgb_profile(P3, lcms.cmsBuildGamma(None, ctypes.c_double(-1.0))),
}


def png_with_profile(png, icc):
    """The PNG with an iCCP chunk right after its IHDR chunk."""
    body = b"profile\0\0" + zlib.compress(icc)
    chunk = struct.pack(">I", len(body)) + b"iCCP" + body + struct.pack(">I", zlib.crc32(b"iCCP" + body))
    ihdr_end = 8 + 8 + 13 + 4
    return png[:ihdr_end] + chunk + png[ihdr_end:]


def jpeg_with_profile(jpeg, icc):
    """The JPEG with the profile in one APP2 segment right after its start marker."""
    segment = b"ICC_PROFILE\0\x01\x01" + icc
    return jpeg[:2] + b"\xff\xe2" + struct.pack(">H", len(segment) + 2) + segment + jpeg[2:]


def main(out):
    png = (out / "fuzz_png" / "rgb.png").read_bytes()
    jpeg = (out / "fuzz_jpeg" / "baseline.jpg").read_bytes()
    for name, icc in PROFILES.items():
        (out / "fuzz_png" / f"profile-{name}.png").write_bytes(png_with_profile(png, icc))
        (out / "fuzz_jpeg" / f"profile-{name}.jpg").write_bytes(jpeg_with_profile(jpeg, icc))


if __name__ == "__main__":
    main(Path(sys.argv[1]))
