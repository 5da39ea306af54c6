#pragma once

// The files of the every-format table (imaging/formats/every_format_test.cpp: one 40 × 30 file
// a format and kind, "rgb.heic", "deep.heic", "rgba.avif", "rgb.tif" …), made once for the suite
// by ImageMagick, libwebp's and libheif's tools: the tests of one format use them from that
// format's own file.

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace mosaiko::test {

class FormatLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Where the table's file `file` is.
    static std::string path(const std::string& file);

private:
    static TempDir* folder_;
};

}  // namespace mosaiko::test
