#!/usr/bin/env python3
"""What an album site tells of each picture from its own file, as headless Chromium shows it.

Makes a camera's day: JPEGs with a title and a description written by exiftool (XMP, and IPTC),
one whose description is full of markup characters, one whose EXIF ImageDescription is a camera's
filler; a DNG dated by exiftool; films dated by ffmpeg (the container's creation_time, and a
phone's com.apple.quicktime.creationdate beside a later creation_time), one of them over an hour
long. The file times run the other way round from the dates. `mosaiko-cli --albums` makes the
site, served on 127.0.0.1, and Chromium (en-US, in a time zone 14 hours east of UTC) checks:

- the tiles follow the dates taken, whatever the file times;
- each tile's accessible name is the picture's title, else its file name; a film's says it is a
  film and how long it runs, and its tile shows a play mark and that length;
- the viewer's caption shows the title and the description as text (markup characters and all,
  no element made of them, no script run), never a camera's filler, and the time of day on the
  camera's clock.

Run by runner.py (runner.py captions_in_browser_test MOSAIKO_CLI).
"""

import json
import os
import shutil
import subprocess

from devtools import report

SUBJECT = "the album of the pictures' own words"
TOOLS = (("convert", "imagemagick"), ("ffmpeg", "ffmpeg"), ("exiftool", "libimage-exiftool-perl"))
BROWSER_TIMEOUT = 120
WAIT_MS = 10000
DNG_FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "dng_files.py")
DEBIAN_PYTHON = "/usr/bin/python3"  # tifffile and numpy, for dng_files.py

HOSTILE = 'Boats & "nets" <img src=x onerror="window.pwned=1"><b>bold</b> </span><script>window.pwned=2</script>'

# (file name, exiftool arguments). Dates without an offset are the camera's clock as written.
PHOTOS = [
    ("harbour.jpg", ["-XMP-dc:Title=Harbour at dawn", f"-XMP-dc:Description={HOSTILE}",
                     "-DateTimeOriginal=2024:06:01 14:03:05"]),
    ("market.jpg", ["-IPTC:ObjectName=Market day", "-IPTC:Caption-Abstract=Fish, bread & <cheese>",
                    "-DateTimeOriginal=2024:06:01 09:15:00"]),
    ("olympus.jpg", ["-EXIF:ImageDescription=OLYMPUS DIGITAL CAMERA         ",
                     "-DateTimeOriginal=2024:06:01 11:00:00"]),
]
RAW = ("raw.dng", ["-DateTimeOriginal=2024:06:01 08:00:00"])
# (file name, seconds, size, frames a second, ffmpeg -metadata arguments, extra ffmpeg arguments)
FILMS = [
    ("clip.mp4", 4, "320x240", 25, ["creation_time=2024-06-01T10:30:00Z"], []),
    # The phone's own date (07:45 UTC) comes before the container's, which is the later one here.
    ("phone.mov", 2, "320x240", 25, ["com.apple.quicktime.creationdate=2024-06-01T09:45:00+0200",
                                     "creation_time=2024-06-01T16:00:00Z"], ["-movflags", "use_metadata_tags"]),
    ("long.mp4", 3730, "32x32", 1, ["creation_time=2024-06-01T12:00:00Z"], []),
]
# By the instant taken: the phone's 09:45 at +02:00 is 07:45 UTC.
ORDER = ["phone.mov", "raw.dng", "market.jpg", "clip.mp4", "olympus.jpg", "long.mp4", "harbour.jpg"]
# What Chromium names each tile's link (its accessible name) and what a film's mark says.
NAMES = {"harbour.jpg": "Harbour at dawn", "market.jpg": "Market day", "olympus.jpg": "olympus.jpg",
         "raw.dng": "raw.dng", "clip.mp4": "clip.mp4, film, 0:04", "phone.mov": "phone.mov, film, 0:02",
         "long.mp4": "long.mp4, film, 1:02:10"}
MARKS = {"clip.mp4": "\u25b6\ufe0e 0:04", "phone.mov": "\u25b6\ufe0e 0:02", "long.mp4": "\u25b6\ufe0e 1:02:10"}
# What the viewer's caption shows: title, description, day and time in en-US.
CAPTIONS = {
    "harbour.jpg": ("Harbour at dawn", HOSTILE.replace("  ", " "), "June 1, 2024", "2:03 PM"),
    "market.jpg": ("Market day", "Fish, bread & <cheese>", "June 1, 2024", "9:15 AM"),
    "olympus.jpg": (None, None, "June 1, 2024", "11:00 AM"),
    "raw.dng": (None, None, "June 1, 2024", "8:00 AM"),
    "phone.mov": (None, None, "June 1, 2024", "9:45 AM"),
}

PAGE_STATE = r"""
new Promise((resolve, reject) => {
  const end = performance.now() + %d;
  const poll = () => {
    const caption = document.querySelector(".pswp--open .pswp__mosaiko-caption");
    if (caption && caption.textContent) {
      const text = selector => {
        const node = caption.querySelector(selector);
        return node ? node.textContent : null;
      };
      const time = caption.querySelector(".mosaiko-time");
      resolve({title: text(".mosaiko-title"), description: text(".mosaiko-description"),
               date: text(".mosaiko-date"), time: text(".mosaiko-time"),
               timeDatetime: time ? time.getAttribute("datetime") : null,
               elements: [...caption.querySelectorAll("*")].map(node => node.tagName.toLowerCase() +
                          (node.className ? "." + node.className : "")),
               pwned: window.pwned || null});
    } else if (performance.now() > end) {
      reject(new Error("the viewer's caption never showed"));
    } else {
      setTimeout(poll, 40);
    }
  };
  poll();
})
""" % WAIT_MS

