#pragma once

#include <filesystem>

// Writes a small picture with ImageMagick; the format follows the file name's extension.
void make_picture(const std::filesystem::path& file, int width, int height);
