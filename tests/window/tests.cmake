# The window's tests: the panel driven through real ImGui frames without a window, and the real
# program in its own Xvfb server.

add_executable(window_tests window/panel_test.cpp window/folder_grid_test.cpp window/font_glyphs_test.cpp
  window/panel_driver.cpp window/pictures.cpp support/temp_dir.cpp)
target_include_directories(window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/window ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(window_tests PRIVATE mosaiko_panel mosaiko_film GTest::gtest_main PkgConfig::WEBP)
gtest_discover_tests(window_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS window)

# The real program in a private Xvfb server, driven with xdotool.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(send_close window/send_close.cpp)
target_link_libraries(send_close PRIVATE PkgConfig::X11)
add_executable(set_root_resources window/set_root_resources.cpp)
target_link_libraries(set_root_resources PRIVATE PkgConfig::X11)

# The ones that start the program and wait for it several times take ten seconds or more.
foreach(script no_display window user_flow close_during_job close_during_albums_job folder_names albums_flow)
  add_test(NAME window.${script} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/${script}_test.sh)
  set(labels window)
  if(script MATCHES "^(user_flow|close_during_job|close_during_albums_job|folder_names|albums_flow)$")
    list(APPEND labels slow)
  endif()
  set_tests_properties(window.${script} PROPERTIES TIMEOUT 120 LABELS "${labels}"
    ENVIRONMENT "MOSAIKO=$<TARGET_FILE:mosaiko>;MOSAIKO_CLI=$<TARGET_FILE:mosaiko-cli>;SEND_CLOSE=$<TARGET_FILE:send_close>;SET_ROOT_RESOURCES=$<TARGET_FILE:set_root_resources>")
endforeach()
