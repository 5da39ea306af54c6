"""The 3,000-photo album on a phone, as Lighthouse looks at it, in headless Chromium.

Makes the album of album_in_browser_test (3,000 small JPEGs of varied shapes) with
`mosaiko-cli --albums`, serves it on 127.0.0.1 and checks:

- its pages: at most PAGE_SIZE pictures each, every picture on exactly one of them, each page
  linking to all the others, and far fewer elements and bytes than one page of 3,000 tiles;
- a shared address of a picture on the last page, opened on the first, over HTTP and from
  file://: it ends on the last page with the viewer open on that picture; an address naming no
  picture ends on the page it opened, with no viewer;
- on a phone as Lighthouse emulates one (412 x 823, 1.75 device pixels a CSS pixel, a 1.6 Mbit/s
  network with 150 ms of latency, a CPU four times slower), through the DevTools protocol: the
  pictures asked for before the load event and their bytes, the layout shift, and what the page's first screen costs in bytes, against the budget
  that a largest contentful paint within 2.5 s leaves on that network. The paint's time itself is
  a figure, not a check: it follows the machine's load as much as the page;
- on phones and laptops of 1x, 1.75x and 2x: which tiles get the small thumbnail (those it is
  sharp enough for) and which the full one.

Usage: runner.py big_album_in_browser_test MOSAIKO_CLI
Exit status: 0 pass, 1 fail, 77 skipped (no Chromium).
"""

import json
import os
import time
import urllib.parse

import album_in_browser_test as big_album
from devtools import QuietHandler, report

BROWSER_TIMEOUT = 180
PAGE_SIZE = 500
PAGE_COUNT = 6  # 3,000 pictures, 500 a page
MAX_ELEMENTS = 1500
MAX_PAGE_BYTES = 250_000
MAX_REQUESTS_BEFORE_LOAD = 40
MAX_LAYOUT_SHIFT = 0.05
# Lighthouse's phone network: 150 ms a round trip, 1.6 Mbit/s down, 750 kbit/s up.
LATENCY_MS = 150
DOWN_BYTES_PER_S = 1.6 * 1024 * 1024 / 8
UP_BYTES_PER_S = 750 * 1024 / 8
# What 2.5 s on that network carries after a connection and three round trips (the page, its
# images' first requests): the most the page and its first screen's pictures may weigh.
FIRST_SCREEN_BUDGET = int((2.5 - 4 * LATENCY_MS / 1000) * DOWN_BYTES_PER_S)
LAST_PICTURE = "photo 2999.jpg"  # on page 6 in date order (the copies share a date; names order them)

PAGE_SCRIPT = r"""
JSON.stringify({
  names: [...document.querySelectorAll(".pictures a[data-name]")].map(a => a.getAttribute("data-name")),
  pageLinks: [...document.querySelectorAll("nav.pages")].map(nav =>
      [...nav.querySelectorAll("a")].map(a => a.getAttribute("href"))),
  current: [...document.querySelectorAll("nav.pages [aria-current=page]")].map(e => e.textContent),
  elements: document.getElementsByTagName("*").length,
  path: location.pathname,
})
"""

# Waits until the viewer is open, or the page has stood still for two seconds at the end of the
# round of pages (no open viewer): then where it stands.
SETTLED_SCRIPT = r"""
new Promise(resolve => {
  const began = performance.now();
  const poll = () => {
    const root = document.querySelector(".pswp");
    const open = Boolean(root && root.classList.contains("pswp--open"));
    if (open || performance.now() - began > 2000) {
      const shown = root && [...root.querySelectorAll(".pswp__item img")].map(img => img.getAttribute("src"));
      resolve(JSON.stringify({open, path: location.pathname, search: location.search, hash: location.hash,
                              shown: shown || []}));
    } else setTimeout(poll, 50);
  };
  poll();
})
"""

# The largest contentful paint and the layout shift so far, from buffered entries.
PAINT_SCRIPT = r"""
new Promise(resolve => {
  let lcp = null, shift = 0;
  new PerformanceObserver(list => { for (const e of list.getEntries()) lcp = e; })
      .observe({type: "largest-contentful-paint", buffered: true});
  new PerformanceObserver(list => { for (const e of list.getEntries()) if (!e.hadRecentInput) shift += e.value; })
      .observe({type: "layout-shift", buffered: true});
  requestAnimationFrame(() => requestAnimationFrame(() => resolve(JSON.stringify({
    lcp: lcp && lcp.startTime, lcpElement: lcp && lcp.element ? lcp.element.outerHTML.slice(0, 120) : null, shift}))));
})
"""

# The loaded tiles: each one's picture (from its name, "photo 0007.jpg") and whether it shows the
# small thumbnail.
THUMBNAILS_SCRIPT = r"""
JSON.stringify([...document.querySelectorAll(".pictures a")]
    .filter(a => a.querySelector("img").complete && a.querySelector("img").naturalWidth > 0)
    .map(a => [Number(/(\d+)/.exec(a.getAttribute("data-name"))[1]), a.querySelector("img").currentSrc.includes("/prev/half/")]))
"""

