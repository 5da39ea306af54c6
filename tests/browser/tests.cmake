# The browser tests, each a module of browser/ run by browser/runner.py, their one entry (which
# finds Chromium, gives each test its folder and closes what it opened). Not in the sanitizer
# builds: the browser, not the engine, is what these tests look at.
if(NOT MOSAIKO_ENGINE_ONLY)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # browser_test(NAME TIMEOUT LABEL…): the test browser.NAME, of the module NAME_test.
  function(browser_test name timeout)
    add_test(NAME browser.${name}
      COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/browser/runner.py ${name}_test $<TARGET_FILE:mosaiko-cli>)
    set_tests_properties(browser.${name} PROPERTIES TIMEOUT ${timeout} SKIP_RETURN_CODE 77 LABELS "${ARGN}")
  endfunction()

  # The gallery in headless Chromium, served without a charset the way many static hosts serve it.
  browser_test(gallery_in_browser 180 browser)

  # A big album made by mosaiko-cli --albums, in Chromium: what it loads before its load event,
  # whether it shifts, how it fits a phone, both colour schemes.
  browser_test(album_in_browser 300 browser slow)

  # The same big album in pages, on a phone as Lighthouse emulates one (its screen, network and
  # CPU): every picture on one page, shared addresses that find their page, small thumbnails,
  # what the first screen costs before the load event, layout shift.
  browser_test(big_album_in_browser 300 browser slow)

  # The album site's viewer on a phone, over HTTP and from file://: opening, moving, shared
  # addresses, Back, captions, films, what it fetches, and --originals none.
  browser_test(viewer_in_browser 300 browser slow)

  # A phone's and a camera's films (HEVC, ProRes, Motion JPEG, MPEG-4 Part 2, H.264, VP9, a Live
  # Photo): each plays, moving, from its web version where it needs one; the note for a film with no
  # picture; web versions kept, remade and pruned with their films.
  browser_test(films_in_browser 300 browser)

  # Folder and file names that hold a scheme ("javascript:", "http:"), a colon elsewhere, "#", "?",
  # "%", "&", "<" or a bidi control, over HTTP and from file://: every link reaches its file in the
  # site, a click on an album tile opens that album, and no name runs as script.
  browser_test(odd_names_in_browser 120 browser slow)

  # Photos cut short, drawn by Chromium and by their tiles: the same rows shown, the rest filled.
  browser_test(cut_short_in_browser 120 browser)

  # BMP, GIF and cursor files that break their format's rules in ways Chromium forgives: each
  # thumbnail shows what Chromium shows of its picture.
  browser_test(pictures_in_browser 120 browser)

  # A camera's day with the photos' own titles and descriptions (one full of markup), a dated DNG
  # and dated films whose file times run the other way: the tiles follow the dates, films are
  # marked with their length, captions show the words as text with the time of day.
  browser_test(captions_in_browser 180 browser)

  # An album whose album.md is full of hostile markup, made in each language the pages speak: its
  # title and text show as text and run nothing, and the pages and the viewer say their own words
  # in the page's language.
  browser_test(album_words_in_browser 180 browser)

  # What Lighthouse and axe look at on every album page (its language, a meta description, an
  # icon that loads, no error logged) and the viewer's lazy core: not fetched before the viewer
  # opens, fetched once, a dialog named after the album, and a plain link when it cannot come.
  browser_test(page_audit_in_browser 180 browser)
endif()
