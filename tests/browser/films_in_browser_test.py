#!/usr/bin/env python3
"""A phone's films on an album site, as a visitor plays them in headless Chromium.

Makes, with ffmpeg, a folder like a phone's and a camera's: an HEVC .MOV with sound and a
quarter turn in its display matrix, a ProRes .MOV, a Motion JPEG .AVI, an MPEG-4 Part 2 .3GP, an
H.264 .MP4, a VP9 .WebM, and a Live Photo (a JPEG and an HEVC .MOV of one stem); has
`mosaiko-cli --albums --display-size 256` make the site, and checks:

- with ffprobe: every film outside the rule (H.264 or AV1 with AAC in MP4, VP8/VP9/AV1 with
  Opus/Vorbis in WebM) has a web version view/STEM.mp4: H.264, 8-bit 4:2:0, upright (the turned
  film is taller than wide), at most 256 pixels on its long edge, AAC sound where the film has
  sound, its index (moov) before its data; the films inside the rule have none;
- in Chromium, over HTTP: each film's tile opens a <video> that plays the web version (or the copy,
  for the two that play as they are), and its picture moves: two frames drawn a third of a second
  apart differ; the caption still offers the original for download;
- a film whose picture Chromium cannot decode (the HEVC film played as it is, its tile's data-web
  taken away) shows its poster and "This browser cannot play this film.", when this Chromium has no
  HEVC decoder (Debian's has none);
- the Live Photo's still has a "Live" control that plays its clip over it, moving;
- a second run leaves every web version as it was; a film changed gets a new one; a film removed,
  with --prune, takes its web version with it.

Usage: runner.py films_in_browser_test MOSAIKO_CLI
Exit status: 0 pass, 1 fail, 77 skipped (no Chromium).
"""

import json
import os
import shutil
import struct
import subprocess

from devtools import report
from viewer_in_browser_test import Visit, fragment_for, site_path

SUBJECT = "the films' album"
TOOLS = [("convert", "imagemagick"), ("ffmpeg", "ffmpeg"), ("ffprobe", "ffmpeg")]
BROWSER_TIMEOUT = 240
DISPLAY_SIZE = 256
PICTURE = ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2"]
SOUND = ["-f", "lavfi", "-i", "sine=frequency=440:duration=2"]

# (file name, ffmpeg arguments after the inputs, has sound, needs a web version, turned)
FILMS = [
    ("IMG_0001.MOV", ["-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a", "aac"],
     True, True, True),
    ("prores.mov", ["-c:v", "prores_ks", "-c:a", "pcm_s16le"], True, True, False),
    ("camera.avi", ["-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_s16le"], True, True, False),
    ("old.3gp", ["-c:v", "mpeg4", "-c:a", "aac", "-ar", "8000", "-ac", "1"], True, True, False),
    ("plays.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"], True, False, False),
    ("vp9.webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"], True, False, False),
]
LIVE_STILL, LIVE_CLIP = "IMG_0002.jpg", "IMG_0002.MOV"