# The shapes of album_in_browser_test.SHAPES by the small thumbnail's width (half of the 500-px
# bound's): landscape 250, portrait 188, square 250, panorama 250, tall 125, wide 250.
SMALL_WIDTHS = [250, 188, 250, 250, 125, 250]

# (screen, width, height, device pixels a CSS pixel, mobile, the shapes whose tiles show the small
# thumbnail). Its width serves a tile that many device pixels wide or less; a sharper screen, or a
# narrower picture, gets the full one.
SCREENS = [
    ("a 360 px phone at 1x (165 px tiles)", 360, 640, 1, True, {0, 1, 2, 3, 5}),
    ("Lighthouse's 412 px phone at 1.75x (191 px tiles, 333 device px)", 412, 823, 1.75, True, set()),
    ("1280 x 900 at 1x (231 px tiles)", 1280, 900, 1, False, {0, 2, 3, 5}),
    ("1280 x 900 at 2x", 1280, 900, 2, False, set()),
]


def wait_load(browser, session, url):
    start = len(browser.events)
    browser.call("Page.navigate", {"url": url}, session=session)
    loaded = browser.wait_for_event("Page.loadEventFired", session, start)
    return start, loaded


def check_pages(browser, session, base, failures, figures):
    """Every page of the album: its pictures, its links, its weight."""
    seen = {}
    for number in range(1, PAGE_COUNT + 1):
        name = "index.html" if number == 1 else f"page-{number}.html"
        wait_load(browser, session, base + name)
        page = json.loads(browser.evaluate(PAGE_SCRIPT, session))
        if number == 1:
            figures["elements on page 1"] = page["elements"]
        for picture in page["names"]:
            seen.setdefault(picture, []).append(number)
        if len(page["names"]) > PAGE_SIZE:
            failures.append(f"{name} shows {len(page['names'])} pictures, more than {PAGE_SIZE}")
        others = sorted({("index.html" if n == 1 else f"page-{n}.html") for n in range(1, PAGE_COUNT + 1)} - {name})
        for links in page["pageLinks"] or [[]]:
            if sorted(links) != others:
                failures.append(f"{name} links to the pages {links}, not to {others}")
        if page["current"][:1] != [str(number)]:
            failures.append(f"{name} marks {page['current']} as the current page, not {number}")
        if page["elements"] > MAX_ELEMENTS:
            failures.append(f"{name} has {page['elements']} elements, more than {MAX_ELEMENTS}")
    twice = [n for n, pages in seen.items() if len(pages) > 1]
    if len(seen) != big_album.PICTURE_COUNT or twice:
        failures.append(f"the pages show {len(seen)} of {big_album.PICTURE_COUNT} pictures, "
                        f"{len(twice)} of them on more than one page")
    return seen


def check_deep_links(browser, session, base, where, seen, failures):
    """A shared address of the last picture, opened on the first page, and one of no picture."""
    target_page = seen.get(LAST_PICTURE, [0])[0]
    expected_path = "page-%d.html" % target_page
    wait_load(browser, session, base + "index.html#p=" + urllib.parse.quote(LAST_PICTURE))
    state = json.loads(browser.evaluate(SETTLED_SCRIPT, session))
    if not state["open"] or not state["path"].endswith("/" + expected_path):
        failures.append(f"{where}: the address of {LAST_PICTURE} opened on the first page ends at {state['path']} "
                        f"with the viewer {'open' if state['open'] else 'closed'}, not open on {expected_path}")
    if state["search"] or urllib.parse.unquote(state["hash"]) != "#p=" + LAST_PICTURE:
        failures.append(f"{where}: the address ends as {state['search']}{state['hash']}, not as the shared one")
    wait_load(browser, session, base + "page-3.html#p=" + urllib.parse.quote("no such picture.jpg"))
    # The round visits every page and comes back: wait for the round's pages to go by.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        state = json.loads(browser.evaluate(SETTLED_SCRIPT, session))
        if state["search"] == "":
            break
    if state["open"] or not state["path"].endswith("/page-3.html") or state["search"]:
        failures.append(f"{where}: an address of no picture opened on page 3 ends at {state['path']}{state['search']} "
                        f"with the viewer {'open' if state['open'] else 'closed'}, not on page 3 without it")


def bytes_of(events, session, start, end, kind):
    """The requests of resource type `kind` sent between positions `start` and `end`, and the
    bytes their responses took on the wire."""
    ids = {e["params"]["requestId"] for e in events[start:end]
           if e["method"] == "Network.requestWillBeSent" and e.get("sessionId") == session
           and e["params"].get("type") == kind}
    total = sum(e["params"]["encodedDataLength"] for e in events
                if e["method"] == "Network.loadingFinished" and e["params"]["requestId"] in ids)
    return len(ids), total


