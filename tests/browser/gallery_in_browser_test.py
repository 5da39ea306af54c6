#!/usr/bin/env python3
"""The gallery as a browser sees it when a server sends the page without a charset.

Makes a source folder of small pictures with awkward names, runs mosaiko-cli into a destination,
serves the destination on 127.0.0.1 with Python's http.server (which sends `text/html` with no
charset, as many static hosts do, so browsers read the page as windows-1252), opens the page in
headless Chromium and, from inside the page, checks that every thumbnail loads and that every
link, as the browser resolves it, fetches the very bytes of its original.

Usage: gallery_in_browser_test.py MOSAIKO_CLI
Exit status: 0 pass, 1 fail, 77 skipped (no Chromium).
"""

import fcntl
import functools
import hashlib
import http.server
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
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


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files; keeps the request log for the failure report instead of printing it."""

    log = []

    def log_message(self, format, *args):
        QuietHandler.log.append(format % args)


class Browser:
    """Headless Chromium driven over the DevTools protocol on a pipe (fd 3 in, fd 4 out)."""

    def __init__(self, chromium, profile):
        # Chromium reads its commands on fd 3 and writes its answers on fd 4: a shell moves the
        # pipe ends there just before it becomes Chromium (bash, as dash takes no fd past 9). Its ends are first put at 10 and above,
        # so that moving one to 3 or 4 never closes the other.
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        for low in (to_browser_r, from_browser_w):
            high = fcntl.fcntl(low, fcntl.F_DUPFD_CLOEXEC, 10)
            os.close(low)
            if low == to_browser_r:
                to_browser_r = high
            else:
                from_browser_w = high
        move_pipes = f'exec "$@" 3<&{to_browser_r} 4>&{from_browser_w} {to_browser_r}<&- {from_browser_w}>&-'
        self._process = subprocess.Popen(
            ["bash", "-c", move_pipes, "bash", chromium, "--headless", "--no-sandbox", "--disable-gpu",
             "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", f"--user-data-dir={profile}", "--remote-debugging-pipe", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            pass_fds=(to_browser_r, from_browser_w), start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._stderr = []
        self._stderr_reader = threading.Thread(target=self._drain_stderr, daemon=True)
        self._stderr_reader.start()
        self._buffer = b""
        self._next_id = 0
        self.deadline = time.monotonic() + BROWSER_TIMEOUT

    def _drain_stderr(self):
        for line in self._process.stderr:
            self._stderr.append(line.decode(errors="replace"))

    def stderr_text(self):
        return "".join(self._stderr[-40:])

    def _read_message(self):
        while b"\0" not in self._buffer:
            left = self.deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_browser], [], [], left)[0]:
                raise TimeoutError(f"Chromium did not answer within {BROWSER_TIMEOUT} s")
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError(f"Chromium closed its DevTools pipe (exit status {self._process.poll()})")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self._next_id += 1
        command = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self._to_browser, json.dumps(command).encode() + b"\0")
        return self._next_id

    def call(self, method, params=None, session=None):
        sent = self.send(method, params, session)
        while True:
            message = self._read_message()
            if message.get("id") == sent:
                if "error" in message:
                    raise RuntimeError(f"DevTools {method} failed: {message['error']}")
                return message["result"]

    def wait_for_event(self, method, session):
        while True:
            message = self._read_message()
            if message.get("method") == method and message.get("sessionId") == session:
                return message["params"]

    def close(self):
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        # Chromium runs as a group of processes (browser, renderers, utilities): end the whole
        # group this test started.
        for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self._process.pid, sig)
            except ProcessLookupError:
                break
            try:
                self._process.wait(wait)
                break
            except subprocess.TimeoutExpired:
                continue
        self._stderr_reader.join(5)


def examine_in_browser(chromium, profile, url):
    browser = Browser(chromium, profile)
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        browser.call("Page.enable", session=session)
        browser.call("Page.navigate", {"url": url}, session=session)
        browser.wait_for_event("Page.loadEventFired", session)
        result = browser.call("Runtime.evaluate", {"expression": CHECK_SCRIPT, "awaitPromise": True,
                                                   "returnByValue": True}, session=session)
        if "exceptionDetails" in result:
            raise RuntimeError(f"the check script failed in the page: {result['exceptionDetails']}")
        return json.loads(result["result"]["value"])
    except Exception:
        print("Chromium's last diagnostics:\n" + browser.stderr_text(), file=sys.stderr)
        raise
    finally:
        browser.close()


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


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    cli = sys.argv[1]
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    if not os.access(chromium, os.X_OK):
        print("SKIP: no Chromium (Debian package chromium) to open the gallery in", file=sys.stderr)
        return SKIP
    if shutil.which("convert") is None:
        print("FAIL: ImageMagick's convert (Debian package imagemagick) makes the test's pictures; it is missing",
              file=sys.stderr)
        return 1

    root = tempfile.mkdtemp(prefix="mosaiko-browser-")
    server = None
    try:
        source = os.path.join(root, "source")
        destination = os.path.join(root, "site")
        for folder in (source, destination, os.path.join(root, "scratch")):
            os.mkdir(folder)
        make_pictures(source, os.path.join(root, "scratch"))
        run = subprocess.run([cli, "--no-progress", "--thumbnail-size", "40", source, destination],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(f"FAIL: mosaiko-cli exited with {run.returncode}:\n{run.stderr}", file=sys.stderr)
            return 1

        handler = functools.partial(QuietHandler, directory=root)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/site/index.html"

        # The point of the test: the page arrives without a charset.
        with urllib.request.urlopen(url) as response:
            content_type = response.headers.get("Content-Type", "")
        if content_type != "text/html":
            print(f"FAIL: the server sent Content-Type {content_type!r}, not a bare text/html", file=sys.stderr)
            return 1

        seen = examine_in_browser(chromium, os.path.join(root, "profile"), url)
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
    finally:
        if server is not None:
            server.shutdown()
            server.server_close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