TILES = r"""
JSON.stringify([...document.querySelectorAll(".pictures > a")].map(a => {
  const mark = a.querySelector(".film-mark");
  return {name: a.getAttribute("data-name"), mark: mark ? mark.textContent : null,
          markHidden: mark ? mark.getAttribute("aria-hidden") : null};
}))
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return result


def make_source(source, scratch):
    os.makedirs(source)
    made = []
    for name, tags in PHOTOS:
        path = os.path.join(source, name)
        run(["convert", "-size", "320x240", "gradient:steelblue-wheat", "-quality", "85", path])
        run(["exiftool", "-q", "-overwrite_original", *tags, path])
        made.append(name)
    raw_path = os.path.join(source, RAW[0])
    run([DEBIAN_PYTHON, DNG_FILES, raw_path, "128", "96"])
    run(["exiftool", "-q", "-overwrite_original", *RAW[1], raw_path])
    made.append(RAW[0])
    for name, seconds, size, rate, metadata, extra in FILMS:
        work = os.path.join(scratch, "film" + os.path.splitext(name)[1])
        tags = [argument for tag in metadata for argument in ("-metadata", tag)]
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size={size}:rate={rate}:duration={seconds}",
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", *tags, *extra, work])
        shutil.move(work, os.path.join(source, name))
        made.append(name)
    # The file times run against the dates: the last taken is the oldest file.
    base = 1717000000
    for index, name in enumerate(reversed(ORDER)):
        os.utime(os.path.join(source, name), (base + 3600 * index,) * 2)


def normal_spaces(text):
    """Chromium's en-US writes a narrow no-break space before AM and PM."""
    return None if text is None else text.replace("\u202f", " ").replace("\u00a0", " ")


def link_names(browser, session):
    """The accessible names of the page's links, as Chromium's accessibility tree gives them."""
    nodes = browser.call("Accessibility.getFullAXTree", session=session)["nodes"]
    return [node.get("name", {}).get("value", "") for node in nodes
            if node.get("role", {}).get("value") == "link" and not node.get("ignored")]


def load(browser, session, url):
    for address in ("about:blank", url):
        since = len(browser.events)
        browser.call("Page.navigate", {"url": address}, session=session)
        browser.wait_for_event("Page.loadEventFired", session, since)


def check_tiles(browser, session, site_url, failures):
    load(browser, session, site_url + "index.html")
    tiles = json.loads(browser.evaluate(TILES, session))
    names = [tile["name"] for tile in tiles]
    if names != ORDER:
        failures.append(f"the tiles run {names}, not by the dates taken {ORDER}")
    for tile in tiles:
        expected = MARKS.get(tile["name"])
        if tile["mark"] != expected:
            failures.append(f"{tile['name']}: the tile's film mark is {tile['mark']!r}, not {expected!r}")
        if expected and tile["mark"] is not None and tile["markHidden"] != "true":
            failures.append(f"{tile['name']}: the film mark is read out beside the alt text")
    names = link_names(browser, session)
    for name, accessible in NAMES.items():
        if accessible not in names:
            failures.append(f"{name}: no link is named {accessible!r} (the links: {names})")


def check_caption(browser, session, site_url, name, failures):
    load(browser, session, site_url + "index.html#p=" + name)
    state = browser.evaluate(PAGE_STATE, session)
    title, description, day, time = CAPTIONS[name]
    if state["title"] != title:
        failures.append(f"{name}: the caption's title is {state['title']!r}, not {title!r}")
    if state["description"] != description:
        failures.append(f"{name}: the caption's description is {state['description']!r}, not {description!r}")
    if state["date"] != day or normal_spaces(state["time"]) != time:
        failures.append(f"{name}: the caption says {state['date']!r} at {state['time']!r}, not {day!r} at {time!r}")
    allowed = {"span.mosaiko-title", "span.mosaiko-description", "span.mosaiko-name", "time.mosaiko-date",
               "time.mosaiko-time", "a.mosaiko-original", "span.mosaiko-note"}
    strangers = [element for element in state["elements"] if element not in allowed]
    if strangers:
        failures.append(f"{name}: the caption holds elements made of the file's words: {strangers}")
    if state["pwned"]:
        failures.append(f"{name}: a script from the file's words ran ({state['pwned']})")


def run_test(cli, session):
    root = session.root
    source = os.path.join(root, "Day out")
    scratch = os.path.join(root, "scratch")
    os.mkdir(scratch)
    make_source(source, scratch)
    run([cli, "--albums", "--no-progress", source, os.path.join(root, "site")],
        env=dict(os.environ, XDG_CACHE_HOME=os.path.join(root, "cache")))
    server = session.server()
    browser = session.browser(BROWSER_TIMEOUT)
    page = browser.open_page()
    for domain in ("Runtime", "Accessibility"):
        browser.call(f"{domain}.enable", session=page)
    # 14 hours east of UTC: a time of day moved by the reader's zone would show.
    browser.call("Emulation.setTimezoneOverride", {"timezoneId": "Pacific/Kiritimati"}, session=page)
    browser.call("Emulation.setLocaleOverride", {"locale": "en-US"}, session=page)
    failures = []
    site_url = server.base + "site/"
    check_tiles(browser, page, site_url, failures)
    for name in CAPTIONS:
        check_caption(browser, page, site_url, name, failures)
    return report(failures, {}, "the pictures' own words, dates and film lengths",
                  "tiles follow the dates taken, films are marked with their length, captions show the "
                  "files' words as text with the time of day")
