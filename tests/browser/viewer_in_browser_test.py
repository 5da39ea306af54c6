"""The album site's viewer (PhotoSwipe) as a visitor on a phone meets it, in headless Chromium.

Makes a source folder of photos (JPEGs with and without a date taken, a HEIC, a PNG, awkward
names), films (H.264 MP4, Motion JPEG AVI, MPEG-4 Part 2 MP4) and a sub-album; has
`mosaiko-cli --albums` make one site with copies of the originals and one with
`--originals none`; opens them on a 390 x 844 phone (mobile emulation, touch), served over HTTP
on 127.0.0.1 and from file://, and checks:

- a tap on the first tile opens the viewer on its display image (view/STEM.jpg); the caption
  names the file, gives the day it was taken in words (a day, moved by no time zone: each pass
  runs in another zone) and links "download original" to its copy in img/;
- the address gets "#p=" and the file name; ArrowRight and swipes (the arrow buttons on a
  desktop) move in page order, and the address follows; every photo's address loaded afresh
  opens that photo (a HEIC's shows its JPEG display image and offers the HEIC);
- Esc and Back close the viewer and leave the address without the fragment, with no history entry
  behind that would open it again;
- opening a photo fetches its display image and no original; the next display image has arrived
  before ArrowRight asks for it; no request leaves the site; no console error or exception;
- a film Chromium can play opens in a <video> with its display image as poster, and so does a film
  not every browser plays, from its web version view/STEM.mp4 (with or without originals); one
  there is nothing to play of (by its type, or on a playback error) shows the poster and the
  download link;
- with --originals none there is no download link and nothing is asked for under img/ but the
  films, which are still copied (without their location) to be played, except the AVI, which
  cannot be cleaned and plays its web version;
- album tiles are plain links, and without JavaScript a tile still opens its display image.

Prints the figures of opening the first photo over HTTP (requests, bytes, the next one fetched
ahead). Usage: runner.py viewer_in_browser_test MOSAIKO_CLI
Exit status: 0 pass, 1 fail, 77 skipped (no Chromium).
"""

import json
import os
import shutil
import subprocess
import urllib.parse

from devtools import report

BROWSER_TIMEOUT = 240  # seconds for Chromium to start and go through every check
WAIT_MS = 10000        # how long the page may take to reach a state the test waits for
ALBUM = "Trip"
SUB_ALBUM = "Day 2"

# (file name, ImageMagick image spec, width, height, EXIF DateTimeOriginal or None). The tiles'
# order is read from the page; the file times put the pictures without a date after the others.
PHOTOS = [
    ("IMG_0001.jpg", "gradient:steelblue-wheat", 1600, 1200, "2024:06:01 12:00:00"),
    ("IMG_0002.HEIC", "plasma:fractal", 900, 1200, None),
    ("a#b?&<x>.jpg", "gradient:olive-khaki", 1200, 800, "2024:06:03 09:30:00"),
    ("50%.jpg", "gradient:navy-orange", 800, 800, None),
    ("café ñ 山.jpg", "gradient:teal-pink", 1000, 700, "2024:06:02 18:00:00"),
    ("two words.png", "gradient:maroon-gold", 700, 1000, None),
]
# (file name, ffmpeg arguments for a one-second film, Chromium's MIME type for what it holds,
# whether it gets a web version: it is not H.264 or AV1 in MP4, nor VP8/VP9/AV1 in WebM)
FILMS = [
    ("clip.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p"], 'video/mp4; codecs="avc1.42E01E"', False),
    ("old.avi", ["-c:v", "mjpeg", "-q:v", "5"], "video/x-msvideo", True),
    ("part two.mp4", ["-c:v", "mpeg4"], 'video/mp4; codecs="mp4v.20.8"', True),
]
SUB_PHOTO = ("IMG_0100.jpg", "gradient:gray-olive", 1024, 768, "2024:06:04 08:00:00")
DATES = {name: date for name, _, _, _, date in PHOTOS + [SUB_PHOTO]}

# (pass, time zone, how the site is reached). A calendar day formatted through the wrong zone
# shows as the day before in the first zone or the day after in the second.
PASSES = [("http", "America/Los_Angeles"), ("file", "Pacific/Kiritimati")]

