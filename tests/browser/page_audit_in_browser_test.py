#!/usr/bin/env python3
"""An album site's pages as Lighthouse and axe look at them, and the viewer's lazy core, in
headless Chromium.

Makes an album of three dated photos with a sub-album of one; `mosaiko-cli --albums` makes the
site, served on 127.0.0.1 and opened from file://. Checks, on the top page and the album's:

- the page says its language (lang="en") and has a meta description: how many pictures it holds
  at any depth and the days the first and last were taken;
- it links an icon that Chromium loads and decodes as a picture, so that the browser asks for no
  /favicon.ico, and the visit logs no error;
- PhotoSwipe's core is not asked for while the page loads, only when a tile is clicked, and once
  however often the viewer opens; the open viewer is a dialog whose accessible name, in
  Chromium's accessibility tree, is the album's; ArrowRight moves to the next picture; a shared
  address opens its picture; and where the core cannot be loaded, a click still shows the picture
  by the tile's plain link.

Run by runner.py (runner.py page_audit_in_browser_test MOSAIKO_CLI).
"""

import json
import os
import subprocess
import time
import urllib.parse

from devtools import report

SUBJECT = "the album pages' heads and the viewer's lazy core"
TOOLS = (("convert", "imagemagick"), ("exiftool", "libimage-exiftool-perl"))
BROWSER_TIMEOUT = 120
WAIT_MS = 10000
ALBUM = "Walk"
SUB_ALBUM = "Pier"
CORE = "assets/photoswipe.umd.min.js"
# (album folder, file name, EXIF DateTimeOriginal): in page order, by date.
PHOTOS = [
    (ALBUM, "a.jpg", "2024:06:01 10:00:00"),
    (ALBUM, "b.jpg", "2024:06:02 10:00:00"),
    (ALBUM, "c.jpg", "2024:06:03 10:00:00"),
    (f"{ALBUM}/{SUB_ALBUM}", "d.jpg", "2024:05:30 10:00:00"),
]
# (page, its meta description, whether it has pictures for the viewer): the top page shows the
# album's tile only.
PAGES = [
    ("index.html", "4 pictures, from 2024-05-30 to 2024-06-03", False),
    (f"{ALBUM}/index.html", "4 pictures, from 2024-05-30 to 2024-06-03", True),
    (f"{ALBUM}/{SUB_ALBUM}/index.html", "1 picture, on 2024-05-30", True),
]

# The page's head as the browser reads it, and its icon as Chromium decodes it.
HEAD = r"""
(async () => {
  const description = document.querySelector('meta[name="description"]');
  const icon = document.querySelector('link[rel~="icon"]');
  let decoded = null;
  if (icon) {
    const picture = new Image();
    picture.src = icon.href;
    try {
      await picture.decode();
      decoded = picture.naturalWidth + "x" + picture.naturalHeight;
    } catch (error) {
      decoded = "not decoded: " + error;
    }
  }
  return {lang: document.documentElement.lang, description: description ? description.content : null,
          icon: icon ? icon.href : null, decoded, core: typeof window.PhotoSwipe,
          lightbox: typeof window.PhotoSwipeLightbox};
})()
"""

