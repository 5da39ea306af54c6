# The album viewer's browser files: PhotoSwipe, installed from the npm registry by scripts/setup
# (npm ci in viewer/, pinned by viewer/package-lock.json), and our own script and stylesheet. They
# are copied, with the program's icon (the site's, from packaging/), into the build's share/mosaiko/assets, where the build's programs find them (one
# folder up from src/ and tests/), and installed to share/mosaiko/assets for the package's.
set(viewer_src ${CMAKE_CURRENT_LIST_DIR})
set(photoswipe_dir ${viewer_src}/node_modules/photoswipe)
if(NOT EXISTS ${photoswipe_dir}/dist/umd/photoswipe.umd.min.js)
  message(FATAL_ERROR "PhotoSwipe is missing from ${viewer_src}/node_modules: run scripts/setup, which installs it with npm ci")
endif()

# The one list of the viewer's files: source file | its name in the site's assets folder | how it
# serves. "page" is the one script each album page names; "script" and "link" are what that script
# loads, in this order, as <script> and <link rel=stylesheet>; "core" is the script it loads when
# the viewer first opens (PhotoSwipe's core, which a visitor who opens no picture never needs);
# "kept" is only copied. "icon" is the site's icon, which every album page links, also in a site
# without the viewer. The program learns the names from viewer_files.h, made here, and the page's
# script from its own copy, made here too (@MOSAIKO_VIEWER_LOADS@).
set(viewer_assets
  "${photoswipe_dir}/dist/photoswipe.css|photoswipe.css|link"
  "${viewer_src}/mosaiko-viewer.css|mosaiko-viewer.css|link"
  "${photoswipe_dir}/dist/umd/photoswipe-lightbox.umd.min.js|photoswipe-lightbox.umd.min.js|script"
  "${photoswipe_dir}/dist/umd/photoswipe.umd.min.js|photoswipe.umd.min.js|core"
  "${photoswipe_dir}/LICENSE|LICENSE-photoswipe|kept"
  "${viewer_src}/mosaiko-viewer.js|mosaiko-viewer.js|page"
  "${viewer_src}/../packaging/mosaiko.svg|icon.svg|icon")
set(viewer_assets_out ${PROJECT_BINARY_DIR}/share/mosaiko/assets)
set(viewer_asset_files)
set(viewer_names)
set(MOSAIKO_VIEWER_LOADS)
set(viewer_count 0)
foreach(entry IN LISTS viewer_assets)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 1 name)
  list(GET entry 2 role)
  if(role STREQUAL "icon")
    set(site_icon ${name})
    continue()
  endif()
  string(APPEND viewer_names "    \"${name}\",\n")
  math(EXPR viewer_count "${viewer_count} + 1")
  if(role STREQUAL "page")
    set(viewer_page_script ${name})
  elseif(NOT role STREQUAL "kept")
    string(APPEND MOSAIKO_VIEWER_LOADS " ${role}:${name}")
  endif()
endforeach()
string(STRIP "${MOSAIKO_VIEWER_LOADS}" MOSAIKO_VIEWER_LOADS)
foreach(entry IN LISTS viewer_assets)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 from)
  list(GET entry 1 name)
  list(GET entry 2 role)
  # Copied when CMake runs, and again whenever the file changes (configure_file makes CMake
  # watch it); the page's script learns what to load.
  if(role STREQUAL "page")
    configure_file(${from} ${viewer_assets_out}/${name} @ONLY)
  else()
    configure_file(${from} ${viewer_assets_out}/${name} COPYONLY)
  endif()
  list(APPEND viewer_asset_files ${viewer_assets_out}/${name})
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/viewer_files.h CONTENT "#pragma once

// Made by viewer/assets.cmake from its list of the viewer's files: change the list there.

#include <array>
#include <string_view>

namespace mosaiko {

// The files the viewer needs (the site's icon apart), as they are named in the shipped folder and
// in the site.
inline constexpr std::array<std::string_view, ${viewer_count}> viewer_assets = {
${viewer_names}};
// The one script each album page names; it loads the others.
inline constexpr std::string_view viewer_page_script = \"${viewer_page_script}\";
// The site's icon, in the same folder: every album page links it, with or without the viewer.
inline constexpr std::string_view site_icon = \"${site_icon}\";

}  // namespace mosaiko
" @ONLY)
install(FILES ${viewer_asset_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/mosaiko/assets)
