"""A big album as headless Chromium sees it.

Makes a source folder of 3,000 small JPEGs of varied shapes, has `mosaiko-cli --albums` make the
album site, serves it on 127.0.0.1 and opens it in Chromium:

- on a 1280 x 900 window: at most 60 pictures asked for before the load event, and a cumulative
  layout shift of at most 0.05 once every picture Chromium set out to load has arrived;
- on a 390 px wide phone (mobile emulation, 3 device pixels a CSS pixel): no sideways scrolling,
  and a first row of at least two picture tiles, each at least 100 px wide;
- in a light and a dark scheme: a different page background, and text that reads on it.

Usage: runner.py album_in_browser_test MOSAIKO_CLI
Exit status: 0 pass, 1 fail, 77 skipped (no Chromium).
"""

import json
import os
import shutil
import subprocess
import threading

from devtools import QuietHandler, report

BROWSER_TIMEOUT = 120  # seconds for Chromium to start and go through every check
PICTURE_COUNT = 3000
ALBUM_NAME = "Big album"
FIRST_PAGE_PICTURES = 500  # a page's pictures by default; the rest are on the album's later pages
MAX_REQUESTS_BEFORE_LOAD = 60
MAX_LAYOUT_SHIFT = 0.05
# Minimum WCAG contrast between the page's text and its background, in either scheme.
MIN_CONTRAST = 7.0

# (width, height, ImageMagick image spec): landscape, portrait, square, panorama and tall.
SHAPES = [(64, 48, "gradient:steelblue-wheat"), (48, 64, "gradient:olive-khaki"), (56, 56, "plasma:fractal"),
          (96, 32, "gradient:navy-orange"), (36, 72, "gradient:teal-pink"), (80, 45, "gradient:maroon-gold")]

# The layout shifts the page has had, summed as Chromium's cumulative layout shift sums them
# (shifts right after input are not counted; there is none here). Buffered entries reach a new
# observer before the next two frames are drawn.
LAYOUT_SHIFT_SCRIPT = r"""
new Promise(resolve => {
  let total = 0;
  const add = entries => { for (const e of entries) if (!e.hadRecentInput) total += e.value; };
  const observer = new PerformanceObserver(list => add(list.getEntries()));
  observer.observe({type: "layout-shift", buffered: true});
  requestAnimationFrame(() => requestAnimationFrame(() => {
    add(observer.takeRecords());
    observer.disconnect();
    resolve(total);
  }));
})
"""

# The picture tiles' first row: the distinct left edges and the narrowest width, with the
# page's widths.
TILES_SCRIPT = r"""
(() => {
  const tiles = [...document.querySelectorAll(".pictures img")].map(img => img.getBoundingClientRect());
  const row = tiles.filter(box => Math.abs(box.top - tiles[0].top) < 1);
  return JSON.stringify({
    tiles: tiles.length,
    lefts: [...new Set(row.map(box => Math.round(box.left)))],
    narrowest: Math.min(...row.map(box => box.width)),
    scrollWidth: document.scrollingElement.scrollWidth,
    innerWidth: window.innerWidth,
  });
})()
"""

TWO_FRAMES = "new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))"

COLOURS_SCRIPT = r"""
JSON.stringify({background: getComputedStyle(document.body).backgroundColor,
                text: getComputedStyle(document.body).color})
"""


class HeldPictureHandler(QuietHandler):
    """Holds every picture back until `pictures_go` is set. On the loopback the pictures could
    arrive before the first frame is drawn, and a box that grows then is no shift: held, they
    arrive on a page already painted, as over a real network."""

    pictures_go = threading.Event()

    def do_GET(self):
        if self.path.endswith(".webp"):
            HeldPictureHandler.pictures_go.wait(BROWSER_TIMEOUT)
        super().do_GET()


def make_source(source, scratch):
    """PICTURE_COUNT JPEGs in `source`, copies of one small picture per shape, and the shapes'
    JPEGs in `scratch`."""
    shapes = []
    for index, (width, height, spec) in enumerate(SHAPES):
        path = os.path.join(scratch, f"shape{index}.jpg")
        subprocess.run(["convert", "-size", f"{width}x{height}", spec, path], check=True)
        shapes.append(path)
    names = []
    for number in range(PICTURE_COUNT):
        name = f"photo {number + 1:04}.jpg"
        shutil.copyfile(shapes[number % len(shapes)], os.path.join(source, name))
        names.append(name)
    return shapes, names


def make_site(cli, source, site, scratch):
    """Has mosaiko-cli --albums make the site."""
    make_source(source, scratch)
    run = subprocess.run([cli, "--albums", "--no-progress", source, site], capture_output=True, text=True,
                         env=dict(os.environ, XDG_CACHE_HOME=os.path.join(scratch, "cache")))
    if run.returncode != 0:
        raise RuntimeError(f"mosaiko-cli --albums exited with {run.returncode}:\n{run.stderr}")


def image_requests(events, session, start, end):
    return [e["params"]["request"]["url"] for e in events[start:end]
            if e["method"] == "Network.requestWillBeSent" and e.get("sessionId") == session
            and e["params"].get("type") == "Image"]


def images_loading(events):
    """The image requests among `events` that have not ended."""
    sent = {e["params"]["requestId"] for e in events
            if e["method"] == "Network.requestWillBeSent" and e["params"].get("type") == "Image"}
    return sent - {e["params"]["requestId"] for e in events
                   if e["method"] in ("Network.loadingFinished", "Network.loadingFailed")}


