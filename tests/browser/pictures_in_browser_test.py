#!/usr/bin/env python3
"""Pictures that break their format's rules, as Chromium shows them and as their thumbnails do.

Writes small BMP, GIF and cursor files byte by byte, each one of the ways real files depart from
their format that Chromium still shows: a BMP whose pixel offset points inside its palette, a GIF
whose images all have no delay (and one whose images have no graphic control at all), 1-bit
cursors with AND masks whose directory gives a size that leaves out the mask or 0, or whose
header counts more colours than one bit indexes. mosaiko-cli makes their thumbnails; headless
Chromium then draws each original and its thumbnail on a canvas, and the middle of every block of
one colour must match, alpha included.

Run by runner.py (runner.py pictures_in_browser_test MOSAIKO_CLI).
"""

import json
import os
import struct
import subprocess
import sys

from devtools import report

BROWSER_TIMEOUT = 60  # seconds for Chromium to start and draw every picture
BLOCK = 8  # every picture is made of blocks of 8 × 8 pixels of one colour
# Lossy WebP at quality 100 keeps the middle of a block of one colour within a few levels; a
# reader that took the wrong pixels, palette entries or frame is off by far more.
TOLERANCE = 12


def bmp_offset_inside_palette():
    """32 × 16, 8 bits, a palette of 252 entries. The pixel offset points 256 bytes before the
    palette's end, so the bottom 8 rows are its last 64 entries, each of bytes 220, 220, 220, 220:
    index 220, an entry the offset overlaps (grey 220). The top 8 rows, stored next: red (index 5)
    on the left, orange (index 100) on the right."""
    palette = bytearray()
    for i in range(252):
        if i >= 252 - 64:
            palette += bytes([220, 220, 220, 220])
        elif i == 5:
            palette += bytes([0, 0, 255, 0])
        elif i == 100:
            palette += bytes([0, 128, 255, 0])
        else:
            palette += bytes([i, 255 - i, 0, 0])
    rows = b"".join(bytes([5] * 16 + [100] * 16) for _ in range(8))
    info = struct.pack("<IiiHHIIiiII", 40, 32, 16, 1, 8, 0, 0, 2835, 2835, 252, 0)
    pixels_at = 14 + len(info) + len(palette) - 256
    body = info + bytes(palette) + rows
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, pixels_at) + body


def gif_lzw(indices, literal_width=2):
    """LZW data with a clear code before every index, so that the codes stay 3 bits wide."""
    clear, end = 1 << literal_width, (1 << literal_width) + 1
    bits = count = 0
    out = bytearray()
    for code in [c for i in indices for c in (clear, i)] + [end]:
        bits |= code << count
        count += literal_width + 1
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = b"".join(bytes([len(out[k:k + 255])]) + out[k:k + 255] for k in range(0, len(out), 255))
    return bytes([literal_width]) + blocks + b"\0"


def gif_side_by_side(delay):
    """16 × 8: a red image on the left, then a blue one on the right, each after a graphic control
    of `delay` hundredths (none when None), looping."""
    out = b"GIF89a" + struct.pack("<HHBBB", 16, 8, 0x81, 0, 0) + bytes([255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0])
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for left, index in ((0, 0), (8, 1)):
        if delay is not None:
            out += b"\x21\xf9\x04\x00" + struct.pack("<H", delay) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", left, 0, 8, 8, 0) + gif_lzw([index] * 64)
    return out + b"\x3b"


def cursor(directory_size, colours_used):
    """A 16 × 16 1-bit cursor: black in the top left and bottom right blocks, white in the others,
    the top right block transparent through the AND mask. `directory_size` replaces the entry's
    size in the directory when given; the header counts `colours_used` colours."""
    def row_bits(y, pick):
        value = 0
        for x in range(16):
            value = value << 1 | pick(x // BLOCK, y // BLOCK)
        return struct.pack(">H", value) + b"\0\0"  # rows padded to 4 bytes
    colours = b"".join(row_bits(y, lambda bx, by: 0 if bx == by else 1) for y in reversed(range(16)))
    mask = b"".join(row_bits(y, lambda bx, by: 1 if (bx, by) == (1, 0) else 0) for y in reversed(range(16)))
    header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 1, 0, 0, 0, 0, colours_used, 0)
    entry = header + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + colours + mask
    size = len(entry) if directory_size is None else directory_size
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", 16, 16, 2, 0, 8, 8, size, 22) + entry