# Waits until the viewer is open on a loaded picture; answers that picture and the address.
OPEN = r"""
new Promise((resolve, reject) => {
  const end = performance.now() + %d;
  const poll = () => {
    const open = document.querySelector(".pswp--open");
    const shown = open && [...open.querySelectorAll(".pswp__item")].find(item => {
      const box = item.getBoundingClientRect();
      return Math.abs(box.left) < innerWidth / 2 && box.width > 0;
    });
    const picture = shown && shown.querySelector("img.pswp__img:not(.pswp__img--placeholder)");
    if (picture && picture.complete && picture.naturalWidth > 0 && location.hash === %s) {
      resolve({src: picture.src, hash: location.hash});
    } else if (performance.now() > end) {
      reject(new Error("the viewer never showed the picture of " + %s));
    } else {
      setTimeout(poll, 40);
    }
  };
  poll();
})
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return result


def make_source(source):
    for folder, name, date in PHOTOS:
        os.makedirs(os.path.join(source, folder), exist_ok=True)
        path = os.path.join(source, folder, name)
        run(["convert", "-size", "640x480", "gradient:steelblue-wheat", "-quality", "85", path])
        run(["exiftool", "-q", "-overwrite_original", f"-DateTimeOriginal={date}", path])


class Visit:
    """One tab on a desktop, with every request and logged error it has."""

    def __init__(self, browser):
        self.browser = browser
        self.session = browser.open_page()
        for domain in ("Network", "Runtime", "Log", "DOM", "Accessibility"):
            browser.call(f"{domain}.enable", session=self.session)
        browser.call("Network.setCacheDisabled", {"cacheDisabled": True}, session=self.session)
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}, session=self.session)

    def mark(self):
        return len(self.browser.events)

    def events(self, method, since):
        return [e for e in self.browser.events[since:] if e["method"] == method and e.get("sessionId") == self.session]

    def requests(self, since):
        return [e["params"]["request"]["url"] for e in self.events("Network.requestWillBeSent", since)]

    def errors(self, since):
        found = [f"{e['params']['entry']['text']} {e['params']['entry'].get('url', '')}"
                 for e in self.events("Log.entryAdded", since) if e["params"]["entry"]["level"] == "error"]
        found += ["exception: " + e["params"]["exceptionDetails"].get("text", "")
                  for e in self.events("Runtime.exceptionThrown", since)]
        return found

    def load(self, url):
        """Opens `url` as a new document and waits for its load event, which the viewer's own
        files delay: by then the viewer is ready for a click."""
        for address in ("about:blank", url):
            since = self.mark()
            self.browser.call("Page.navigate", {"url": address}, session=self.session)
            self.browser.wait_for_event("Page.loadEventFired", self.session, since)

    def js(self, expression):
        return self.browser.evaluate(expression, self.session)

    def click_tile(self, index):
        x, y = self.js(f"(() => {{ const b = document.querySelectorAll('.pictures > a')[{index}]"
                       f".getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; }})()")
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                           "clickCount": 1}, session=self.session)

    def key(self, key, code):
        for kind in ("keyDown", "keyUp"):
            self.browser.call("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": key,
                                                         "windowsVirtualKeyCode": code}, session=self.session)

    def wait_open(self, name):
        fragment = json.dumps("#p=" + name)
        return self.js(OPEN % (WAIT_MS, fragment, json.dumps(name)))

    def dialog(self):
        """The open viewer's root in Chromium's accessibility tree: (role, accessible name)."""
        document = self.browser.call("DOM.getDocument", session=self.session)["root"]["nodeId"]
        node = self.browser.call("DOM.querySelector", {"nodeId": document, "selector": ".pswp"},
                                 session=self.session)["nodeId"]
        if not node:
            return None, None
        tree = self.browser.call("Accessibility.getPartialAXTree", {"nodeId": node, "fetchRelatives": False},
                                 session=self.session)["nodes"]
        return tree[0].get("role", {}).get("value"), tree[0].get("name", {}).get("value")


def site_paths(urls, site_url):
    return [urllib.parse.unquote(url[len(site_url):]) for url in urls if url.startswith(site_url)]


def check_heads(visit, site_url, label, failures):
    for page, description, viewer in PAGES:
        since = visit.mark()
        visit.load(site_url + page)
        head = visit.js(HEAD)
        where = f"{label}, {page}"
        if head["lang"] != "en":
            failures.append(f"{where}: the page's language is {head['lang']!r}, not 'en'")
        if head["description"] != description:
            failures.append(f"{where}: the meta description is {head['description']!r}, not {description!r}")
        if head["icon"] != site_url + "assets/icon.svg" or head["decoded"] != "128x128":
            failures.append(f"{where}: the icon {head['icon']} (of the site's assets/icon.svg) was {head['decoded']}")
        lightbox = "function" if viewer else "undefined"
        if head["lightbox"] != lightbox or head["core"] != "undefined":
            failures.append(f"{where}: once loaded, the page has the lightbox as {head['lightbox']} and "
                            f"PhotoSwipe's core as {head['core']}, not {lightbox} and undefined")
        asked = visit.requests(since)
        if any(url.endswith("/favicon.ico") for url in asked):
            failures.append(f"{where}: the browser asked for /favicon.ico")
        if CORE in site_paths(asked, site_url) or any(url.endswith("photoswipe.umd.min.js") for url in asked):
            failures.append(f"{where}: PhotoSwipe's core was asked for before the viewer opened")
        failures += [f"{where}: logged {error}" for error in visit.errors(since)]


def check_viewer(visit, site_url, label, failures):
    """A click opens the named dialog, fetching the core once; ArrowRight moves; a shared address
    opens its picture."""
    album = site_url + ALBUM + "/index.html"
    since = visit.mark()
    visit.load(album)
    visit.click_tile(0)
    shown = visit.wait_open("a.jpg")
    if not shown["src"].endswith(f"{ALBUM}/view/a.jpg"):
        failures.append(f"{label}: the first tile opened {shown['src']}, not its display image")
    role, name = visit.dialog()
    if (role, name) != ("dialog", ALBUM):
        failures.append(f"{label}: the open viewer is a {role!r} named {name!r}, not a 'dialog' named {ALBUM!r}")
    visit.key("ArrowRight", 39)
    shown = visit.wait_open("b.jpg")
    if not shown["src"].endswith(f"{ALBUM}/view/b.jpg"):
        failures.append(f"{label}: ArrowRight showed {shown['src']}, not the second picture")
    visit.key("Escape", 27)
    visit.js("new Promise(done => { const poll = () => document.querySelector('.pswp') ? setTimeout(poll, 40) : "
             "done(true); poll(); })")
    visit.click_tile(2)
    visit.wait_open("c.jpg")
    cores = [path for path in site_paths(visit.requests(since), site_url) if path == CORE]
    if label == "http" and len(cores) != 1:
        failures.append(f"{label}: opening the viewer twice asked for PhotoSwipe's core {len(cores)} times, not once")
    failures += [f"{label}, the viewer: logged {error}" for error in visit.errors(since)]

    visit.load(album + "#p=b.jpg")
    shown = visit.wait_open("b.jpg")
    if not shown["src"].endswith(f"{ALBUM}/view/b.jpg"):
        failures.append(f"{label}: the shared address of b.jpg opened {shown['src']}")
    if visit.dialog() != ("dialog", ALBUM):
        failures.append(f"{label}: the viewer opened by an address is not a dialog named {ALBUM!r}")


def check_core_unavailable(browser, site_url, failures):
    """Without the core (a failed request), a click follows the tile's link to its display image."""
    visit = Visit(browser)
    browser.call("Network.setBlockedURLs", {"urls": ["*photoswipe.umd.min.js"]}, session=visit.session)
    visit.load(site_url + ALBUM + "/index.html")
    since = visit.mark()
    visit.click_tile(1)
    # A click the viewer took and dropped loads nothing: that is waited for WAIT_MS only.
    deadline = browser.deadline
    browser.deadline = min(deadline, time.monotonic() + WAIT_MS / 1000)
    try:
        browser.wait_for_event("Page.loadEventFired", visit.session, since)
    except TimeoutError:
        pass
    finally:
        browser.deadline = deadline
    history = browser.call("Page.getNavigationHistory", session=visit.session)
    url = history["entries"][history["currentIndex"]]["url"]
    if url != site_url + ALBUM + "/view/b.jpg":
        failures.append(f"without PhotoSwipe's core, a click on b.jpg's tile went to {url}, not its display image")


def run_test(cli, session):
    root = session.root
    source = os.path.join(root, "photos")
    make_source(source)
    run([cli, "--albums", "--no-progress", source, os.path.join(root, "site")],
        env=dict(os.environ, XDG_CACHE_HOME=os.path.join(root, "cache")))
    server = session.server()
    browser = session.browser(BROWSER_TIMEOUT)
    failures = []
    for label, base in (("http", server.base), ("file", "file://" + urllib.parse.quote(root) + "/")):
        visit = Visit(browser)
        check_heads(visit, base + "site/", label, failures)
        check_viewer(visit, base + "site/", label, failures)
    check_core_unavailable(browser, server.base + "site/", failures)
    return report(failures, {}, SUBJECT,
                  "every page has its language, a description and an icon that loads; PhotoSwipe's core "
                  "comes when the viewer first opens, once; the open viewer is a dialog named after the album")
