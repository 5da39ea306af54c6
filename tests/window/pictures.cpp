/*
 * Draws gradient test images by running ImageMagick's convert through the shell.
 */
#include "pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

void make_picture(const std::filesystem::path& file, int width, int height) {
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " gradient:orange-navy '" + file.string() + "'";
    // Failure returns from this function only; the calling test goes on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