PICTURES = {
    "offset-inside-palette.bmp": bmp_offset_inside_palette(),
    "no-delay.gif": gif_side_by_side(0),
    "one-hundredth.gif": gif_side_by_side(1),
    "no-graphic-control.gif": gif_side_by_side(None),
    "size-without-mask.cur": cursor(40 + 8 + 64, 2),
    "size-0.cur": cursor(0, 2),
    "sixteen-colours.cur": cursor(None, 16),
}

# Draws each original, and its thumbnail scaled to the original's size, on a canvas; answers the
# RGBA of the middle pixel of every block, for both, or the error of whichever did not load.
DRAW_SCRIPT = r"""
(async () => {
  const draw = async (url, width, height) => {
    const img = new Image();
    img.src = url;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = width || img.naturalWidth;
    canvas.height = height || img.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0, canvas.width, canvas.height);
    return {width: img.naturalWidth, height: img.naturalHeight,
            data: Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data)};
  };
  const seen = {};
  for (const [original, thumbnail] of %s) {
    try {
      const shown = await draw(original);
      const made = await draw(thumbnail, shown.width, shown.height);
      const middles = picture => {
        const out = [];
        for (let y = %d / 2; y < shown.height; y += %d)
          for (let x = %d / 2; x < shown.width; x += %d) {
            const at = 4 * (y * shown.width + x);
            out.push({x, y, rgba: picture.data.slice(at, at + 4)});
          }
        return out;
      };
      seen[original] = {shown: middles(shown), made: middles(made), size: [shown.width, shown.height],
                        made_size: [made.width, made.height]};
    } catch (e) {
      seen[original] = {error: String(e)};
    }
  }
  return JSON.stringify(seen);
})()
"""


def compare(seen):
    failures = []
    for name, record in seen.items():
        if "error" in record:
            failures.append(f"{name}: Chromium could not draw it or its thumbnail ({record['error']})")
            continue
        (width, height), (made_width, made_height) = record["size"], record["made_size"]
        if made_width * height != made_height * width:
            failures.append(f"{name}: the thumbnail is {made_width} × {made_height}, the picture {width} × {height}")
        for shown, made in zip(record["shown"], record["made"]):
            if shown["rgba"][3] == 0 and made["rgba"][3] == 0:
                continue  # transparent in both: the colour is not seen
            if max(abs(a - b) for a, b in zip(shown["rgba"], made["rgba"])) > TOLERANCE:
                failures.append(f"{name}: at {shown['x']},{shown['y']} Chromium shows {shown['rgba']}, "
                                f"the thumbnail {made['rgba']}")
    return failures


SUBJECT = "the pictures"
TOOLS = ()


def run_test(cli, session):
    root = session.root
    source, site = os.path.join(root, "source"), os.path.join(root, "site")
    os.mkdir(source)
    os.mkdir(site)
    for name, data in PICTURES.items():
        with open(os.path.join(source, name), "wb") as f:
            f.write(data)
    run = subprocess.run([cli, "--no-progress", "--thumbnail-size", "64", "--quality", "100", source, site],
                         capture_output=True, text=True)
    if run.returncode != 0 or run.stderr.strip():
        print(f"FAIL: mosaiko-cli exited with {run.returncode}:\n{run.stderr}", file=sys.stderr)
        return 1
    server = session.server()
    pairs = [[server.base + "source/" + name, server.base + "site/prev/" + os.path.splitext(name)[0] + ".webp"]
             for name in PICTURES]
    browser = session.browser(BROWSER_TIMEOUT)
    page = browser.open_page()
    browser.call("Page.navigate", {"url": server.base}, session=page)
    browser.wait_for_event("Page.loadEventFired", page)
    seen = json.loads(browser.evaluate(DRAW_SCRIPT % (json.dumps(pairs), BLOCK, BLOCK, BLOCK, BLOCK), page))
    seen = {name.rsplit("/", 1)[-1]: record for name, record in seen.items()}
    return report(compare(seen), {"pictures": len(PICTURES)}, "the pictures' thumbnails",
                  f"{len(PICTURES)} thumbnails show what Chromium shows of their pictures")
