/* The album page's viewer: PhotoSwipe over the page's picture tiles.
 *
 * The page works without this file: every tile links its display image. The page asks for this
 * script alone, async, so that neither its first paint nor its DOMContentLoaded waits for the
 * viewer (its files would otherwise queue behind the first screen's thumbnails). The script then
 * fetches, from its own folder, PhotoSwipe's stylesheet and its lightbox script (the UMD build, a
 * classic script: Chromium loads no module script from file://) and the viewer's stylesheet, and
 * once they and the page are all there it takes the tiles that carry data-pswp-width/-height (a
 * display image of known size). Until then, or if one of them fails to load, a tile is a plain
 * link. PhotoSwipe's core, the bigger part, is fetched when the viewer first opens: a visitor who
 * only looks at the tiles never loads it. If it fails to load, the tile clicked is followed as the
 * plain link it is.
 *
 * What a tile carries (attribute values as the page writes them, paths percent-encoded):
 *   href               the display image, view/STEM.jpg
 *   data-pswp-width/-height  its size in pixels
 *   data-name          the picture's file name
 *   data-title         the picture's own title, when it gives one
 *   data-description   the picture's own description, when it gives one
 *   data-date          the day it was taken, YYYY-MM-DD, when known
 *   data-time          the time of day it was taken, HH:MM:SS, on the camera's clock as the day is
 *   data-original      the copy in the image folder, when the site keeps copies
 *   data-film          the picture is a film: data-original is the film, href its poster; its
 *                      value the MIME types a browser may know the film by, best first
 *   data-web           the film's web version (H.264 in MP4), played instead of data-original,
 *                      when not every browser plays the film as it is
 *   data-live          of a Live Photo's still: its clip, played when the reader presses "Live"
 *
 * Its own words (the download link, its notes, the names of PhotoSwipe's buttons) are in the page's
 * language, on this script's element as the page writes them: data-word-download,
 * data-word-film-cannot-play, data-word-picture-cannot-load, data-word-close, data-word-zoom,
 * data-word-previous, data-word-next. Days and times are written as the reader's browser writes
 * them.
 *
 * Each open picture has its own address, the page's with "#p=" and the file name
 * (encodeURIComponent), so that one photo can be shared. Opening the viewer adds one history entry
 * so that the browser's Back closes it; closing it otherwise goes back over that entry, so no
 * entry is left behind that would open it again.
 *
 * Written for browsers of 2020 and later, without a build step: no modules, no syntax newer
 * than ES2017. File names, titles and descriptions go into the page as text nodes only, never as
 * HTML: they come from a stranger's files.
 */
