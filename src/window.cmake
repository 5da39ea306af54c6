# The window: a thin toolkit layer over Dear ImGui, GLFW and OpenGL 3, the control panel and the
# GTK folder chooser. Included by src/CMakeLists.txt unless only the engine is built.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)

# The panel and the window's fonts without any window system: drawable in a bare ImGui context,
# which is how the tests drive them.
add_library(mosaiko_panel STATIC
  panel/panel.cpp panel/folder_grid.cpp panel/settings_sliders.cpp panel/count_entries.cpp
  panel/item_probe.cpp toolkit/frame_context.cpp toolkit/fonts.cpp)
target_include_directories(mosaiko_panel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(mosaiko_panel PUBLIC mosaiko_engine PkgConfig::IMGUI)

add_library(mosaiko_toolkit STATIC toolkit/run.cpp)
target_link_libraries(mosaiko_toolkit PUBLIC mosaiko_panel PkgConfig::GLFW OpenGL::OpenGL PkgConfig::IMGUI
  ${CMAKE_DL_LIBS})

add_library(mosaiko_gtk_chooser STATIC panel/gtk_folder_chooser.cpp)
target_link_libraries(mosaiko_gtk_chooser PUBLIC mosaiko_engine PRIVATE PkgConfig::GTK3)

add_executable(mosaiko main/main.cpp)
target_link_libraries(mosaiko PRIVATE mosaiko_toolkit mosaiko_panel mosaiko_gtk_chooser)
target_compile_definitions(mosaiko PRIVATE MOSAIKO_VERSION="${PROJECT_VERSION}")
