#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Makes a sub-folder and answers its path.
    std::filesystem::path folder(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Writes a small picture with ImageMagick; the format follows the file name's extension.
void make_picture(const std::filesystem::path& file, int width, int height);
