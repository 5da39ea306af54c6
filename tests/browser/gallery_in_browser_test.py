"""The gallery as a browser sees it when a server sends the page without a charset.

Makes a source folder of small pictures with awkward names, runs mosaiko-cli into a destination,
serves the destination on 127.0.0.1 with Python's http.server (which sends `text/html` with no
charset, as many static hosts do, so browsers read the page as windows-1252), opens the page in
headless Chromium and, from inside the page, checks that every thumbnail loads and that every
link, as the browser resolves it, fetches the very bytes of its original.

Usage: runner.py gallery_in_browser_test MOSAIKO_CLI
Exit status: 0 pass, 1 fail, 77 skipped (no Chromium).
"""

import hashlib
import json
import os
import subprocess
import sys
import urllib.request

from devtools import QuietHandler

BROWSER_TIMEOUT = 90  # seconds for Chromium to start, load the page and run the checks

# (file name, ImageMagick image spec). Every picture differs, so every copy has its own hash.
PICTURES = [
    ("plain.jpg", "gradient:red-blue"),
    ("IMG_0001.PNG", "plasma:fractal"),
    ("café.jpg", "gradient:yellow-green"),
    ("山水画.png", "gradient:white-black"),
    ("🌅 sunrise.jpg", "gradient:orange-purple"),
    ("Ünïcödé ñame.png", "gradient:cyan-magenta"),
    ("two words.jpg", "gradient:navy-pink"),
    ("100%.png", "gradient:gray-olive"),
    ("%C3%A9.png", "gradient:teal-coral"),
    ("#1.jpg", "gradient:gold-maroon"),
    ("why?.png", "gradient:lime-brown"),
    ("a&b.jpg", "gradient:violet-khaki"),
    ("it's.png", "gradient:salmon-indigo"),
    ("back\\slash.jpg", "gradient:tan-crimson"),
    ("a+b=c;d,e.png", "gradient:orchid-sienna"),
]

# Runs inside the gallery page once it has loaded (images included): one record per <img> and
# per <a>, in page order, each with the URL the browser resolved and the SHA-256 of what it got.
CHECK_SCRIPT = r"""
(async () => {
  const hex = buf => [...new Uint8Array(buf)].map(b => b.toString(16).padStart(2, "0")).join("");
  const get = async url => {
    try {
      const response = await fetch(url, {cache: "no-store"});
      const body = await response.arrayBuffer();
      return {status: response.status, size: body.byteLength,
              sha256: hex(await crypto.subtle.digest("SHA-256", body))};
    } catch (e) {
      return {error: String(e)};
    }
  };
  const images = [];
  for (const img of document.images) {
    images.push({attribute: img.getAttribute("src"), url: img.src, complete: img.complete,
                 naturalWidth: img.naturalWidth, ...(await get(img.src))});
  }
  const links = [];
  for (const a of document.querySelectorAll("a")) {
    links.push({attribute: a.getAttribute("href"), url: a.href, ...(await get(a.href))});
  }
  return JSON.stringify({characterSet: document.characterSet, images, links});
})()
"""


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_pictures(source, scratch):
    # ImageMagick reads "%d", "[...]" and "name:" in file names as its own syntax: each picture is
    # written under a plain name, then renamed to its awkward one.
    for index, (name, spec) in enumerate(PICTURES):
        plain = os.path.join(scratch, f"picture{index}{os.path.splitext(name)[1].lower()}")
        subprocess.run(["convert", "-size", f"{24 + index}x{16 + index}", spec, plain], check=True)
        os.rename(plain, os.path.join(source, name))


def examine_in_browser(browser, url):
    session = browser.open_page()
    browser.call("Page.navigate", {"url": url}, session=session)
    browser.wait_for_event("Page.loadEventFired", session)
    return json.loads(browser.evaluate(CHECK_SCRIPT, session))


def compare(source, destination, seen):
    """The failures, one line each, of what the browser saw against the files on disk."""
    # The page lists the entries in the order the system lists the source folder, as os.listdir does.
    names = os.listdir(source)
    if len(seen["links"]) != len(names) or len(seen["images"]) != len(names):
        return [f"the page has {len(seen['links'])} links and {len(seen['images'])} images for {len(names)} entries"]
    failures = []
    for name, link, image in zip(names, seen["links"], seen["images"]):
        thumbnail = sha256_of(os.path.join(destination, "prev", os.path.splitext(name)[0] + ".webp"))
        if image["naturalWidth"] <= 0 or image.get("sha256") != thumbnail:
            failures.append(f"{name!r}: thumbnail src=\"{image['attribute']}\" resolved to {image['url']} "
                            f"shows nothing or another picture (naturalWidth {image['naturalWidth']}, "
                            f"HTTP {image.get('status')}, {image.get('size')} bytes {image.get('error', '')})")
        if link.get("status") != 200 or link.get("sha256") != sha256_of(os.path.join(source, name)):
            failures.append(f"{name!r}: link href=\"{link['attribute']}\" resolved to {link['url']} "
                            f"fetched HTTP {link.get('status')}, {link.get('size')} bytes that are not the original "
                            f"{link.get('error', '')}")
    return failures


SUBJECT = "the gallery"
TOOLS = (("convert", "imagemagick"),)


def run_test(cli, session):
    root = session.root
    source = os.path.join(root, "source")
    destination = os.path.join(root, "site")
    for folder in (source, destination, os.path.join(root, "scratch")):
        os.mkdir(folder)
    make_pictures(source, os.path.join(root, "scratch"))
    made = subprocess.run([cli, "--no-progress", "--thumbnail-size", "40", source, destination],
                          capture_output=True, text=True)
    if made.returncode != 0:
        print(f"FAIL: mosaiko-cli exited with {made.returncode}:\n{made.stderr}", file=sys.stderr)
        return 1

    server = session.server()
    url = server.base + "site/index.html"

    # The point of the test: the page arrives without a charset.
    with urllib.request.urlopen(url) as response:
        content_type = response.headers.get("Content-Type", "")
    if content_type != "text/html":
        print(f"FAIL: the server sent Content-Type {content_type!r}, not a bare text/html", file=sys.stderr)
        return 1

    seen = examine_in_browser(session.browser(BROWSER_TIMEOUT), url)
    print(f"Chromium read the page as {seen['characterSet']}")
    failures = compare(source, destination, seen)
    if failures:
        print(f"FAIL: {len(failures)} problems with the gallery in Chromium:", file=sys.stderr)
        for failure in failures:
            print("  " + failure, file=sys.stderr)
        print("Requests the server saw:\n  " + "\n  ".join(QuietHandler.log), file=sys.stderr)
        return 1
    print(f"PASS: {len(PICTURES)} thumbnails shown and {len(PICTURES)} links fetch their originals")
    return 0
