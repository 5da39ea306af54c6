# The window: a thin toolkit layer over Dear ImGui, GLFW and OpenGL 3, the control panel and the
# GTK folder chooser. Included by src/CMakeLists.txt unless only the engine is built.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)

# The toolkit's frame and fonts without any window system: drawable in a bare ImGui context,
# which is how the tests drive the panel.
add_library(mosaiko_frame STATIC toolkit/frame_context.cpp toolkit/fonts.cpp)
target_include_directories(mosaiko_frame PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(mosaiko_frame PUBLIC PkgConfig::IMGUI)

# The toolkit's window: GLFW, OpenGL and the event loop around the frame.
add_library(mosaiko_toolkit STATIC toolkit/run.cpp)
target_link_libraries(mosaiko_toolkit PUBLIC mosaiko_frame PkgConfig::GLFW OpenGL::OpenGL ${CMAKE_DL_LIBS})

# The control panel, above the engine and the toolkit's frame.
add_library(mosaiko_panel STATIC
  panel/panel.cpp panel/folder_grid.cpp panel/settings_sliders.cpp panel/count_entries.cpp panel/item_probe.cpp)
target_link_libraries(mosaiko_panel PUBLIC mosaiko_engine mosaiko_frame)

add_library(mosaiko_gtk_chooser STATIC panel/gtk_folder_chooser.cpp)
target_link_libraries(mosaiko_gtk_chooser PUBLIC mosaiko_engine PRIVATE PkgConfig::GTK3)

add_executable(mosaiko main/main.cpp)
target_link_libraries(mosaiko PRIVATE mosaiko_toolkit mosaiko_panel mosaiko_gtk_chooser mosaiko_film)
