# Installs Mosaiko as a desktop application (programs, menu entry, icons, AppStream metadata,
# manual pages, copyright and changelog) and packs it as a .deb with CPack. Included from the top
# CMakeLists.txt after the programs are defined; scripts/package drives it.
include(GNUInstallDirs)

# The application id names the desktop file, the icon and the metainfo file alike.
set(MOSAIKO_APP_ID "io.github.mosaiko.Mosaiko")
set(MOSAIKO_HOMEPAGE "https://github.com/mosaiko/mosaiko")
# Software centres fetch screenshots by address: the ones in docs/ of this release's tag.
set(MOSAIKO_SCREENSHOT_BASE "https://raw.githubusercontent.com/mosaiko/mosaiko/v${PROJECT_VERSION}/docs")

set(packaging_src ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/mosaiko)

find_program(GZIP_PROGRAM gzip REQUIRED)

# Debian keeps manual pages and changelogs compressed; -n leaves the name and time out of the
# header, so that the package is the same on every build.
function(mosaiko_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9n -c ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()

install(TARGETS mosaiko-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The film library that mosaiko-cli loads when a film turns up, where it looks for it (src/CMakeLists.txt).
install(TARGETS mosaiko_film_library LIBRARY DESTINATION ${MOSAIKO_FILM_LIBRARY_DIR})
configure_file(${packaging_src}/mosaiko-cli.1.in ${packaging_out}/mosaiko-cli.1 @ONLY)
mosaiko_gzip(${packaging_out}/mosaiko-cli.1 ${packaging_out}/mosaiko-cli.1.gz)
# The changelog's newest entry takes the project's version, as the metainfo's newest release does.
configure_file(${packaging_src}/changelog.in ${packaging_out}/changelog @ONLY)
mosaiko_gzip(${packaging_out}/changelog ${packaging_out}/changelog.gz)
set(packaging_outputs ${packaging_out}/mosaiko-cli.1.gz ${packaging_out}/changelog.gz)
install(FILES ${packaging_out}/mosaiko-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_src}/copyright ${packaging_out}/changelog.gz DESTINATION ${doc_dir})

# The window program and what puts it in the desktop's menu, when it is built.
if(TARGET mosaiko)
  find_program(RSVG_CONVERT_PROGRAM rsvg-convert)
  if(NOT RSVG_CONVERT_PROGRAM)
    message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) is needed to render the icon: run scripts/setup")
  endif()

  install(TARGETS mosaiko RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${packaging_src}/mosaiko.1.in ${packaging_out}/mosaiko.1 @ONLY)
  mosaiko_gzip(${packaging_out}/mosaiko.1 ${packaging_out}/mosaiko.1.gz)
  install(FILES ${packaging_out}/mosaiko.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND packaging_outputs ${packaging_out}/mosaiko.1.gz)

  configure_file(${packaging_src}/mosaiko.desktop.in ${packaging_out}/${MOSAIKO_APP_ID}.desktop @ONLY)
  configure_file(${packaging_src}/mosaiko.metainfo.xml.in ${packaging_out}/${MOSAIKO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${packaging_out}/${MOSAIKO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${packaging_out}/${MOSAIKO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon: the SVG as drawn, and PNG renderings of it for menus that want pixels.
  set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${packaging_src}/mosaiko.svg DESTINATION ${icon_dir}/scalable/apps RENAME ${MOSAIKO_APP_ID}.svg)
  foreach(size 48 128 256)
    set(png ${packaging_out}/icon-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${RSVG_CONVERT_PROGRAM} --width=${size} --height=${size} --format=png
              --output=${png} ${packaging_src}/mosaiko.svg
      DEPENDS ${packaging_src}/mosaiko.svg
      COMMENT "Rendering the ${size}-pixel icon"
      VERBATIM)
    install(FILES ${png} DESTINATION ${icon_dir}/${size}x${size}/apps RENAME ${MOSAIKO_APP_ID}.png)
    list(APPEND packaging_outputs ${png})
  endforeach()
endif()

add_custom_target(mosaiko_packaging_files ALL DEPENDS ${packaging_outputs})

# The .deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mosaiko)
set(CPACK_PACKAGE_VENDOR "Mosaiko maintainers")
set(CPACK_PACKAGE_CONTACT "Mosaiko maintainers <maintainers@users.noreply.c-seed-3ff62eda.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "static web gallery and album site maker for folders of pictures")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging_src}/description.txt)
set(CPACK_PACKAGE_INSTALL_DIRECTORY mosaiko)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MOSAIKO_HOMEPAGE})
# Libraries come from dpkg-shlibdeps; the window loads its DejaVu fonts by path, which no linker
# sees.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# Folder names in Chinese, Japanese or Korean need a CJK font beside DejaVu; without one they
# show as "?", so it is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-droid-fallback | fonts-noto-cjk")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