(function () {
  "use strict";

  var script = document.currentScript;
  if (!script || !script.src || typeof Promise !== "function") {
    return;
  }
  var assetsFolder = script.src.slice(0, script.src.lastIndexOf("/") + 1);

  // One of the viewer's words, as the page gives it in its language.
  function word(name) {
    return script.getAttribute("data-word-" + name) || "";
  }

  function fetchAsset(tag, name) {
    return new Promise(function (resolve, reject) {
      var node = document.createElement(tag);
      node.onload = resolve;
      node.onerror = reject;
      if (tag === "link") {
        node.rel = "stylesheet";
        node.href = assetsFolder + name;
      } else {
        node.async = false;  // run in the order they were added
        node.src = assetsFolder + name;
      }
      document.head.appendChild(node);
    });
  }

  var pageParsed = new Promise(function (resolve) {
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", resolve);
    } else {
      resolve();
    }
  });

  // What this script loads, "tag:name" each, in order: written in when the program is built, from
  // the one list of the viewer's files (viewer/assets.cmake). "core:NAME" is PhotoSwipe's core,
  // loaded when the viewer first opens; the others are loaded now.
  var LOADS = "@MOSAIKO_VIEWER_LOADS@";
  var coreName = "";
  var loadsNow = [];
  LOADS.split(" ").filter(Boolean).forEach(function (load) {
    var colon = load.indexOf(":");
    var tag = load.slice(0, colon);
    if (tag === "core") {
      coreName = load.slice(colon + 1);
    } else {
      loadsNow.push(fetchAsset(tag, load.slice(colon + 1)));
    }
  });

  // The stylesheets are awaited too: a viewer opened by a shared address at once must not
  // show unstyled. A file that fails to load leaves the plain links (the browser reports it).
  Promise.all(loadsNow.concat([pageParsed])).then(startViewer, function () {});

  // PhotoSwipe's core, fetched once, when the viewer first opens; a fetch that failed is tried
  // again at the next opening.
  var core = null;

  function loadCore() {
    if (!core) {
      core = fetchAsset("script", coreName).then(function () {
        if (typeof window.PhotoSwipe !== "function") {
          throw new Error("PhotoSwipe's core defined no PhotoSwipe");
        }
        return window.PhotoSwipe;
      });
      core.catch(function () {
        core = null;
      });
    }
    return core;
  }

  // The viewer itself, once PhotoSwipe's lightbox, the stylesheets and the page are there.
  function startViewer() {
    var Lightbox = window.PhotoSwipeLightbox;
    var gallery = document.querySelector(".pictures");
    if (typeof Lightbox !== "function" || !coreName || !gallery) {
      return;  // the plain links still work
    }
    var tiles = Array.prototype.slice.call(
      gallery.querySelectorAll("a[data-pswp-width][data-pswp-height]"));
    if (tiles.length === 0) {
      return;
    }

    var FRAGMENT_PREFIX = "#p=";
    // Marks the history entries this script made or took over, so that closing the viewer knows it
    // may go back over the current one.
    var HISTORY_MARK = "mosaiko-viewer";

    // ---- Tiles -------------------------------------------------------------------------------

    function lastSegment(path) {
      var name = path.slice(path.lastIndexOf("/") + 1);
      try {
        return decodeURIComponent(name);
      } catch (error) {
        return name;
      }
    }

    var names = tiles.map(function (tile) {
      return tile.getAttribute("data-name") || lastSegment(tile.getAttribute("href") || "");
    });
    var indexByName = new Map();
    names.forEach(function (name, index) {
      if (!indexByName.has(name)) {
        indexByName.set(name, index);
      }
    });

    // Whether the browser may play a film of the MIME types its tile names (data-film, from the
    // program's format table); a film that still cannot play falls back on its poster when the
    // <video> reports an error.
    var videoProbe = document.createElement("video");

    function browserMayPlay(filmTypes) {
      var types = filmTypes.split(" ").filter(Boolean);
      return types.some(function (type) {
        return typeof videoProbe.canPlayType === "function" && videoProbe.canPlayType(type) !== "";
      });
    }

    // ---- Caption -----------------------------------------------------------------------------

    // "2024-06-01" as the reader's language writes a day ("June 1, 2024"). The day is a calendar
    // day, not an instant: it is formatted in UTC from UTC midnight, so no time zone moves it.
    function formatDay(text) {
      var match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
      if (!match) {
        return text;
      }
      var year = Number(match[1]);
      var month = Number(match[2]);
      var day = Number(match[3]);
      var instant = new Date(Date.UTC(year, month - 1, day));
      instant.setUTCFullYear(year);  // Date.UTC reads years 0-99 as 1900-1999
      if (instant.getUTCMonth() !== month - 1 || instant.getUTCDate() !== day) {
        return text;  // not a day of the calendar: shown as it is
      }
      try {
        var format = new Intl.DateTimeFormat(undefined, { dateStyle: "long", timeZone: "UTC" });
        return format.format(instant);
      } catch (error) {
        return text;
      }
    }

    // "14:03:05" as the reader's language writes a time of day ("2:03 PM"). Like the day, it is
    // the camera's clock as written, formatted in UTC so that the reader's zone does not move it.
    function formatTime(text) {
      var match = /^(\d{2}):(\d{2}):(\d{2})$/.exec(text);
      if (!match || Number(match[1]) > 23 || Number(match[2]) > 59 || Number(match[3]) > 59) {
        return text;
      }
      var instant = new Date(Date.UTC(2000, 0, 1, Number(match[1]), Number(match[2]), Number(match[3])));
      try {
        var format = new Intl.DateTimeFormat(undefined, { timeStyle: "short", timeZone: "UTC" });
        return format.format(instant);
      } catch (error) {
        return text;
      }
    }

    function element(tag, className, text) {
      var node = document.createElement(tag);
      if (className) {
        node.className = className;
      }
      if (text !== undefined) {
        node.textContent = text;
      }
      return node;
    }

    function fillCaption(caption, data) {
      caption.textContent = "";
      if (!data) {
        return;
      }
      if (data.title) {
        caption.appendChild(element("span", "mosaiko-title", data.title));
      }
      if (data.description) {
        caption.appendChild(element("span", "mosaiko-description", data.description));
      }
      caption.appendChild(element("span", "mosaiko-name", data.name));
      if (data.date) {
        var day = element("time", "mosaiko-date", formatDay(data.date));
        day.setAttribute("datetime", data.date);
        caption.appendChild(day);
      }
      if (data.time) {
        var clock = element("time", "mosaiko-time", formatTime(data.time));
        clock.setAttribute("datetime", data.date ? data.date + "T" + data.time : data.time);
        caption.appendChild(clock);
      }
      if (data.live && data.type !== "film") {
        var live = element("button", "mosaiko-live", "Live");
        live.type = "button";
        live.setAttribute("aria-label", "Play the Live Photo's clip");
        live.addEventListener("click", function () {
          var pswp = lightbox.pswp;
          if (pswp && pswp.currSlide && pswp.currSlide.data === data) {
            playLive(pswp.currSlide.content);
          }
        });
        caption.appendChild(live);
      }
      if (data.filmCannotPlay) {
        caption.appendChild(element("span", "mosaiko-note", word("film-cannot-play")));
      }
      if (data.original) {
        var link = element("a", "mosaiko-original", word("download"));
        link.setAttribute("href", data.original);
        link.setAttribute("download", "");
        caption.appendChild(link);
      }
    }

    // ---- Films -------------------------------------------------------------------------------

    // A film's slide: its poster until the reader plays it. Neighbours are made ahead with
    // preload="none", so that preparing them fetches the poster and not the film.
    function makeFilm(content) {
      var box = element("div", "pswp__content mosaiko-film");
      var video = document.createElement("video");
      video.controls = true;
      video.playsInline = true;
      video.preload = "none";
      video.poster = content.data.src;
      video.setAttribute("src", content.data.film);
      video.addEventListener("error", function () {
        showPoster(content);
      });
      // A browser that has the container but not the codec plays the sound over a still poster,
      // with no error: a film with no picture once it has loaded cannot be played here.
      video.addEventListener("loadedmetadata", function () {
        if (video.videoWidth === 0) {
          showPoster(content);
        }
      });
      box.appendChild(video);
      return box;
    }

    // When the browser turns out unable to play the film after all: the poster as a picture, and a
    // note in the caption beside the download link.
    function showPoster(content) {
      var film = content.element;
      if (!film || content.data.filmCannotPlay) {
        return;
      }
      content.data.filmCannotPlay = true;
      var poster = element("img", "pswp__img mosaiko-poster");
      poster.alt = content.data.alt || "";
      poster.src = content.data.src;
      content.element = poster;
      if (film.parentNode) {
        film.parentNode.replaceChild(poster, film);
      }
      if (content.slide) {
        content.slide.updateContentSize(true);
      }
      var pswp = lightbox.pswp;
      if (pswp && pswp.currSlide && pswp.currSlide.content === content && captionElement) {
        fillCaption(captionElement, content.data);
      }
    }

    // A Live Photo's clip, played once over its still, muted as phones play it, then the still
    // again. The still stays the slide's content: the clip only stands in its place meanwhile.
    function playLive(content) {
      var still = content && content.element;
      if (!still || !still.parentNode || content.liveClip) {
        return;
      }
      var clip = document.createElement("video");
      clip.className = "pswp__img mosaiko-live-clip";
      clip.muted = true;
      clip.autoplay = true;
      clip.playsInline = true;
      clip.poster = content.data.src;
      clip.style.width = still.style.width;
      clip.style.height = still.style.height;
      clip.setAttribute("src", content.data.live);
      clip.addEventListener("ended", function () {
        stopLive(content);
      });
      clip.addEventListener("error", function () {
        stopLive(content);
      });
      content.liveClip = clip;
      still.parentNode.replaceChild(clip, still);
    }

    function stopLive(content) {
      var clip = content && content.liveClip;
      if (!clip) {
        return;
      }
      content.liveClip = null;
      clip.pause();
      if (clip.parentNode) {
        clip.parentNode.replaceChild(content.element, clip);
      }
    }

    function filmVideo(content) {
      if (!content || content.data.type !== "film" || !content.element) {
        return null;
      }
      return content.element.querySelector("video");
    }

    // ---- Addresses and history ---------------------------------------------------------------

    function pageAddress() {
      return location.href.split("#")[0];
    }

    function addressOf(index) {
      return pageAddress() + FRAGMENT_PREFIX + encodeURIComponent(names[index]);
    }

    function indexInAddress() {
      var hash = location.hash;
      if (hash.slice(0, FRAGMENT_PREFIX.length) !== FRAGMENT_PREFIX) {
        return -1;
      }
      var name;
      try {
        name = decodeURIComponent(hash.slice(FRAGMENT_PREFIX.length));
      } catch (error) {
        return -1;
      }
      var index = indexByName.get(name);
      return index === undefined ? -1 : index;
    }

    function entryIsOurs() {
      return Boolean(history.state && history.state[HISTORY_MARK]);
    }

    function ourState() {
      var state = {};
      state[HISTORY_MARK] = true;
      return state;
    }

    // ---- The viewer --------------------------------------------------------------------------

    // Whether the opening under way follows an address rather than a click.
    var openingByAddress = false;

    // The core for the lightbox, which asks for it as each opening begins. An opening whose core
    // does not come never opens; one that a click began follows the tile's plain link instead.
    function coreForOpening() {
      var clicked = openingByAddress ? null : tiles[lightbox.options.index];
      return loadCore().catch(function () {
        lightbox.shouldOpen = false;
        if (clicked) {
          location.assign(clicked.href);
        }
        return new Promise(function () {});
      });
    }

    var lightbox = new Lightbox({
      gallery: gallery,
      children: tiles,
      pswpModule: coreForOpening,
      preload: [1, 1],
      // Opaque: the album page behind would show through the counter and the caption.
      bgOpacity: 1,
      errorMsg: word("picture-cannot-load"),
      closeTitle: word("close"),
      zoomTitle: word("zoom"),
      arrowPrevTitle: word("previous"),
      arrowNextTitle: word("next"),
      // Room below the picture for the caption where the screen has height to spare.
      paddingFn: function (viewport) {
        return { top: 0, bottom: viewport.y > 500 ? 64 : 0, left: 0, right: 0 };
      },
    });

    var captionElement = null;
    var closingFromHistory = false;

    lightbox.addFilter("itemData", function (data, index) {
      var tile = tiles[index];
      if (!tile) {
        return data;
      }
      data.name = names[index];
      data.title = tile.getAttribute("data-title") || "";
      data.description = tile.getAttribute("data-description") || "";
      data.date = tile.getAttribute("data-date") || "";
      data.time = tile.getAttribute("data-time") || "";
      data.original = tile.getAttribute("data-original") || "";
      data.live = tile.getAttribute("data-live") || "";
      if (tile.hasAttribute("data-film")) {
        // The web version plays everywhere; the film itself only where the browser says it may.
        var web = tile.getAttribute("data-web") || "";
        var playsAsItIs = data.original && browserMayPlay(tile.getAttribute("data-film"));
        data.film = web || (playsAsItIs ? data.original : "");
        if (data.film) {
          data.type = "film";
        } else if (data.original) {
          data.filmCannotPlay = true;  // its poster, with the note beside the download
        }
      }
      // Square tiles crop their thumbnails: PhotoSwipe then opens and closes from the crop.
      var thumbnail = tile.querySelector("img");
      if (thumbnail && getComputedStyle(thumbnail).objectFit === "cover") {
        data.thumbCropped = true;
      }
      return data;
    });

    lightbox.on("contentLoad", function (event) {
      if (event.content.data.type === "film") {
        event.preventDefault();
        event.content.element = makeFilm(event.content);
      }
    });
    lightbox.on("contentActivate", function (event) {
      var video = filmVideo(event.content);
      if (video && video.preload === "none") {
        video.preload = "metadata";
      }
    });
    lightbox.on("contentDeactivate", function (event) {
      stopLive(event.content);
      var video = filmVideo(event.content);
      if (video) {
        video.pause();
      }
    });
    lightbox.on("contentDestroy", function (event) {
      stopLive(event.content);
      var video = filmVideo(event.content);
      if (video) {
        video.pause();
      }
    });
    // The film's own controls take the pointer in their strip at the bottom; elsewhere on the
    // film a swipe still moves to the next picture.
    lightbox.on("pointerDown", function (event) {
      var target = event.originalEvent.target;
      if (target && target.tagName === "VIDEO") {
        var box = target.getBoundingClientRect();
        if (event.originalEvent.clientY > box.bottom - Math.max(56, box.height / 4)) {
          event.preventDefault();
        }
      }
    });

    // The viewer is a dialog (PhotoSwipe gives its root role="dialog"), named after the album, so
    // that a screen reader says what opened.
    var albumHeading = document.querySelector("h1");
    var albumName = (albumHeading && albumHeading.textContent.trim()) || document.title;
    lightbox.on("firstUpdate", function () {
      if (albumName) {
        lightbox.pswp.element.setAttribute("aria-label", albumName);
      }
    });

    lightbox.on("uiRegister", function () {
      lightbox.pswp.ui.registerElement({
        name: "mosaiko-caption",
        order: 9,
        isButton: false,
        appendTo: "root",
        onInit: function (caption, pswp) {
          captionElement = caption;
          caption.setAttribute("aria-live", "polite");
          pswp.on("change", function () {
            fillCaption(caption, pswp.currSlide && pswp.currSlide.data);
          });
        },
      });
    });

    // Every picture shown gets the address that opens it: the first one a history entry of its
    // own (unless the entry is already the viewer's), the next ones take that entry over.
    lightbox.on("change", function () {
      var address = addressOf(lightbox.pswp.currIndex);
      if (entryIsOurs()) {
        history.replaceState(history.state, "", address);
      } else {
        history.pushState(ourState(), "", address);
      }
    });

    lightbox.on("close", function () {
      var pswp = lightbox.pswp;
      // The tile of the picture last shown comes into sight, so the viewer closes onto it.
      var tile = tiles[pswp.currIndex];
      if (tile && typeof tile.scrollIntoView === "function") {
        var box = tile.getBoundingClientRect();
        if (box.bottom < 0 || box.top > window.innerHeight) {
          tile.scrollIntoView({ block: "center" });
        }
      }
      if (closingFromHistory) {
        closingFromHistory = false;  // Back already left the viewer's entry
      } else if (entryIsOurs()) {
        history.back();
      } else {
        history.replaceState(history.state, "", pageAddress());
      }
    });

    function closeForHistory() {
      var pswp = lightbox.pswp;
      if (!pswp) {
        lightbox.shouldOpen = false;  // still loading: it will not open
        return;
      }
      if (pswp.isDestroying) {
        return;
      }
      closingFromHistory = true;
      if (pswp.opener.isOpen) {
        pswp.close();
      } else {
        // PhotoSwipe ignores close() while its opening animation runs.
        pswp.on("openingAnimationEnd", function () {
          pswp.close();
        });
      }
    }

    function open(index, animation) {
      lightbox.options.showHideAnimationType = animation;
      openingByAddress = true;
      lightbox.loadAndOpen(index, { gallery: gallery });
      openingByAddress = false;
    }

    // Back, Forward, or an edited address: the viewer follows the address.
    function followAddress() {
      var index = indexInAddress();
      var pswp = lightbox.pswp;
      if (index < 0) {
        closeForHistory();
      } else if (pswp && !pswp.isDestroying) {
        if (pswp.currIndex !== index) {
          pswp.goTo(index);
        }
      } else if (pswp) {
        // Still closing: the address is followed once it has closed.
        pswp.on("destroy", function () {
          setTimeout(followAddress, 0);
        });
      } else {
        // An entry the viewer did not make: it becomes the viewer's, so that closing goes back.
        if (!entryIsOurs()) {
          history.replaceState(ourState(), "", location.href);
        }
        open(index, "fade");
      }
    }
    window.addEventListener("popstate", followAddress);
    window.addEventListener("hashchange", followAddress);

    // A click opens with PhotoSwipe's zoom out of the tile; an address opens with a fade, as its
    // tile may be anywhere on the page. Each PhotoSwipe copies the options it is made with, so the
    // choice is put back for the next click once one has opened.
    lightbox.on("beforeOpen", function () {
      lightbox.options.showHideAnimationType = "zoom";
    });
    lightbox.init();

    // An address that names a picture, as shared: the viewer opens on it over the album, and its
    // entry comes after one of the album itself, so that Back shows the album.
    var sharedIndex = indexInAddress();
    if (sharedIndex >= 0) {
      if (!entryIsOurs()) {
        history.replaceState(history.state, "", pageAddress());
      }
      open(sharedIndex, "fade");
    }
  }
})();