# Draws the playing film twice, a third of a second of its time apart, into a small canvas:
# whether the picture moved, and what the <video> plays. The site is served over HTTP, so the
# frames are of the page's own origin and can be read.
PLAY_AND_COMPARE = r"""
(async (selector) => {
  const v = [...document.querySelectorAll(selector)].find(v => {
    const box = v.getBoundingClientRect();
    return box.width > 0 && Math.abs(box.left + box.width / 2 - innerWidth / 2) < innerWidth / 4;
  });
  if (!v) return {error: "no video in the middle of the screen"};
  v.muted = true;
  v.loop = true;
  try { await v.play(); } catch (e) { return {error: "play() refused: " + e}; }
  const wait = (test) => new Promise((done, fail) => {
    const end = performance.now() + 8000;
    const poll = () => test() ? done() : performance.now() > end ? fail(new Error("timed out")) : setTimeout(poll, 20);
    poll();
  });
  const grab = () => {
    const c = document.createElement("canvas");
    c.width = 32; c.height = 32;
    const g = c.getContext("2d");
    g.drawImage(v, 0, 0, 32, 32);
    return Array.from(g.getImageData(0, 0, 32, 32).data);
  };
  try {
    await wait(() => v.readyState >= 2 && v.currentTime > 0.1);
    const first = grab(), at = v.currentTime;
    await wait(() => v.currentTime > at + 0.33 || v.currentTime < at);
    const second = grab();
    return {src: v.currentSrc, width: v.videoWidth, height: v.videoHeight,
            moved: first.some((x, i) => x !== second[i])};
  } catch (e) {
    return {error: String(e), src: v.currentSrc, width: v.videoWidth, readyState: v.readyState};
  }
})(%s)
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return result


def make_film(folder, scratch, name, arguments, turned, picture=PICTURE):
    """A film made by ffmpeg under a plain name, then given its quarter turn by a second pass
    (ffmpeg 5 writes the display matrix from the "rotate" tag when it copies the streams)."""
    extension = os.path.splitext(name)[1].lower()
    work = os.path.join(scratch, "work" + extension)
    run(["ffmpeg", "-v", "error", "-y", *picture, *SOUND, *arguments, work])
    if turned:
        turned_work = os.path.join(scratch, "turned" + extension)
        run(["ffmpeg", "-v", "error", "-y", "-i", work, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned_work])
        work = turned_work
    shutil.move(work, os.path.join(folder, name))


def make_source(source, scratch):
    os.makedirs(source)
    for name, arguments, _, _, turned in FILMS:
        make_film(source, scratch, name, arguments, turned)
    run(["convert", "-size", "320x240", "gradient:steelblue-wheat", "-quality", "85", os.path.join(source, LIVE_STILL)])
    make_film(source, scratch, LIVE_CLIP, FILMS[0][1], False)


def make_site(cli, source, site, scratch, *options):
    result = subprocess.run([cli, "--albums", "--no-progress", "--display-size", str(DISPLAY_SIZE), *options,
                             source, site], capture_output=True, text=True,
                            env=dict(os.environ, XDG_CACHE_HOME=os.path.join(scratch, "cache")))
    if result.returncode != 0:
        raise RuntimeError(f"mosaiko-cli --albums exited with {result.returncode}:\n{result.stderr}")
    return result.stderr


def web_version(name):
    return "view/" + os.path.splitext(name)[0] + ".mp4"


def top_level_boxes(path):
    boxes = []
    with open(path, "rb") as film:
        while True:
            head = film.read(8)
            if len(head) < 8:
                return boxes
            size, kind = struct.unpack(">I4s", head)
            if size == 1:
                size = struct.unpack(">Q", film.read(8))[0]
                film.seek(size - 16, 1)
            else:
                film.seek(size - 8, 1)
            boxes.append(kind.decode("latin-1"))


def probe(path):
    streams = json.loads(run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path]).stdout)["streams"]
    return {s["codec_type"]: s for s in streams}


def check_web_versions(site, failures):
    """What ffprobe finds in each web version, and that the films that play as they are have none."""
    for name, _, sound, needed, turned in FILMS:
        path = os.path.join(site, web_version(name))
        if not needed:
            if os.path.exists(path):
                failures.append(f"{name} plays as it is, yet got a web version")
            continue
        if not os.path.exists(path):
            failures.append(f"{name} has no web version {web_version(name)}")
            continue
        streams = probe(path)
        video = streams.get("video", {})
        if (video.get("codec_name"), video.get("pix_fmt")) != ("h264", "yuv420p"):
            failures.append(f"{name}: its web version's video is {video.get('codec_name')} {video.get('pix_fmt')}")
        width, height = video.get("width", 0), video.get("height", 0)
        if max(width, height) > DISPLAY_SIZE or (height > width) != turned:
            failures.append(f"{name}: its web version is {width} x {height}, "
                            f"not {'upright' if turned else 'wide'} within {DISPLAY_SIZE}")
        if any("rotation" in side for side in video.get("side_data_list", [])):
            failures.append(f"{name}: its web version is still turned by its display matrix")
        if sound and streams.get("audio", {}).get("codec_name") != "aac":
            failures.append(f"{name}: its web version's sound is {streams.get('audio', {}).get('codec_name')}")
        boxes = top_level_boxes(path)
        if "moov" not in boxes or "mdat" not in boxes or boxes.index("moov") > boxes.index("mdat"):
            failures.append(f"{name}: its web version's boxes are {boxes}: the index does not come first")


def check_playing(visit, site_url, failures, figures):
    for name, _, _, needed, turned in FILMS:
        visit.load(site_url + "index.html" + fragment_for(name))
        state = visit.until("s.open && s.shown && s.shown.tag === 'video'", f"{name} to open as a film")
        played = visit.js(PLAY_AND_COMPARE % json.dumps(".pswp video"))
        expected = web_version(name) if needed else "img/" + name
        source = site_path(played.get("src", ""), site_url)
        if "error" in played or source != expected or not played["moved"]:
            failures.append(f"{name}: the viewer played {source} ({played}), not a moving {expected}")
        elif (played["height"] > played["width"]) != turned:
            failures.append(f"{name}: it plays {played['width']} x {played['height']}, turned the wrong way")
        links = [site_path(link["href"], site_url) for link in state["links"]]
        if links != ["img/" + name]:
            failures.append(f"{name}: the caption's links are {links}, not its original img/{name}")
        figures[name] = f"plays {source}, {played.get('width')} x {played.get('height')}, moving"


def check_unplayable_note(visit, site_url, failures, figures):
    """The HEVC film played as it is: Chromium without an HEVC decoder plays its sound over a still
    picture, with no error; the viewer must say so."""
    hevc = visit.js("document.createElement('video').canPlayType('video/mp4; codecs=\"hvc1.1.6.L93.B0\"')")
    if hevc:
        figures["unplayable note"] = "not checked: this Chromium decodes HEVC"
        return
    name = FILMS[0][0]
    visit.load(site_url + "index.html")
    visit.js("document.querySelectorAll('.pictures > a').forEach(a => a.removeAttribute('data-web')); true")
    visit.js(f"location.hash = {json.dumps(fragment_for(name)[1:])}; true")
    state = visit.until("s.open && s.shown && s.shown.tag === 'img' && s.shown.loaded && "
                        "s.captionText.includes('cannot play')", f"{name}, as it is, to show its poster and the note")
    if site_path(state["shown"]["src"], site_url) != "view/IMG_0001.jpg":
        failures.append(f"{name} as it is shows {state['shown']['src']}, not its poster")
    figures["unplayable note"] = "shown for the HEVC film played as it is"


def check_live_photo(visit, site_url, failures, figures):
    visit.load(site_url + "index.html" + fragment_for(LIVE_STILL))
    visit.until("s.open && s.shown && s.shown.tag === 'img' && s.shown.loaded", "the Live Photo's still to open")
    if not visit.js("Boolean(document.querySelector('.pswp__mosaiko-caption button.mosaiko-live'))"):
        failures.append("the Live Photo's still has no Live control")
        return
    visit.click_selector(".pswp__mosaiko-caption button.mosaiko-live")
    played = visit.js(PLAY_AND_COMPARE % json.dumps(".pswp video.mosaiko-live-clip"))
    source = site_path(played.get("src", ""), site_url)
    if "error" in played or source != web_version(LIVE_CLIP) or not played["moved"]:
        failures.append(f"the Live control played {source} ({played}), not a moving {web_version(LIVE_CLIP)}")
    figures["Live Photo"] = f"Live plays {source}"


def stamp(path):
    status = os.stat(path)
    return status.st_ino, status.st_mtime_ns, status.st_size


def check_update_and_prune(cli, source, site, scratch, failures):
    """Web versions are remade only when their film changes, and pruned with it."""
    before = {name: stamp(os.path.join(site, web_version(name))) for name, _, _, needed, _ in FILMS if needed}
    make_site(cli, source, site, scratch)
    changed = FILMS[1]
    make_film(source, scratch, changed[0], changed[1], changed[4],
              picture=["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"])
    make_site(cli, source, site, scratch)
    for name, kept in before.items():
        now = stamp(os.path.join(site, web_version(name)))
        if name == changed[0] and now == kept:
            failures.append(f"{name} changed, yet its web version was not made again")
        elif name != changed[0] and now != kept:
            failures.append(f"{name} did not change, yet its web version was made again")
    gone = FILMS[2][0]
    os.remove(os.path.join(source, gone))
    make_site(cli, source, site, scratch, "--prune")
    if os.path.exists(os.path.join(site, web_version(gone))):
        failures.append(f"{gone} is gone, yet --prune left its web version")


def run_test(cli, session):
    source, scratch, site = (os.path.join(session.root, part) for part in ("Phone", "scratch", "site"))
    os.mkdir(scratch)
    make_source(source, scratch)
    make_site(cli, source, site, scratch)
    failures, figures = [], {}
    check_web_versions(site, failures)
    server = session.server()
    visit = Visit(session.browser(BROWSER_TIMEOUT), "UTC", phone=False)
    site_url = server.base + "site/"
    check_playing(visit, site_url, failures, figures)
    check_unplayable_note(visit, site_url, failures, figures)
    check_live_photo(visit, site_url, failures, figures)
    check_update_and_prune(cli, source, site, scratch, failures)
    return report(failures, figures, "the films",
                  "every film's picture moves in the viewer, from its web version where it needs one")
