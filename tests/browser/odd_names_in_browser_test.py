"""Folder and file names that look like URLs, or hold URL syntax, as a visitor meets them.

A name is data: whatever it holds (a scheme such as "javascript:" or "http:", a colon elsewhere,
"#", "?", "%", "&", "<", a bidi control), every link made from it must reach the file of that
name inside the site, and none may run script or lead off the site.

Makes a source tree of albums with such names, each holding one small JPEG (named after its album
too); has `mosaiko-cli --albums` make the album site, with an image folder whose name holds a
colon; then over HTTP on 127.0.0.1 and from file://, in headless Chromium, for every album tile of
the top page:

- the tile's cover has loaded;
- a click on the tile opens that album's own index.html, whose heading is the album's name;
- no script of a name ran (the body has no data-pwned) and nothing was asked for outside the site;
- on the album's page, the picture tile's link, its thumbnail and its original (data-original)
  reach their files.

Then a plain gallery (no --albums) of files with those names, with image and preview folders whose
names hold a colon: every link and every thumbnail of its page reaches its file, over HTTP and
from file://.

Usage: runner.py odd_names_in_browser_test MOSAIKO_CLI
Exit status: 0 pass, 1 fail, 77 skipped (no Chromium).
"""

import json
import os
import shutil
import subprocess
import urllib.parse

from devtools import report

BROWSER_TIMEOUT = 60  # seconds for Chromium to start and go through every check
# How long, in steps of STEP_MS, a click may take to load the page it opens. A click that opens
# nothing (the fault this test looks for) costs the whole wait, a working one a step or two.
CLICK_STEPS = 30
STEP_MS = 100

TOP_ALBUM = "Odd names"
# Folder names, each an album of one picture "NAME.jpg".
NAMES = [
    "javascript:document.body.setAttribute('data-pwned',1)",
    "Trip: Paris",
    "Paris:Rome",
    "http:example.com",
    "a#b",
    "x?y",
    "50%",
    "abc\u202edef",
    "x&y",
    "<b>",
]
IMAGE_DIR = "orig:inals"  # the album site's folder of originals
# The plain gallery's folders, and its files: the names above as file names, and two more.
PLAIN_IMAGE_DIR = "a:b"
PLAIN_PREVIEW_DIR = "p:q"
PLAIN_FILES = [name + ".jpg" for name in NAMES] + ["javascript:x.jpg", "img:1.jpg"]

# Waits in the page until `condition()` is true, for at most a few seconds; answers whether it came.
PAGE_HELPERS = r"""
window.oddNames = {
  until(condition) {
    return new Promise(resolve => {
      const end = performance.now() + 5000;
      const poll = () => {
        if (condition()) resolve(true);
        else if (performance.now() > end) resolve(false);
        else setTimeout(poll, 20);
      };
      poll();
    });
  },
  // Whether `url` loads as a picture: works from file:// too, where fetch() may not.
  loads(url) {
    return new Promise(resolve => {
      const probe = new Image();
      probe.onload = () => resolve(probe.naturalWidth > 0);
      probe.onerror = () => resolve(false);
      probe.src = url;
    });
  },
  // An <img> once it has ended loading, brought into view first (lazy ones load only there).
  async shown(img) {
    img.scrollIntoView({block: "center", behavior: "instant"});
    await oddNames.until(() => img.complete);
    return {attribute: img.getAttribute("src"), url: img.src, naturalWidth: img.naturalWidth};
  },
};
true
"""

TILE_BOX = r"""
(() => {
  const tile = document.querySelectorAll(".albums a.album")[%d];
  tile.scrollIntoView({block: "center", behavior: "instant"});
  const box = tile.getBoundingClientRect();
  return [box.left + box.width / 2, box.top + box.height / 2];
})()
"""

TOP_PAGE = r"""
(async () => {
  const tiles = [];
  for (const tile of document.querySelectorAll(".albums a.album")) {
    const cover = tile.querySelector("img");
    tiles.push({name: tile.querySelector(".name").textContent, href: tile.getAttribute("href"),
                cover: cover ? await oddNames.shown(cover) : null});
  }
  return JSON.stringify(tiles);
})()
"""

ALBUM_PAGE = r"""
(async () => {
  const tiles = [];
  for (const a of document.querySelectorAll(".pictures > a")) {
    const links = [];
    for (const attribute of ["href", "data-original"]) {
      const written = a.getAttribute(attribute);
      if (written === null) continue;
      const url = new URL(written, document.baseURI).href;
      links.push({attribute, written, url, loads: await oddNames.loads(url)});
    }
    tiles.push({links, thumbnail: await oddNames.shown(a.querySelector("img"))});
  }
  return JSON.stringify({href: location.href, heading: document.querySelector("h1").textContent,
                         pwned: document.body.hasAttribute("data-pwned"), tiles});
})()
"""

