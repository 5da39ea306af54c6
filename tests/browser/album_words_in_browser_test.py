#!/usr/bin/env python3
"""An album's own words (album.md) and the pages' words in each language, as headless Chromium
shows them.

Makes an album whose album.md is full of hostile markup (script elements, event handlers,
javascript: and data: links, an iframe, markup in the title), with two photos and a film, and has
`mosaiko-cli --albums` make a site of it in each language --language offers (English by default).
In each site the display image of one photo is removed and the film's copy is replaced by bytes no
browser can play, so that the viewer has to say both. Served on 127.0.0.1, Chromium checks:

- the page's lang, and the album tile's count in the page's language;
- the album's title shows as the text it is, on its tile, its page and in the tab's title;
- the album's text shows its Markdown as formatting and the markup as text: no element made of
  the markup, no link whose address runs script, and no script of it run;
- the viewer's words: the caption's download link, the names of the close, zoom and arrow
  buttons, the note on a film that cannot play and the message for a picture that cannot be
  loaded, each in the page's language.

Run by runner.py (runner.py album_words_in_browser_test MOSAIKO_CLI).
"""

import json
import os
import shutil
import subprocess

from devtools import report

SUBJECT = "album sites with their own words, in four languages"
TOOLS = (("convert", "imagemagick"), ("ffmpeg", "ffmpeg"))
BROWSER_TIMEOUT = 120
WAIT_MS = 10000

TITLE = "Trip <img src=x onerror=\"window.pwned='title'\"> & co"
ALBUM_MD = f"""# {TITLE}
cover: b.jpg

We went *there* <script>window.pwned='inline'</script> and <img src=x onerror="window.pwned='img'"> back.

<script>window.pwned='block'</script>

<iframe src="javascript:parent.pwned='iframe'"></iframe>

[run](javascript:window.pwned='link') [data](data:text/html;base64,PHNjcmlwdD5wYXJlbnQucHduZWQ9MTwvc2NyaXB0Pg==)
[site](https://example.org/) ![x](data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=)
"""

# (--language, lang, the tile's count, the viewer's download link, close, zoom, next, the film's
# note, the message for a picture that cannot be loaded)
LANGUAGES = [
    (None, "en", "3 pictures", "download original", "Close", "Zoom", "Next",
     "This browser cannot play this film.", "This picture cannot be loaded."),
    ("de", "de", "3 Bilder", "Original herunterladen", "Schließen", "Zoomen", "Weiter",
     "Dieser Browser kann diesen Film nicht abspielen.", "Dieses Bild kann nicht geladen werden."),
    ("fr", "fr", "3 photos", "télécharger l’original", "Fermer", "Zoomer", "Suivante",
     "Ce navigateur ne peut pas lire cette vidéo.", "Cette image ne peut pas être chargée."),
    ("es", "es", "3 fotos", "descargar original", "Cerrar", "Ampliar", "Siguiente",
     "Este navegador no puede reproducir este vídeo.", "No se puede cargar esta imagen."),
]

UNTIL = r"""
new Promise((resolve, reject) => {
  const end = performance.now() + %d;
  const poll = () => {
    let value;
    try { value = (%s); } catch (e) { value = undefined; }
    if (value) resolve(value);
    else if (performance.now() > end) reject(new Error("waited in vain for " + %s));
    else setTimeout(poll, 40);
  };
  poll();
})
"""

ALBUM_PAGE = r"""
(() => {
  const text = document.querySelector(".album-text");
  return {
    lang: document.documentElement.lang,
    title: document.title,
    h1: document.querySelector("h1").textContent,
    text: text ? text.textContent : null,
    elements: text ? [...text.querySelectorAll("*")].map(node => node.tagName.toLowerCase()) : [],
    links: text ? [...text.querySelectorAll("a[href], img[src]")].map(node => node.href || node.src) : [],
    handlers: [...document.querySelectorAll("*")].filter(node =>
      [...node.attributes].some(attribute => attribute.name.startsWith("on"))).length,
    pwned: window.pwned || null,
  };
})()
"""

TOP_PAGE = r"""
(() => {
  const tile = document.querySelector(".albums a.album");
  return {
    lang: document.documentElement.lang,
    name: tile.querySelector(".name").textContent,
    count: tile.querySelector(".count").textContent,
    cover: tile.querySelector("img") ? tile.querySelector("img").getAttribute("src") : null,
    images: tile.querySelectorAll("img").length,
    pwned: window.pwned || null,
  };
})()
"""