PAGE_HELPERS = r"""
window.viewerTest = {
  until(condition, what) {
    return new Promise((resolve, reject) => {
      const end = performance.now() + %d;
      const poll = () => {
        let value;
        try { value = condition(); } catch (e) { value = undefined; }
        if (value) resolve(value);
        else if (performance.now() > end) reject(new Error("waited in vain for " + what));
        else setTimeout(poll, 40);
      };
      poll();
    });
  },
  // What the viewer shows: the slide in the middle of the screen, its picture or film, the
  // caption, and the address.
  state() {
    const root = document.querySelector(".pswp");
    const middle = [...document.querySelectorAll(".pswp__item")].find(item => {
      const box = item.getBoundingClientRect();
      return Math.abs(box.left) < innerWidth / 2 && box.width > 0;
    });
    let shown = null;
    if (middle) {
      const media = middle.querySelector("video") || middle.querySelector("img:not(.pswp__img--placeholder)");
      if (media) {
        shown = {tag: media.tagName.toLowerCase(), src: media.currentSrc || media.src || "",
                 poster: media.poster || "",
                 loaded: media.tagName === "VIDEO" || (media.complete && media.naturalWidth > 0)};
      }
    }
    const caption = root && root.querySelector(".pswp__mosaiko-caption");
    const time = caption && caption.querySelector("time");
    return {
      open: Boolean(root && root.classList.contains("pswp--open")),
      present: Boolean(root),
      shown,
      captionText: caption ? caption.textContent : null,
      date: time ? {datetime: time.getAttribute("datetime"), text: time.textContent} : null,
      links: caption ? [...caption.querySelectorAll("a")].map(a => ({text: a.textContent, href: a.href})) : [],
      hash: location.hash,
      href: location.href,
      marker: window.viewerTestMarker || null,
    };
  },
  // Brings picture tile `index` into the middle of the screen; answers its centre.
  reveal(index) {
    const tile = document.querySelectorAll(".pictures > a")[index];
    tile.scrollIntoView({block: "center", behavior: "instant"});
    const box = tile.getBoundingClientRect();
    return [box.left + box.width / 2, box.top + box.height / 2];
  },
  tiles() {
    return [...document.querySelectorAll(".pictures > a")].map(a => {
      const box = a.getBoundingClientRect();
      return {name: a.getAttribute("data-name"), href: a.href, x: box.left + box.width / 2,
              y: box.top + box.height / 2, visible: box.top >= 0 && box.bottom <= innerHeight};
    });
  },
};
""" % WAIT_MS


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return result


def make_photo(folder, scratch, name, spec, width, height, date, mtime):
    """A photo made by ImageMagick (a HEIC by heif-enc from a 24-bit PNG) under a plain name in
    `scratch`, given its date taken by exiftool, then moved to its real name: ImageMagick and
    exiftool read some characters of a file name as options."""
    extension = os.path.splitext(name)[1].lower()
    work = os.path.join(scratch, "work" + (".png" if extension == ".heic" else extension))
    if extension == ".heic":
        run(["convert", "-size", f"{width}x{height}", spec, "PNG24:" + work])
        heic = os.path.join(scratch, "work.heic")
        run(["heif-enc", "-q", "60", "-o", heic, work])
        work = heic
    else:
        run(["convert", "-size", f"{width}x{height}", spec, "-quality", "85", work])
    if date:
        run(["exiftool", "-q", "-overwrite_original", f"-DateTimeOriginal={date}", work])
    target = os.path.join(folder, name)
    shutil.move(work, target)
    os.utime(target, (mtime, mtime))


def make_source(source, scratch):
    os.makedirs(os.path.join(source, SUB_ALBUM))
    base = 1717500000  # June 2024: the pictures without a date come after those with one
    for index, photo in enumerate(PHOTOS):
        make_photo(source, scratch, *photo, base + 86400 * (5 + index))
    make_photo(os.path.join(source, SUB_ALBUM), scratch, *SUB_PHOTO, base)
    for index, (name, codec, _, _) in enumerate(FILMS):
        work = os.path.join(scratch, "film" + os.path.splitext(name)[1])
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
             *codec, work])
        target = os.path.join(source, name)
        shutil.move(work, target)
        os.utime(target, (base + 86400 * (20 + index),) * 2)