PLAIN_PAGE = r"""
(async () => {
  const links = [];
  for (const a of document.querySelectorAll("a"))
    links.push({written: a.getAttribute("href"), url: a.href, loads: await oddNames.loads(a.href)});
  const images = [];
  for (const img of document.images) images.push(await oddNames.shown(img));
  return JSON.stringify({links, images});
})()
"""


def make_jpeg(path, scratch, index):
    """A small JPEG of its own colour, made under a plain name: ImageMagick reads "name:" and
    "%d" in file names as its own syntax."""
    plain = os.path.join(scratch, "work.jpg")
    subprocess.run(["convert", "-size", f"{32 + index}x{24 + index}", f"xc:rgb({20 * index},90,{200 - 15 * index})",
                    plain], check=True)
    shutil.move(plain, path)


def run_cli(cli, scratch, *arguments):
    result = subprocess.run([cli, "--no-progress", *arguments], capture_output=True, text=True,
                            env=dict(os.environ, XDG_CACHE_HOME=os.path.join(scratch, "cache")))
    if result.returncode != 0:
        raise RuntimeError(f"mosaiko-cli {' '.join(arguments)} exited with {result.returncode}:\n{result.stderr}")


def make_sites(cli, root, scratch):
    source = os.path.join(root, TOP_ALBUM)
    for index, name in enumerate(NAMES):
        os.makedirs(os.path.join(source, name))
        make_jpeg(os.path.join(source, name, name + ".jpg"), scratch, index)
    run_cli(cli, scratch, "--albums", "--image-dir", IMAGE_DIR, source, os.path.join(root, "albums"))
    plain_source = os.path.join(root, "plain source")
    os.mkdir(plain_source)
    for index, name in enumerate(PLAIN_FILES):
        make_jpeg(os.path.join(plain_source, name), scratch, index)
    os.mkdir(os.path.join(root, "plain"))
    run_cli(cli, scratch, "--image-dir", PLAIN_IMAGE_DIR, "--preview-dir", PLAIN_PREVIEW_DIR, plain_source,
            os.path.join(root, "plain"))


def site_path(url, site_url):
    """The path of `url` inside the site, decoded ("a#b/index.html"), or None outside it."""
    if not url.startswith(site_url):
        return None
    return urllib.parse.unquote(urllib.parse.urlsplit(url).path[len(urllib.parse.urlsplit(site_url).path):])


class Tab:
    """One tab, with the requests and navigations it has made."""

    def __init__(self, browser):
        self.browser = browser
        self.session = browser.open_page()
        browser.call("Network.enable", session=self.session)
        browser.call("Network.setCacheDisabled", {"cacheDisabled": True}, session=self.session)
        # A link that escaped the site must not reach the network: it is asked for, and fails.
        browser.call("Network.setBlockedURLs", {"urls": ["http://example.com*", "https://example.com*"]},
                     session=self.session)
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False}, session=self.session)
        self.start = len(browser.events)

    def events(self, method, since):
        return [e for e in self.browser.events[since:]
                if e["method"] == method and e.get("sessionId") == self.session]

    def load(self, url):
        since = len(self.browser.events)
        self.browser.call("Page.navigate", {"url": url}, session=self.session)
        self.browser.wait_for_event("Page.loadEventFired", self.session, since)
        self.js(PAGE_HELPERS)

    def js(self, expression):
        return self.browser.evaluate(expression, self.session)

    def click(self, x, y):
        """Clicks at (x, y); answers whether a page loaded within the wait."""
        since = len(self.browser.events)
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                           "clickCount": 1}, session=self.session)
        for _ in range(CLICK_STEPS):
            if self.events("Page.loadEventFired", since):
                self.js(PAGE_HELPERS)
                return True
            try:
                self.js(f"new Promise(done => setTimeout(done, {STEP_MS}))")
            except RuntimeError:
                pass  # the page went away under the wait: a navigation
        return False

    def close(self, site_url):
        """Closes the tab; answers everything it asked for or navigated to outside the site."""
        urls = [e["params"]["request"]["url"] for e in self.events("Network.requestWillBeSent", self.start)]
        urls += [e["params"]["frame"]["url"] for e in self.events("Page.frameNavigated", self.start)]
        urls += [e["params"]["url"] for e in self.events("Page.frameRequestedNavigation", self.start)]
        self.browser.call("Page.close", session=self.session)
        # Chromium's own error page draws its icons from data: URLs.
        return [url for url in urls if not (url.startswith(site_url) or url.startswith("data:")
                                            or url == "about:blank" or url.endswith("/favicon.ico"))]


