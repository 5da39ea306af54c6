/*
 * Ties a scratch directory's life to an object and draws gradient pictures for tests.
 */
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mosaiko-window-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern + " failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::folder(const std::string& name) const {
    const std::filesystem::path made = path_ / name;
    // Asking for the same name twice is no error; the existing folder stays.
    std::filesystem::create_directories(made);
    return made;
}

void make_picture(const std::filesystem::path& file, int width, int height) {
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " gradient:orange-navy '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