BUTTONS = r"""
(() => {
  const button = name => {
    const node = document.querySelector(".pswp__button--" + name);
    return node ? [node.getAttribute("title"), node.getAttribute("aria-label")] : null;
  };
  const link = document.querySelector(".pswp__mosaiko-caption .mosaiko-original");
  return {download: link ? link.textContent : null, close: button("close"), zoom: button("zoom"),
          next: button("arrow--next")};
})()
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return result


def make_source(source, scratch):
    album = os.path.join(source, "Trip")
    os.makedirs(album)
    for name, gradient in (("a.jpg", "steelblue-wheat"), ("b.jpg", "olive-khaki")):
        run(["convert", "-size", "320x240", f"gradient:{gradient}", os.path.join(album, name)])
    work = os.path.join(scratch, "clip.mp4")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", work])
    shutil.move(work, os.path.join(album, "clip.mp4"))
    with open(os.path.join(album, "album.md"), "w", encoding="utf-8") as file:
        file.write(ALBUM_MD)


def make_site(cli, source, site, language, root):
    command = [cli, "--albums", "--no-progress"]
    if language:
        command += ["--language", language]
    run(command + [source, site], env=dict(os.environ, XDG_CACHE_HOME=os.path.join(root, "cache")))
    # The viewer has to say that this picture cannot be loaded, and that this film cannot play.
    os.remove(os.path.join(site, "Trip", "view", "b.jpg"))
    with open(os.path.join(site, "Trip", "img", "clip.mp4"), "wb") as file:
        file.write(b"\x00\x00\x00\x18ftypmp42" + b"\xff" * 4096)


def load(browser, session, url):
    for address in ("about:blank", url):
        since = len(browser.events)
        browser.call("Page.navigate", {"url": address}, session=session)
        browser.wait_for_event("Page.loadEventFired", session, since)


def until(browser, session, condition, what):
    return browser.evaluate(UNTIL % (WAIT_MS, condition, json.dumps(what)), session)


def check_pages(browser, session, site_url, lang, count, failures):
    load(browser, session, site_url + "index.html")
    top = browser.evaluate(TOP_PAGE, session)
    if top["lang"] != lang or top["count"] != count:
        failures.append(f"{lang}: the top page is lang={top['lang']!r} with a tile of {top['count']!r}, "
                        f"not {lang!r} and {count!r}")
    if top["name"] != TITLE or top["images"] != 1 or top["cover"] != "Trip/prev/b.webp":
        failures.append(f"{lang}: the album's tile shows {top['name']!r} with {top['images']} images "
                        f"(cover {top['cover']!r}), not the title as text over its chosen cover")
    load(browser, session, site_url + "Trip/index.html")
    page = browser.evaluate(ALBUM_PAGE, session)
    if page["lang"] != lang or page["title"] != TITLE or page["h1"] != TITLE:
        failures.append(f"{lang}: the album page is lang={page['lang']!r}, titled {page['title']!r} "
                        f"and headed {page['h1']!r}")
    for shown in ("<script>window.pwned='inline'</script>", "<script>window.pwned='block'</script>",
                  "<img src=x onerror=\"window.pwned='img'\">", "<iframe src=\"javascript:parent.pwned='iframe'\">"):
        if shown not in (page["text"] or ""):
            failures.append(f"{lang}: the album's text does not show {shown!r} as text: {page['text']!r}")
    made = sorted(set(page["elements"]))
    if made != ["a", "code", "em", "img", "p", "pre"]:
        failures.append(f"{lang}: the album's text holds the elements {made}, not those of its Markdown alone")
    # An address taken away is empty (an image) or the page itself (a link).
    escaping = [link for link in page["links"] if link and not link.startswith(("https://example.org/", site_url))]
    if escaping:
        failures.append(f"{lang}: the album's text links {escaping}, out of the page's reach")
    if page["handlers"] or page["pwned"] or top["pwned"]:
        failures.append(f"{lang}: the album's words ran script ({page['pwned'] or top['pwned']}) or made "
                        f"{page['handlers']} elements with event handlers")


def check_viewer(browser, session, site_url, expected, failures, figures):
    lang, download, close, zoom, following, film_note, load_error = expected
    load(browser, session, site_url + "Trip/index.html#p=a.jpg")
    until(browser, session, "document.querySelector('.pswp--open .mosaiko-original')", "the viewer's caption")
    words = browser.evaluate(BUTTONS, session)
    seen = (words["download"], words["close"], words["zoom"], words["next"])
    wanted = (download, [close, close], [zoom, zoom], [following, following])
    if seen != wanted:
        failures.append(f"{lang}: the viewer says {seen}, not {wanted}")
    load(browser, session, site_url + "Trip/index.html#p=b.jpg")
    said = until(browser, session, "document.querySelector('.pswp--open .pswp__error-msg').textContent",
                 "the message for a picture that cannot be loaded")
    if said != load_error:
        failures.append(f"{lang}: a picture that cannot be loaded says {said!r}, not {load_error!r}")
    if browser.evaluate("document.createElement('video').canPlayType('video/mp4')", session) == "":
        figures["the film's note"] = "not shown: this Chromium plays no MP4 at all"
        return
    load(browser, session, site_url + "Trip/index.html#p=clip.mp4")
    said = until(browser, session, "document.querySelector('.pswp--open .mosaiko-note').textContent",
                 "the note on a film that cannot play")
    if said != film_note:
        failures.append(f"{lang}: a film that cannot play says {said!r}, not {film_note!r}")


def run_test(cli, session):
    root = session.root
    source = os.path.join(root, "Photos")
    scratch = os.path.join(root, "scratch")
    os.mkdir(scratch)
    make_source(source, scratch)
    server = session.server()
    browser = session.browser(BROWSER_TIMEOUT)
    page = browser.open_page()
    browser.call("Runtime.enable", session=page)
    failures = []
    figures = {}
    for language, lang, count, *viewer_words in LANGUAGES:
        site = f"site-{lang}"
        make_site(cli, source, os.path.join(root, site), language, root)
        site_url = f"{server.base}{site}/"
        check_pages(browser, page, site_url, lang, count, failures)
        check_viewer(browser, page, site_url, (lang, *viewer_words), failures, figures)
    return report(failures, figures, SUBJECT,
                  "album words show as text and run nothing; the pages and the viewer speak en, de, fr and es")