def make_site(cli, source, site, scratch, *options):
    result = subprocess.run([cli, "--albums", "--no-progress", *options, source, site], capture_output=True,
                            text=True, env=dict(os.environ, XDG_CACHE_HOME=os.path.join(scratch, "cache")))
    if result.returncode != 0:
        raise RuntimeError(f"mosaiko-cli --albums {' '.join(options)} exited with {result.returncode}:\n"
                           f"{result.stderr}")


def fragment_for(name):
    """The fragment naming a picture, as JavaScript's encodeURIComponent writes the name."""
    return "#p=" + urllib.parse.quote(name, safe="-_.!~*'()")


def site_path(url, site_url):
    """The path of `url` inside the site, decoded ("view/a#b.jpg"), or None when it is not in
    the site."""
    if not url.startswith(site_url):
        return None
    return urllib.parse.unquote(urllib.parse.urlsplit(url).path[len(urllib.parse.urlsplit(site_url).path):])


def view_of(name):
    return "view/" + os.path.splitext(name)[0] + ".jpg"


def expected_day(date):
    """EXIF "2024:06:01 12:00:00" as Chromium's en-US writes that day."""
    months = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
              "October", "November", "December"]
    year, month, day = (int(part) for part in date[:10].split(":"))
    return f"{months[month - 1]} {day}, {year}", f"{year:04}-{month:02}-{day:02}"


