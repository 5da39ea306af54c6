#!/usr/bin/env python3
"""Writes the GIF seeds that ImageMagick does not write, into <seed folder>/fuzz_gif/: pictures
drawn as several images without delay, each disposal with transparency, and the departures from
the format that browsers forgive (no clear code first, an image past the screen, images of no
size, codes past the last pixel, a full table with no clear code, data cut short), plus a file
with no image. Every picture is a few pixels, so the fuzzer's mutations stay cheap to decode."""
import os
import struct
import sys

COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]


def lzw(indices, literal_width, clear_first=True, clear_when_full=True, end_code=True):
    """GIF LZW: codes as wide as the decoder expects, which follows its table one code behind."""
    clear, end = 1 << literal_width, (1 << literal_width) + 1
    out, bits, held = bytearray(), 0, 0
    state = {}

    def reset():
        state.update(table={}, next=end + 1, width=literal_width + 1, decoder_next=end + 1, decoder_previous=False)

    def put(code):
        nonlocal bits, held
        bits |= code << held
        held += state["width"]
        while held >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            held -= 8

    def emit(code):
        put(code)
        if code == clear:
            reset()
            return
        if state["decoder_previous"] and state["decoder_next"] < 4096:
            state["decoder_next"] += 1
            if state["decoder_next"] == 1 << state["width"] and state["width"] < 12:
                state["width"] += 1
        state["decoder_previous"] = True

    reset()
    if clear_first:
        put(clear)
    prefix = None
    for index in indices:
        if prefix is None:
            prefix = index
            continue
        if (prefix, index) in state["table"]:
            prefix = state["table"][(prefix, index)]
            continue
        emit(prefix)
        if state["next"] < 4096:
            state["table"][(prefix, index)] = state["next"]
            state["next"] += 1
        elif clear_when_full:
            emit(clear)
        prefix = index
    if prefix is not None:
        emit(prefix)
    if end_code:
        put(end)
    if held:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data, terminator=True):
    out = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return out + (b"\0" if terminator else b"")


def image(left, top, width, height, indices, delay=None, disposal=0, transparent=None, interlaced=False,
          local=None, literal_width=2, after=b"", terminator=True, **style):
    out = b""
    if delay is not None or disposal or transparent is not None:
        flags = disposal << 2 | (1 if transparent is not None else 0)
        out += b"\x21\xf9\x04" + struct.pack("<BHB", flags, delay or 0, transparent or 0) + b"\0"
    flags = (0x40 if interlaced else 0) | (0x80 | (len(local).bit_length() - 2) if local else 0)
    out += b"," + struct.pack("<4HB", left, top, width, height, flags)
    out += b"".join(bytes(c) for c in local or [])
    return out + bytes([literal_width]) + sub_blocks(lzw(indices, literal_width, **style) + after, terminator)


def gif(width, height, images, table=COLOURS, trailer=True):
    flags = 0x80 | (len(table).bit_length() - 2) if table else 0
    out = b"GIF89a" + struct.pack("<2HBBB", width, height, flags, 0, 0) + b"".join(bytes(c) for c in table)
    return out + b"".join(images) + (b";" if trailer else b"")


def seeds():
    tiles = [image(0, 0, 2, 2, [0] * 4), image(2, 0, 2, 2, [2] * 4), image(0, 2, 4, 1, [1, 3, 1, 3])]
    yield "tiles.gif", gif(4, 3, tiles)
    yield "delay-after-first.gif", gif(4, 2, [image(0, 0, 2, 2, [0] * 4, delay=10), image(2, 0, 2, 2, [2] * 4)])
    yield "no-clear-first.gif", gif(4, 2, [image(0, 0, 4, 2, [0, 1, 2, 3, 3, 2, 1, 0], clear_first=False)])
    yield "past-the-screen.gif", gif(4, 2, [image(2, 1, 4, 2, [2] * 8), image(3, 1, 3, 3, [1] * 9)])
    yield "no-size.gif", gif(4, 2, [image(1, 1, 0, 0, []), image(0, 0, 4, 2, [1] * 8), image(2, 0, 0, 2, [])])
    yield "too-many-codes.gif", gif(4, 2, [image(0, 0, 4, 2, [2] * 40, after=b"\x55\xaa\x01"), image(0, 0, 1, 1, [0])])
    yield "no-image.gif", gif(4, 2, [])
    for disposal in range(5):
        yield "disposal-%d.gif" % disposal, gif(4, 2, [
            image(0, 0, 4, 2, [1] * 8), image(0, 0, 2, 2, [0] * 4, disposal=disposal),
            image(1, 0, 2, 2, [3, 2, 2, 3], transparent=3, disposal=disposal), image(0, 1, 4, 1, [3, 0, 3, 0], transparent=3)])
    yield "interlaced.gif", gif(1, 10, [image(0, 0, 1, 10, [0, 0, 1, 2, 3, 1, 3, 0, 2, 1], interlaced=True)])
    yield "local-table.gif", gif(2, 2, [image(0, 0, 2, 2, [1, 3, 0, 1], local=[(9, 8, 7), (6, 5, 4)])], table=[])
    ramp = [(i, 255 - i, i * 7 % 256) for i in range(256)]
    noise = [(i * 2654435761 >> 24) & 0xFF for i in range(48 * 48)]
    yield "deferred-clear.gif", gif(48, 48, [image(0, 0, 48, 48, noise, literal_width=8, clear_when_full=False)], table=ramp)
    yield "cut-in-data.gif", gif(4, 2, [image(0, 0, 4, 2, [0, 1, 2, 3], end_code=False, terminator=False)], trailer=False)
    yield "ends-early.gif", gif(4, 2, [image(0, 0, 4, 2, [0, 1, 2, 3], end_code=False), image(0, 0, 4, 2, [1] * 8)])


def main():
    folder = os.path.join(sys.argv[1], "fuzz_gif")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