def check_phone(browser, session, base, failures, figures):
    """The first page on Lighthouse's phone and network."""
    browser.call("Network.enable", session=session)
    browser.call("Network.setCacheDisabled", {"cacheDisabled": True}, session=session)
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": 412, "height": 823, "deviceScaleFactor": 1.75, "mobile": True}, session=session)
    browser.call("Network.emulateNetworkConditions",
                 {"offline": False, "latency": LATENCY_MS, "downloadThroughput": DOWN_BYTES_PER_S,
                  "uploadThroughput": UP_BYTES_PER_S}, session=session)
    browser.call("Emulation.setCPUThrottlingRate", {"rate": 4}, session=session)
    started = time.monotonic()
    start, loaded = wait_load(browser, session, base + "index.html")
    figures["phone: load event (s, throttled, wall clock)"] = round(time.monotonic() - started, 2)
    big_album.wait_for_images(browser, session, start)
    paint = json.loads(browser.evaluate(PAINT_SCRIPT, session))
    images, image_bytes = bytes_of(browser.events, session, start, loaded, "Image")
    _, page_bytes = bytes_of(browser.events, session, start, loaded, "Document")
    browser.call("Emulation.setCPUThrottlingRate", {"rate": 1}, session=session)
    browser.call("Network.emulateNetworkConditions",
                 {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}, session=session)
    figures["phone: page bytes"] = page_bytes
    figures["phone: images before load"] = images
    figures["phone: image bytes before load"] = image_bytes
    figures["phone: largest contentful paint (ms, throttled)"] = round(paint["lcp"] or -1)
    figures["phone: largest contentful paint's element"] = paint["lcpElement"]
    figures["phone: cumulative layout shift"] = round(paint["shift"], 4)
    if page_bytes > MAX_PAGE_BYTES:
        failures.append(f"the first page weighs {page_bytes} bytes, more than {MAX_PAGE_BYTES}")
    if page_bytes + image_bytes > FIRST_SCREEN_BUDGET:
        failures.append(f"the page and its pictures before the load event weigh {page_bytes + image_bytes} bytes, "
                        f"more than the {FIRST_SCREEN_BUDGET} a paint within 2.5 s leaves")
    if not 0 < images <= MAX_REQUESTS_BEFORE_LOAD:
        failures.append(f"{images} pictures were asked for before the load event, not 1 to {MAX_REQUESTS_BEFORE_LOAD}")
    if paint["shift"] > MAX_LAYOUT_SHIFT:
        failures.append(f"the layout shifted by {paint['shift']:.4f}, more than {MAX_LAYOUT_SHIFT}")
    if paint["lcp"] is None:
        failures.append("Chromium reported no largest contentful paint")


def check_screens(browser, base, failures, figures):
    """Which thumbnail each screen's first tiles get, each screen in a tab of its own with the
    cache off: Chromium takes a sharper candidate it already holds."""
    for screen, width, height, scale, mobile, small_shapes in SCREENS:
        session = browser.open_page()
        browser.call("Network.enable", session=session)
        browser.call("Network.setCacheDisabled", {"cacheDisabled": True}, session=session)
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile}, session=session)
        start, _ = wait_load(browser, session, base + "index.html")
        big_album.wait_for_images(browser, session, start)
        tiles = json.loads(browser.evaluate(THUMBNAILS_SCRIPT, session))
        small = sum(1 for _, is_small in tiles if is_small)
        figures[f"{screen}: tiles with the small thumbnail"] = f"{small} of {len(tiles)}"
        wrong = [f"photo {number:04}.jpg" for number, is_small in tiles
                 if is_small != (((number - 1) % len(SMALL_WIDTHS)) in small_shapes)]
        if not tiles or wrong:
            failures.append(f"{screen}: {len(wrong)} of {len(tiles)} loaded tiles show the other thumbnail than "
                            f"their width asks for, such as {wrong[:3]}")


SUBJECT = "the 3,000-photo album"
TOOLS = (("convert", "imagemagick"),)


def run_test(cli, session):
    source = os.path.join(session.root, big_album.ALBUM_NAME)
    site = os.path.join(session.root, "site")
    scratch = os.path.join(session.root, "scratch")
    for folder in (source, site, scratch):
        os.mkdir(folder)
    big_album.make_site(cli, source, site, scratch)

    failures = []
    figures = {}
    server = session.server(QuietHandler)
    browser = session.browser(BROWSER_TIMEOUT)
    base = server.base + "site/"
    page = browser.open_page()
    seen = check_pages(browser, page, base, failures, figures)
    check_deep_links(browser, page, base, "over HTTP", seen, failures)
    check_deep_links(browser, page, "file://" + urllib.parse.quote(site) + "/", "from file://", seen, failures)
    check_phone(browser, browser.open_page(), base, failures, figures)
    check_screens(browser, base, failures, figures)
    return report(failures, figures, SUBJECT,
                  "the album's pages hold every picture once, shared addresses find their page, and a phone "
                  "gets small thumbnails within its first screen's budget")
