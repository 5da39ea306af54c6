# The gallery in headless Chromium, served without a charset the way many static hosts serve it.
# Not in the sanitizer builds: the browser, not the engine, is what this test looks at.
if(NOT MOSAIKO_ENGINE_ONLY)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME browser.gallery_in_browser
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/browser/gallery_in_browser_test.py
      $<TARGET_FILE:mosaiko-cli>)
  set_tests_properties(browser.gallery_in_browser PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)

  # A big album made by mosaiko-cli --albums, in Chromium: what it loads before its load event,
  # whether it shifts, how it fits a phone, both colour schemes.
  add_test(NAME browser.album_in_browser
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/browser/album_in_browser_test.py
      $<TARGET_FILE:mosaiko-cli>)
  set_tests_properties(browser.album_in_browser PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

  # The album site's viewer on a phone, over HTTP and from file://: opening, moving, shared
  # addresses, Back, captions, films, what it fetches, and --originals none.
  add_test(NAME browser.viewer_in_browser
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/browser/viewer_in_browser_test.py
      $<TARGET_FILE:mosaiko-cli>)
  set_tests_properties(browser.viewer_in_browser PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

  # A phone's and a camera's films (HEVC, ProRes, Motion JPEG, MPEG-4 Part 2, H.264, VP9, a Live
  # Photo): each plays, moving, from its web version where it needs one; the note for a film with no
  # picture; web versions kept, remade and pruned with their films.
  add_test(NAME browser.films_in_browser
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/browser/films_in_browser_test.py
      $<TARGET_FILE:mosaiko-cli>)
  set_tests_properties(browser.films_in_browser PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

  # Folder and file names that hold a scheme ("javascript:", "http:"), a colon elsewhere, "#", "?",
  # "%", "&", "<" or a bidi control, over HTTP and from file://: every link reaches its file in the
  # site, a click on an album tile opens that album, and no name runs as script.
  add_test(NAME browser.odd_names_in_browser
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/browser/odd_names_in_browser_test.py
      $<TARGET_FILE:mosaiko-cli>)
  set_tests_properties(browser.odd_names_in_browser PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