def check_album_site(browser, site_url, failures, label, off_site):
    top = site_url + "index.html"
    tab = Tab(browser)
    tab.load(top)
    tiles = json.loads(tab.js(TOP_PAGE))
    off_site += tab.close(site_url)
    if sorted(tile["name"] for tile in tiles) != sorted(NAMES):
        failures.append(f"{label}: the top page's album tiles are {[t['name'] for t in tiles]}, not {NAMES}")
        return
    for index, tile in enumerate(tiles):
        name = tile["name"]
        what = f"{label}, album {name!r} (href=\"{tile['href']}\")"
        cover = tile["cover"]
        if not cover or cover["naturalWidth"] <= 0:
            failures.append(f"{what}: its cover {cover} did not load")
        # A tab of its own for each click: once a link has asked for an unknown scheme, Chromium
        # may take no more clicks in that tab.
        tab = Tab(browser)
        try:
            check_album(tab, top, index, name, site_url, failures, what)
        finally:
            off_site += tab.close(site_url)


def check_album(tab, top, index, name, site_url, failures, what):
    """Clicks album tile `index` of the top page; checks the page it opens."""
    tab.load(top)
    if not tab.click(*tab.js(TILE_BOX % index)):
        pwned = tab.js("document.body.hasAttribute('data-pwned')")
        failures.append(f"{what}: a click on the tile opened no page" + (" and ran the name as script"
                                                                         if pwned else ""))
        return
    album = json.loads(tab.js(ALBUM_PAGE))
    if site_path(album["href"], site_url) != name + "/index.html" or album["heading"] != name:
        failures.append(f"{what}: a click on the tile opened {album['href']}, headed {album['heading']!r}")
        return
    if album["pwned"]:
        failures.append(f"{what}: the name ran as script")
    if len(album["tiles"]) != 1:
        failures.append(f"{what}: the album has {len(album['tiles'])} picture tiles, not 1")
        return
    picture = album["tiles"][0]
    expected = {"href": f"{name}/view/{name}.jpg", "data-original": f"{name}/{IMAGE_DIR}/{name}.jpg"}
    for link in picture["links"]:
        if site_path(link["url"], site_url) != expected[link["attribute"]] or not link["loads"]:
            failures.append(f"{what}: its picture's {link['attribute']}=\"{link['written']}\" leads to "
                            f"{link['url']}, which {'loads' if link['loads'] else 'does not load'}, "
                            f"not to {expected[link['attribute']]}")
    if [link["attribute"] for link in picture["links"]] != list(expected):
        failures.append(f"{what}: its picture tile has the links {picture['links']}, not {list(expected)}")
    thumbnail = picture["thumbnail"]
    if site_path(thumbnail["url"], site_url) != f"{name}/prev/{name}.webp" or thumbnail["naturalWidth"] <= 0:
        failures.append(f"{what}: its picture's thumbnail src=\"{thumbnail['attribute']}\" is {thumbnail['url']}, "
                        f"naturalWidth {thumbnail['naturalWidth']}")


def check_plain_site(browser, site_url, failures, label, off_site):
    tab = Tab(browser)
    tab.load(site_url + "index.html")
    page = json.loads(tab.js(PLAIN_PAGE))
    reached = sorted(site_path(link["url"], site_url) or link["url"] for link in page["links"] if link["loads"])
    expected = sorted(f"{PLAIN_IMAGE_DIR}/{name}" for name in PLAIN_FILES)
    if reached != expected:
        failures.append(f"{label}, plain gallery: its links reach {reached}, not {expected}; the page's links are "
                        f"{[link['written'] for link in page['links']]}")
    shown = sorted(site_path(img["url"], site_url) or img["url"] for img in page["images"] if img["naturalWidth"] > 0)
    expected = sorted(f"{PLAIN_PREVIEW_DIR}/{os.path.splitext(name)[0]}.webp" for name in PLAIN_FILES)
    if shown != expected:
        failures.append(f"{label}, plain gallery: its thumbnails show {shown}, not {expected}; the page's are "
                        f"{[img['attribute'] for img in page['images']]}")
    if tab.js("document.body.hasAttribute('data-pwned')"):
        failures.append(f"{label}, plain gallery: a name ran as script")
    off_site += tab.close(site_url)


SUBJECT = "the sites"
TOOLS = (("convert", "imagemagick"),)


def run_test(cli, session):
    root = session.root
    scratch = os.path.join(root, "scratch")
    os.mkdir(scratch)
    make_sites(cli, root, scratch)
    print("The album site and the plain gallery were made by mosaiko-cli")

    server = session.server()
    browser = session.browser(BROWSER_TIMEOUT)
    failures = []
    figures = {}
    for label, base in (("http", server.base), ("file", "file://" + urllib.parse.quote(root) + "/")):
        off_site = []
        check_album_site(browser, base + "albums/", failures, label, off_site)
        check_plain_site(browser, base + "plain/", failures, label, off_site)
        failures += [f"{label}: asked for or went to {url}, outside the site" for url in sorted(set(off_site))]
    figures["albums"] = len(NAMES)
    figures["plain gallery's files"] = len(PLAIN_FILES)
    return report(failures, figures, "odd names",
                  "every link made from a name reaches its file inside the site, and no name runs as script")
