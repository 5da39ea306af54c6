#!/usr/bin/env python3
"""Writes the seeds of the film pre-reader (fuzz_film_boxes) into <seed folder>/fuzz_film_boxes/:
MP4 files that declare far more tracks and samples than they hold (the two shapes that made
FFmpeg's MOV demuxer take gigabytes), the same with 64-bit box sizes and a box running to the end
of the file, their headers cut short or with sizes that lie, and Matroska files of many tracks and
cue points. Every file stays a few kilobytes: the declarations are what the pre-reader reads.
  film_box_seeds.py FOLDER          (the seeds)
  film_box_seeds.py --bombs FOLDER  (only the two bomb files, for measuring a run on them)"""
import os
import struct
import sys


def box(kind, payload, wide=False):
    if wide:
        return struct.pack(">I4sQ", 1, kind, 16 + len(payload)) + payload
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, version_flags, payload):
    return box(kind, struct.pack(">I", version_flags) + payload)


def track(index, samples, stts_entries=1, wide=False):
    """A video track whose tables declare `samples` samples of one byte each."""
    avc1 = struct.pack(">6xH16xHH14xH32xHh", 1, 16, 16, 1, 24, -1)
    stsd = full(b"stsd", 0, struct.pack(">I", 1) + box(b"avc1", avc1))
    per_entry = samples // stts_entries
    stts = full(b"stts", 0, struct.pack(">I", stts_entries) +
                b"".join(struct.pack(">II", per_entry, 1 + i % 3) for i in range(stts_entries)))
    stsc = full(b"stsc", 0, struct.pack(">IIII", 1, 1, samples, 1))
    stsz = full(b"stsz", 0, struct.pack(">II", 1, samples))
    stco = full(b"stco", 0, struct.pack(">II", 1, 48))
    stbl = box(b"stbl", stsd + stts + stsc + stsz + stco, wide)
    minf = box(b"minf", full(b"vmhd", 1, bytes(8)) + stbl)
    mdhd = full(b"mdhd", 0, struct.pack(">IIIIHH", 0, 0, 25, samples, 0x55C4, 0))
    hdlr = full(b"hdlr", 0, b"\0\0\0\0vide" + bytes(12) + b"video\0")
    mdia = box(b"mdia", mdhd + hdlr + minf)
    tkhd = full(b"tkhd", 3, struct.pack(">IIIII", 0, 0, index + 1, 0, samples) + bytes(52) +
                struct.pack(">II", 16 << 16, 16 << 16))
    return box(b"trak", tkhd + mdia, wide)


def mp4(tracks, samples, stts_entries=1, wide=False, moov_to_end=False):
    ftyp = box(b"ftyp", b"isom\0\0\2\0isomiso2avc1mp41")
    mdat = box(b"mdat", bytes(16))
    mvhd = full(b"mvhd", 0, struct.pack(">IIII", 0, 0, 25, samples) + struct.pack(">IH", 0x10000, 0x100) + bytes(70) +
                struct.pack(">I", tracks + 1))
    body = mvhd + b"".join(track(i, samples, stts_entries, wide) for i in range(tracks))
    moov = box(b"moov", body, wide)
    if moov_to_end:
        moov = struct.pack(">I4s", 0, b"moov") + body
    return ftyp + mdat + moov


def ebml_size(n):
    for length in range(1, 9):
        if n < (1 << (7 * length)) - 1:
            return ((1 << (7 * length)) | n).to_bytes(length, "big")
    raise ValueError(n)


def element(ident, payload):
    return ident + ebml_size(len(payload)) + payload


def uint(ident, value):
    return element(ident, value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big"))


def matroska(tracks, cues):
    header = element(b"\x1A\x45\xDF\xA3", uint(b"\x42\x86", 1) + element(b"\x42\x82", b"matroska") +
                     uint(b"\x42\x87", 4) + uint(b"\x42\x85", 2))
    video = element(b"\xE0", uint(b"\xB0", 16) + uint(b"\xBA", 16))
    entries = b"".join(element(b"\xAE", uint(b"\xD7", i + 1) + uint(b"\x83", 1) + element(b"\x86", b"V_MPEG4/ISO/AVC") +
                               video) for i in range(tracks))
    info = element(b"\x15\x49\xA9\x66", uint(b"\x2A\xD7\xB1", 1000000))
    points = b"".join(element(b"\xBB", uint(b"\xB3", i) + element(b"\xB7", uint(b"\xF7", 1) + uint(b"\xF1", 0)))
                      for i in range(cues))
    segment = element(b"\x18\x53\x80\x67", info + element(b"\x16\x54\xAE\x6B", entries) +
                      element(b"\x1C\x53\xBB\x6B", points))
    return header + segment


def seeds():
    forty = mp4(40, 5_000_000)
    many = mp4(200, 500_000, stts_entries=4)
    files = {
        "forty-tracks-of-five-million-samples.mp4": forty,
        "two-hundred-tracks-time-variant.mp4": many,
        "one-track.mp4": mp4(1, 250),
        "wide-sizes.mp4": mp4(2, 1000, wide=True),
        "moov-to-end.mp4": mp4(2, 1000, moov_to_end=True),
        "cut-header.mp4": forty[:len(forty) // 3],
        "size-beyond-file.mp4": forty[:40] + struct.pack(">I", 0x7FFFFFF0) + forty[44:400],
        "many-tracks.mkv": matroska(40, 2),
        "many-cues.mkv": matroska(1, 3000),
        "cut.mkv": matroska(2, 50)[:120],
    }
    return files


def main():
    bombs = sys.argv[1] == "--bombs"
    folder = sys.argv[2] if bombs else os.path.join(sys.argv[1], "fuzz_film_boxes")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        if bombs and not name.startswith(("forty", "two-hundred")):
            continue
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
