# The window's tests: the panel driven through real ImGui frames without a window, and the real
# program in its own Xvfb server.

add_executable(window_tests window/panel_test.cpp window/folder_grid_test.cpp window/panel_driver.cpp
  window/temp_folder.cpp)
target_include_directories(window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/window)
target_link_libraries(window_tests PRIVATE mosaiko_panel GTest::gtest_main PkgConfig::WEBP)
gtest_discover_tests(window_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
