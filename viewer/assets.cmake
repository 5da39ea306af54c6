# The album viewer's browser files: PhotoSwipe, installed from the npm registry by scripts/setup
# (npm ci in viewer/, pinned by viewer/package-lock.json), and our own script and stylesheet. They
# are copied into the build's share/mosaiko/assets, where the build's programs find them (one
# folder up from src/ and tests/), and installed to share/mosaiko/assets for the package's.
set(viewer_src ${CMAKE_CURRENT_LIST_DIR})
set(photoswipe_dir ${viewer_src}/node_modules/photoswipe)
if(NOT EXISTS ${photoswipe_dir}/dist/umd/photoswipe.umd.min.js)
  message(FATAL_ERROR "PhotoSwipe is missing from ${viewer_src}/node_modules: run scripts/setup, which installs it with npm ci")
endif()

# source file → its name in the site's assets folder
set(viewer_assets
  "${photoswipe_dir}/dist/umd/photoswipe.umd.min.js|photoswipe.umd.min.js"
  "${photoswipe_dir}/dist/umd/photoswipe-lightbox.umd.min.js|photoswipe-lightbox.umd.min.js"
  "${photoswipe_dir}/dist/photoswipe.css|photoswipe.css"
  "${photoswipe_dir}/LICENSE|LICENSE-photoswipe"
  "${viewer_src}/mosaiko-viewer.js|mosaiko-viewer.js"
  "${viewer_src}/mosaiko-viewer.css|mosaiko-viewer.css")
set(viewer_assets_out ${PROJECT_BINARY_DIR}/share/mosaiko/assets)
set(viewer_asset_files)
foreach(pair IN LISTS viewer_assets)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 name)
  # Copied when CMake runs, and again whenever the file changes (configure_file makes CMake
  # watch it).
  configure_file(${from} ${viewer_assets_out}/${name} COPYONLY)
  list(APPEND viewer_asset_files ${viewer_assets_out}/${name})
endforeach()
install(FILES ${viewer_asset_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/mosaiko/assets)
