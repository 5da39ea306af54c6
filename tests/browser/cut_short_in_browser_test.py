#!/usr/bin/env python3
"""Photos cut short, as Chromium shows them and as their tiles show them.

Makes a JPEG (cjpeg) and a PNG (written here, in small IDAT chunks) of a smooth picture, cuts each
at two points, runs mosaiko-cli on them with tiles of the pictures' own size (so nothing is
resampled), then draws each cut file and its tile on canvases in headless Chromium and compares
them row by row: every row Chromium shows of the file, the tile shows alike; where Chromium shows
nothing the PNG's tile is transparent and the JPEG's mid grey (libjpeg's fill, which Chromium
leaves transparent), but for the JPEG's last row of blocks, which the tile shows as far as it came.

Run by runner.py (runner.py cut_short_in_browser_test MOSAIKO_CLI).
"""

import base64
import json
import os
import struct
import subprocess
import zlib

from devtools import report

BROWSER_TIMEOUT = 90
WIDTH, HEIGHT = 160, 120
ROWS_OF_BLOCKS = 16  # a 4:2:0 JPEG's rows of blocks: Chromium shows only those that came whole
EDGE = 4  # rows on each side of the edge of what came through, which lossy WebP blurs

# Draws a picture of the page's folder on a canvas and answers its RGBA samples, in base64.
PIXELS_SCRIPT = r"""
(async (src) => {
  const img = new Image();
  img.src = src;
  await new Promise(done => { img.onload = done; img.onerror = done; });
  const canvas = document.createElement("canvas");
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  if (!canvas.width) return JSON.stringify({width: 0});
  const context = canvas.getContext("2d");
  context.drawImage(img, 0, 0);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let text = "";
  for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode(...data.subarray(i, i + 8192));
  return JSON.stringify({width: canvas.width, height: canvas.height, data: btoa(text)});
})
"""


def smooth_rgb():
    return bytes(v for y in range(HEIGHT) for x in range(WIDTH)
                 for v in (40 + x, 60 + y, 200 - (x + y) // 2))


def png_bytes(rgb, chunk=200):
    def chunk_of(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + rgb[y * WIDTH * 3:(y + 1) * WIDTH * 3] for y in range(HEIGHT))
    stream = zlib.compress(rows, 9)
    png = b"\x89PNG\r\n\x1a\n" + chunk_of(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    for at in range(0, len(stream), chunk):
        png += chunk_of(b"IDAT", stream[at:at + chunk])
    return png + chunk_of(b"IEND", b"")


def make_sources(source, scratch):
    rgb = smooth_rgb()
    ppm = os.path.join(scratch, "picture.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + rgb)
    jpeg = os.path.join(scratch, "picture.jpg")
    subprocess.run(["cjpeg", "-quality", "90", "-outfile", jpeg, ppm], check=True)
    wholes = {"jpg": open(jpeg, "rb").read(), "png": png_bytes(rgb)}
    # Cut at a third and at nine tenths of the picture data (after a JPEG's first scan header).
    names = []
    for extension, whole in wholes.items():
        data = whole.index(b"\xff\xda") + 14 if extension == "jpg" else whole.index(b"IDAT") + 4
        for percent in (33, 90):
            name = f"{extension}-{percent}.{extension}"
            with open(os.path.join(source, name), "wb") as f:
                f.write(whole[:data + (len(whole) - data) * percent // 100])
            names.append(name)
    return names


def pixels(browser, session, url):
    seen = json.loads(browser.evaluate(PIXELS_SCRIPT + f"({json.dumps(url)})", session))
    return seen["width"], seen.get("height", 0), base64.b64decode(seen.get("data", ""))


def compare(name, shown, tile):
    """The failures of a tile against Chromium's rendering of its file, both RGBA rows."""
    failures = []
    row_bytes = WIDTH * 4
    jpeg = name.endswith(".jpg")
    rows_shown = [all(shown[y * row_bytes + 3::4][:WIDTH][x] == 255 for x in range(WIDTH)) for y in range(HEIGHT)]
    last_shown = max([y for y in range(HEIGHT) if rows_shown[y]], default=-1)
    if last_shown < 0:
        return [f"{name}: Chromium shows nothing of it"]
    for y in range(HEIGHT):
        row = range(y * row_bytes, (y + 1) * row_bytes)
        alpha = [tile[i] for i in row[3::4]]
        colours = [tile[i] for i in row if i % 4 != 3]
        if rows_shown[y] and y + EDGE > last_shown:
            continue  # lossy WebP's blocks blur the edge between what came and the fill
        if rows_shown[y]:
            difference = sum(abs(tile[i] - shown[i]) for i in row if i % 4 != 3) / len(colours)
            if min(alpha) < 250 or difference > 6:
                failures.append(f"{name}: row {y}, which Chromium shows, differs in the tile by {difference:.1f} "
                                f"on average (alpha down to {min(alpha)})")
        elif jpeg and y <= last_shown + ROWS_OF_BLOCKS + EDGE:
            continue  # the row of blocks the file ends in: the tile shows what came of it
        elif jpeg and (max(abs(c - 128) for c in colours) > 8 or min(alpha) < 250):
            failures.append(f"{name}: row {y}, which Chromium leaves empty, is not mid grey in the tile")
        elif not jpeg and max(alpha) > 8 and y > last_shown + EDGE:
            failures.append(f"{name}: row {y}, which Chromium leaves empty, is not transparent in the tile")
    return failures


SUBJECT = "the cut-short photos"
TOOLS = (("cjpeg", "libjpeg-turbo-progs"),)


def run_test(cli, session):
    root = session.root
    source, site, scratch = (os.path.join(root, name) for name in ("source", "site", "scratch"))
    for folder in (source, site, scratch):
        os.mkdir(folder)
    names = make_sources(source, scratch)
    run = subprocess.run([cli, "--no-progress", "--thumbnail-size", str(WIDTH), source, site],
                         capture_output=True, text=True)
    failures = [] if run.returncode == 0 else [f"mosaiko-cli exited with {run.returncode}: {run.stderr}"]
    for name in names:
        said = [line for line in run.stderr.splitlines() if f"/{name}\": " in line]
        if said != [f"mosaiko-cli: entry \"{os.path.join(source, name)}\": "
                    "the file is cut short; the part that is there is shown"]:
            failures.append(f"{name}: mosaiko-cli said {said}")
    with open(os.path.join(root, "index.html"), "w") as f:
        f.write("<!doctype html><title>cut short</title>")
    server = session.server()
    browser = session.browser(BROWSER_TIMEOUT)
    page = browser.open_page()
    browser.call("Page.navigate", {"url": server.base + "index.html"}, session=page)
    browser.wait_for_event("Page.loadEventFired", page)
    for name in names:
        shown = pixels(browser, page, "source/" + name)
        tile = pixels(browser, page, "site/prev/" + os.path.splitext(name)[0] + ".webp")
        if shown[:2] != (WIDTH, HEIGHT) or tile[:2] != (WIDTH, HEIGHT):
            failures.append(f"{name}: Chromium shows the file at {shown[:2]} and its tile at {tile[:2]}")
            continue
        failures += compare(name, shown[2], tile[2])
    return report(failures, {"pictures": len(names)}, "cut-short photos", f"{len(names)} tiles show what Chromium shows")