class Visit:
    """One tab on the phone, with every request, console message and exception it has."""

    def __init__(self, browser, zone, scripts=True, phone=True):
        self.browser = browser
        self.session = browser.open_page()
        for domain in ("Network", "Runtime", "Log"):
            browser.call(f"{domain}.enable", session=self.session)
        browser.call("Network.setCacheDisabled", {"cacheDisabled": True}, session=self.session)
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True} if phone else
                     {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}, session=self.session)
        if phone:
            browser.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5},
                         session=self.session)
        browser.call("Emulation.setTimezoneOverride", {"timezoneId": zone}, session=self.session)
        browser.call("Emulation.setLocaleOverride", {"locale": "en-US"}, session=self.session)
        if not scripts:
            browser.call("Emulation.setScriptExecutionDisabled", {"value": True}, session=self.session)
        self.start = len(browser.events)

    def events(self, method, since=None):
        return [e for e in self.browser.events[self.start if since is None else since:]
                if e["method"] == method and e.get("sessionId") == self.session]

    def mark(self):
        return len(self.browser.events)

    def load(self, url):
        """Opens `url` as a new document (about:blank first, so that a fragment alone is no
        same-document move) and waits for its load event."""
        # Each load event is awaited before the next navigation, so that a late one of
        # about:blank is not taken for the page's.
        for address in ("about:blank", url):
            since = self.mark()
            self.browser.call("Page.navigate", {"url": address}, session=self.session)
            self.browser.wait_for_event("Page.loadEventFired", self.session, since)
        self.js(PAGE_HELPERS + "; window.viewerTestMarker = 'this document'; true")

    def js(self, expression):
        return self.browser.evaluate(expression, self.session)

    def state(self):
        return self.js("viewerTest.state()")

    def until(self, condition, what):
        """Waits in the page until the JavaScript `condition` on `s` (the viewer's state) holds;
        answers that state."""
        return self.js(f"viewerTest.until(() => {{ const s = viewerTest.state(); return ({condition}) && s; }}, "
                       f"{json.dumps(what)})")

    def tap_tile(self, index):
        self.tap(*self.js(f"viewerTest.reveal({index})"))

    def tap(self, x, y):
        for kind, points in (("touchStart", [{"x": x, "y": y}]), ("touchEnd", [])):
            self.browser.call("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points}, session=self.session)

    def swipe(self, x0, x1, y):
        self.browser.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x0, "y": y}]},
                          session=self.session)
        for step in range(1, 11):
            self.browser.call("Input.dispatchTouchEvent",
                              {"type": "touchMove", "touchPoints": [{"x": x0 + (x1 - x0) * step / 10, "y": y}]},
                              session=self.session)
        self.browser.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []}, session=self.session)

    def key(self, key, code):
        for kind in ("keyDown", "keyUp"):
            self.browser.call("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": key,
                                                         "windowsVirtualKeyCode": code}, session=self.session)

    def click_selector(self, selector):
        # Brought into view first, unless it is part of the open viewer.
        box = self.js(f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
                      f" if (!document.querySelector('.pswp'))"
                      f"   e.scrollIntoView({{block: 'center', behavior: 'instant'}});"
                      f" const b = e.getBoundingClientRect();"
                      f" return [b.left + b.width / 2, b.top + b.height / 2]; }})()")
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                           "clickCount": 1}, session=self.session)

    def back(self):
        history = self.browser.call("Page.getNavigationHistory", session=self.session)
        entry = history["entries"][history["currentIndex"] - 1]
        self.browser.call("Page.navigateToHistoryEntry", {"entryId": entry["id"]}, session=self.session)

    def history(self):
        history = self.browser.call("Page.getNavigationHistory", session=self.session)
        return history["currentIndex"], [entry["url"] for entry in history["entries"]]

    def requests(self, since):
        """{requestId: url} of the requests since position `since`."""
        return {e["params"]["requestId"]: e["params"]["request"]["url"]
                for e in self.events("Network.requestWillBeSent", since)}

    def finished(self, since):
        """{requestId: bytes received} of the requests that ended well since `since`."""
        return {e["params"]["requestId"]: e["params"]["encodedDataLength"]
                for e in self.events("Network.loadingFinished", since)}

    def wait_for_request(self, since, site_url, path):
        """Whether a request for `path` of the site ends well within WAIT_MS, reading events."""
        for _ in range(WAIT_MS // 50):
            requests = self.requests(since)
            done = self.finished(since)
            if any(site_path(url, site_url) == path and rid in done for rid, url in requests.items()):
                return True
            # Events that came meanwhile are read with the answer.
            self.js("new Promise(done => setTimeout(done, 50))")
        return False

    def problems(self, site_url):
        """Console errors, exceptions, and requests outside the site, since the tab opened."""
        found = []
        for e in self.events("Runtime.exceptionThrown"):
            found.append("exception: " + e["params"]["exceptionDetails"].get("text", "") + " " +
                         str(e["params"]["exceptionDetails"].get("exception", {}).get("description", "")))
        for e in self.events("Runtime.consoleAPICalled"):
            if e["params"]["type"] in ("error", "assert"):
                found.append("console error: " + " ".join(str(a.get("value", a.get("description")))
                                                          for a in e["params"]["args"]))
        for e in self.events("Log.entryAdded"):
            entry = e["params"]["entry"]
            # Chromium's own request for a site icon is no request of the page's.
            if entry["level"] == "error" and "favicon.ico" not in entry.get("url", ""):
                found.append(f"logged error: {entry['text']} {entry.get('url', '')}")
        for url in self.requests(self.start).values():
            if not (url.startswith(site_url) or url.startswith("data:") or url == "about:blank"
                    or url.endswith("/favicon.ico")):
                found.append(f"a request outside the site: {url}")
        return found


def check_photo_walk(visit, site_url, failures, figures, label):
    """Opens the album, taps the first tile and walks through the viewer."""
    album = site_url + "index.html"
    visit.load(album)
    tiles = visit.js("viewerTest.tiles()")
    names = [tile["name"] for tile in tiles]
    expected_names = sorted(name for name, *_ in PHOTOS + FILMS)
    if sorted(names) != expected_names:
        failures.append(f"{label}: the album's tiles are {names}, not the pictures {expected_names}")
        return
    photos = [name for name in names if name in DATES]
    first = names[0]
    if first not in DATES or not DATES[first]:
        failures.append(f"{label}: the first tile is {first}, not a photo with a date taken")
        return

    # A tap on the first tile.
    since = visit.mark()
    visit.tap_tile(0)
    state = visit.until("s.open && s.shown && s.shown.loaded", "the viewer to show the first picture")
    if site_path(state["shown"]["src"], site_url) != view_of(first):
        failures.append(f"{label}: the first tile opened {state['shown']['src']}, not {view_of(first)}")
    if state["hash"] != fragment_for(first):
        failures.append(f"{label}: the address's fragment is {state['hash']!r}, not {fragment_for(first)!r}")
    check_caption(state, first, site_url, True, failures, f"{label}, {first}")

    # The next picture arrives ahead of ArrowRight.
    second = names[1]
    fetched_ahead = visit.wait_for_request(since, site_url, view_of(second))
    if not fetched_ahead:
        failures.append(f"{label}: the next display image, {view_of(second)}, was not fetched ahead")
    # The site's requests since the tap (data: URLs of the film controls' icons and Chromium's
    # own request for a site icon aside).
    paths = {rid: site_path(url, site_url) for rid, url in visit.requests(since).items()
             if site_path(url, site_url) is not None}
    done = visit.finished(since)
    if any(path.startswith("img/") for path in paths.values()):
        failures.append(f"{label}: opening a photo asked for an original: {sorted(paths.values())}")
    if view_of(first) not in paths.values():
        failures.append(f"{label}: opening {first} did not ask for {view_of(first)}: {sorted(paths.values())}")
    if label == "http":
        figures["requests on opening the first photo, the neighbours' included"] = len(paths)
        figures["bytes on opening the first photo, the neighbours' included"] = sum(done.get(rid, 0) for rid in paths)
        figures["what they were"] = ", ".join(sorted(paths.values()))
        figures["next display image fetched before ArrowRight"] = fetched_ahead

    since = visit.mark()
    visit.key("ArrowRight", 39)
    state = visit.until(f"s.hash === {json.dumps(fragment_for(second))} && s.shown && s.shown.loaded",
                        "ArrowRight to show the second picture")
    if site_path(state["shown"]["src"] or state["shown"]["poster"], site_url) != view_of(second):
        failures.append(f"{label}: ArrowRight showed {state['shown']}, not {view_of(second)}")
    again = [url for url in visit.requests(since).values() if site_path(url, site_url) == view_of(second)]
    if again:
        failures.append(f"{label}: ArrowRight asked again for {view_of(second)}, fetched ahead")
    check_caption(state, second, site_url, True, failures, f"{label}, {second}")

    # A swipe to the left shows the third, one to the right the second again. (A phone has no
    # arrow buttons: PhotoSwipe hides them on touch screens.)
    third = names[2]
    visit.swipe(330, 40, 420)
    visit.until(f"s.hash === {json.dumps(fragment_for(third))}", "a swipe to the left to show the third picture")
    visit.swipe(40, 330, 420)
    visit.until(f"s.hash === {json.dumps(fragment_for(second))}", "a swipe to the right to go back")

    # Esc closes, the address loses its fragment, and Back does not bring the viewer again.
    visit.key("Escape", 27)
    state = visit.until("!s.present && s.hash === ''", "Esc to close the viewer and clear the address")
    # The viewer's entry is gone from behind: Back now leaves the album, as it would have before.
    index, entries = visit.history()
    if entries[index] != album or entries[index - 1].split("#")[0] == album:
        failures.append(f"{label}: after Esc the history is {entries} at {index}, not the album after about:blank")
    if state["marker"] != "this document":
        failures.append(f"{label}: closing the viewer loaded the page again")

    # Opened by a tap, closed by Back: the album stays, without the fragment.
    visit.tap_tile(0)
    visit.until("s.open && s.shown", "a second tap to open the viewer")
    visit.back()
    state = visit.until("!s.present", "Back to close the viewer")
    if state["hash"] or state["marker"] != "this document":
        failures.append(f"{label}: Back left {state['href']} (same document: {state['marker'] is not None})")

    # Every photo's own address opens it, loaded afresh; Back then shows the album.
    for name in photos:
        visit.load(album + fragment_for(name))
        state = visit.until("s.open && s.shown && s.shown.loaded", f"the address of {name} to open it")
        if site_path(state["shown"]["src"], site_url) != view_of(name):
            failures.append(f"{label}: the address of {name} opened {state['shown']['src']}")
        check_caption(state, name, site_url, True, failures, f"{label}, {name} by its address")
    visit.back()
    state = visit.until("!s.present", "Back to close a viewer opened by its address")
    if state["hash"] or state["href"] != album:
        failures.append(f"{label}: Back from a shared address left {state['href']}, not {album}")
    return names


def check_caption(state, name, site_url, originals, failures, label):
    text = state["captionText"] or ""
    if name not in text:
        failures.append(f"{label}: the caption {text!r} does not name the file")
    date = DATES.get(name)
    if date:
        words, day = expected_day(date)
        if state["date"] != {"datetime": day, "text": words}:
            failures.append(f"{label}: the caption's date is {state['date']}, not {words} ({day})")
    elif state["date"]:
        failures.append(f"{label}: the caption gives a date {state['date']} for a picture without one")
    links = [(link["text"], site_path(link["href"], site_url)) for link in state["links"]]
    expected = [("download original", "img/" + name)] if originals else []
    if links != expected:
        failures.append(f"{label}: the caption's links are {links}, not {expected}")


def check_films(visit, site_url, originals, failures, figures, label):
    """Each film's tile opens its film, or its poster where Chromium cannot play it."""
    visit.load(site_url + "index.html")
    for name, _, mime, web in FILMS:
        playable = visit.js(f"document.createElement('video').canPlayType({json.dumps(mime)}) !== ''")
        visit.load(site_url + "index.html" + fragment_for(name))
        copied = originals or not name.endswith(".avi")
        if web or (copied and playable):
            state = visit.until("s.open && s.shown && s.shown.tag === 'video'", f"{name} to open as a film")
            poster = site_path(state["shown"]["poster"], site_url)
            film = site_path(state["shown"]["src"], site_url)
            expected = os.path.splitext(view_of(name))[0] + ".mp4" if web else "img/" + name
            if (poster, film) != (view_of(name), expected):
                failures.append(f"{label}: {name} plays {film} with poster {poster}, "
                                f"not {expected} with {view_of(name)}")
            started = visit.js("(() => { const v = [...document.querySelectorAll('.pswp video')].find(v => "
                               "Math.abs(v.getBoundingClientRect().left) < innerWidth); v.muted = true;"
                               " return v.play().then(() => 'playing', e => 'refused: ' + e); })()")
            if started != "playing":
                failures.append(f"{label}: {name} did not play in Chromium: {started}")
            figures[f"{name} ({label})"] = "played in a <video>"
        else:
            # Not playable by its type, or a playback error: the poster and the download link.
            state = visit.until("s.open && s.shown && s.shown.tag === 'img' && s.shown.loaded",
                                f"{name} to show its poster")
            if site_path(state["shown"]["src"], site_url) != view_of(name):
                failures.append(f"{label}: {name} shows {state['shown']['src']}, not its poster {view_of(name)}")
            figures[f"{name} ({label})"] = "poster, " + ("Chromium cannot play it" if copied else "no film to play")
        check_caption(state, name, site_url, copied, failures, f"{label}, {name}")


def check_sub_album(visit, site_url, failures, label):
    """An album tile is a plain link; the sub-album's page has its viewer too (assets one up)."""
    visit.load(site_url + "index.html")
    since = visit.mark()
    visit.click_selector(".albums a.album")
    visit.browser.wait_for_event("Page.loadEventFired", visit.session, since)
    visit.js(PAGE_HELPERS + "; true")
    href = visit.js("location.href")
    if site_path(href, site_url) != f"{SUB_ALBUM}/index.html":
        failures.append(f"{label}: the album tile led to {href}")
        return
    tiles = visit.js("viewerTest.tiles()")
    visit.tap_tile(0)
    state = visit.until("s.open && s.shown && s.shown.loaded", "the sub-album's viewer to open")
    name = SUB_PHOTO[0]
    if site_path(state["shown"]["src"], site_url) != f"{SUB_ALBUM}/{view_of(name)}":
        failures.append(f"{label}: the sub-album's tile opened {state['shown']['src']}")
    links = [site_path(link["href"], site_url) for link in state["links"]]
    if links != [f"{SUB_ALBUM}/img/{name}"]:
        failures.append(f"{label}: the sub-album's download link leads to {links}")


def check_without_scripts(browser, site_url, failures):
    """With JavaScript off, a tile's link is the display image itself."""
    visit = Visit(browser, "UTC", scripts=False)
    since = visit.mark()
    browser.call("Page.navigate", {"url": site_url + "index.html"}, session=visit.session)
    browser.wait_for_event("Page.loadEventFired", visit.session, since)
    first = browser.call("DOM.getDocument", session=visit.session)["root"]["nodeId"]
    node = browser.call("DOM.querySelector", {"nodeId": first, "selector": ".pictures > a"},
                        session=visit.session)["nodeId"]
    box = browser.call("DOM.getBoxModel", {"nodeId": node}, session=visit.session)["model"]["content"]
    since = visit.mark()
    visit.tap((box[0] + box[2]) / 2, (box[1] + box[5]) / 2)
    browser.wait_for_event("Page.loadEventFired", visit.session, since)
    url = browser.call("Page.getNavigationHistory", session=visit.session)
    url = url["entries"][url["currentIndex"]]["url"]
    path = site_path(url, site_url) or url
    if not (path.startswith("view/") and path.endswith(".jpg")):
        failures.append(f"without JavaScript, a tap on the first tile went to {url}, not a display image")


SUBJECT = "the album"
TOOLS = (("convert", "imagemagick"), ("heif-enc", "libheif-examples"), ("ffmpeg", "ffmpeg"),
         ("exiftool", "libimage-exiftool-perl"))


def run_test(cli, session):
    root = session.root
    source = os.path.join(root, ALBUM)
    scratch = os.path.join(root, "scratch")
    os.mkdir(scratch)
    make_source(source, scratch)
    sites = {"copies": os.path.join(root, "site"), "none": os.path.join(root, "site-no-originals")}
    make_site(cli, source, sites["copies"], scratch)
    make_site(cli, source, sites["none"], scratch, "--originals", "none")
    print("The album sites were made by mosaiko-cli --albums (with copies, and with --originals none)")

    server = session.server()
    browser = session.browser(BROWSER_TIMEOUT)
    failures = []
    figures = {}
    for label, zone in PASSES:
        base = server.base if label == "http" else "file://" + urllib.parse.quote(root) + "/"
        site_url = base + "site/"
        visit = Visit(browser, zone)
        check_photo_walk(visit, site_url, failures, figures, label)
        check_films(visit, site_url, True, failures, figures, label)
        check_sub_album(visit, site_url, failures, label)
        failures += [f"{label}: {problem}" for problem in visit.problems(site_url)]

    # Without copies, on a desktop with a mouse: no download link, nothing under img/; the arrow
    # buttons move.
    site_url = server.base + "site-no-originals/"
    visit = Visit(browser, "UTC", phone=False)
    visit.load(site_url + "index.html")
    tiles = visit.js("viewerTest.tiles()")
    visit.click_selector(".pictures > a")
    state = visit.until("s.open && s.shown && s.shown.loaded", "the viewer to open without originals")
    check_caption(state, tiles[0]["name"], site_url, False, failures, "--originals none")
    for button, tile in (("next", 1), ("prev", 0)):
        visit.click_selector(f".pswp__button--arrow--{button}")
        visit.until(f"s.hash === {json.dumps(fragment_for(tiles[tile]['name']))}",
                    f"the {button} button to show {tiles[tile]['name']}")
    check_films(visit, site_url, False, failures, figures, "--originals none")
    paths = [site_path(url, site_url) for url in visit.requests(visit.start).values()]
    films = {"img/" + film[0] for film in FILMS}
    originals = sorted(p for p in paths if p and p.startswith("img/") and p not in films)
    if originals:
        failures.append(f"--originals none: asked for {originals}")
    failures += [f"--originals none: {problem}" for problem in visit.problems(site_url)]

    check_without_scripts(browser, server.base + "site/", failures)
    return report(failures, figures, "the viewer",
                  "the viewer opens, moves, shares, closes and plays as a visitor expects, over HTTP and file://")