def wait_for_images(browser, session, since):
    """Reads events until every image request since position `since` has ended, and two more
    frames, in which an arrived picture could have brought others into reach, have asked for no
    new one."""
    while True:
        while images_loading(browser.events[since:]):
            browser.read_event()
        browser.evaluate(TWO_FRAMES, session)
        if not images_loading(browser.events[since:]):
            return


def navigate(browser, session, url):
    """Opens `url`; answers the position in browser.events from which its events come."""
    start = len(browser.events)
    browser.call("Page.navigate", {"url": url}, session=session)
    return start


def relative_luminance(css_colour):
    channels = [int(part) / 255 for part in css_colour[css_colour.index("(") + 1:-1].split(",")[:3]]
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(a, b):
    light, dark = sorted((relative_luminance(a), relative_luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def examine(browser, url):
    """Every check; answers (failures, figures)."""
    failures = []
    figures = {}
    session = browser.open_page()
    browser.call("Network.enable", session=session)
    browser.call("Network.setCacheDisabled", {"cacheDisabled": True}, session=session)

    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False}, session=session)
    HeldPictureHandler.pictures_go.clear()
    start = navigate(browser, session, url)
    browser.wait_for_event("Page.domContentEventFired", session, start)
    browser.evaluate(TWO_FRAMES, session)
    HeldPictureHandler.pictures_go.set()
    loaded = browser.wait_for_event("Page.loadEventFired", session, start)
    before_load = image_requests(browser.events, session, start, loaded)
    wait_for_images(browser, session, start)
    figures["image requests before load (1280 x 900)"] = len(before_load)
    figures["image requests once settled (1280 x 900)"] = len(image_requests(browser.events, session, start, None))
    shift = browser.evaluate(LAYOUT_SHIFT_SCRIPT, session)
    figures["cumulative layout shift (1280 x 900)"] = round(shift, 4)
    desktop = json.loads(browser.evaluate(TILES_SCRIPT, session))
    figures["columns (1280 x 900)"] = len(desktop["lefts"])
    if desktop["tiles"] != FIRST_PAGE_PICTURES:
        failures.append(f"the first page has {desktop['tiles']} picture tiles, not {FIRST_PAGE_PICTURES}")
    if len(before_load) > MAX_REQUESTS_BEFORE_LOAD:
        failures.append(f"{len(before_load)} pictures were asked for before the load event, more than "
                        f"{MAX_REQUESTS_BEFORE_LOAD}")
    if not before_load:
        failures.append("no picture was asked for before the load event: the first screen loads late")
    if shift > MAX_LAYOUT_SHIFT:
        failures.append(f"the layout shifted by {shift:.4f} while the pictures loaded, more than {MAX_LAYOUT_SHIFT}")

    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}, session=session)
    browser.wait_for_event("Page.loadEventFired", session, navigate(browser, session, url))
    phone = json.loads(browser.evaluate(TILES_SCRIPT, session))
    figures["columns (390 px phone)"] = len(phone["lefts"])
    figures["narrowest tile (390 px phone)"] = round(phone["narrowest"], 1)
    if phone["innerWidth"] != 390:
        failures.append(f"the phone lays the page out {phone['innerWidth']} px wide, not at its own 390 px")
    if phone["scrollWidth"] > phone["innerWidth"]:
        failures.append(f"the phone scrolls sideways: {phone['scrollWidth']} px of page in {phone['innerWidth']} px")
    if len(phone["lefts"]) < 2 or phone["narrowest"] < 100:
        failures.append(f"the phone's first row has {len(phone['lefts'])} tiles, the narrowest "
                        f"{phone['narrowest']:.1f} px wide, not two or more of 100 px or more")

    colours = {}
    for scheme in ("light", "dark"):
        browser.call("Emulation.setEmulatedMedia",
                     {"features": [{"name": "prefers-color-scheme", "value": scheme}]}, session=session)
        colours[scheme] = json.loads(browser.evaluate(COLOURS_SCRIPT, session))
        figures[f"{scheme} scheme"] = f"text {colours[scheme]['text']} on {colours[scheme]['background']}"
        ratio = contrast(colours[scheme]["text"], colours[scheme]["background"])
        if ratio < MIN_CONTRAST:
            failures.append(f"the {scheme} scheme's text has a contrast of {ratio:.1f} with its background, "
                            f"less than {MIN_CONTRAST}")
    light, dark = (relative_luminance(colours[s]["background"]) for s in ("light", "dark"))
    if not light > 0.5 > dark:
        failures.append(f"the light scheme's background ({colours['light']['background']}) is not light, or the "
                        f"dark scheme's ({colours['dark']['background']}) not dark")
    return failures, figures


SUBJECT = "the album"
TOOLS = (("convert", "imagemagick"),)


def run_test(cli, session):
    source = os.path.join(session.root, ALBUM_NAME)
    site = os.path.join(session.root, "site")
    scratch = os.path.join(session.root, "scratch")
    for folder in (source, site, scratch):
        os.mkdir(folder)
    make_site(cli, source, site, scratch)
    print(f"The album site of {PICTURE_COUNT} pictures was made by mosaiko-cli --albums")

    server = session.server(HeldPictureHandler)
    browser = session.browser(BROWSER_TIMEOUT)
    failures, figures = examine(browser, server.base + "site/index.html")
    return report(failures, figures, "the album",
                  "the album loads what it shows, holds still, fits a phone and has both schemes")
