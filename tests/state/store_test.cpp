/*
 * Checks the values a new Mosaiko record starts with, the exact bytes of the default stylesheet,
 * and how ProgressCell adds up floats.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/mosaiko.h"

using namespace mosaiko;

TEST(Store, StartsFromTheDefaults) {
    const Mosaiko record;
    EXPECT_FALSE(record.found_files.has_value());
    EXPECT_FALSE(record.job.has_value());
    // An assertion, since the next line dereferences the pointer and a null one would crash the
    // test program.
    ASSERT_NE(record.progress, nullptr);
    EXPECT_EQ(record.progress->read(), 0.0f);
    EXPECT_FALSE(record.store.source.has_value());
    EXPECT_FALSE(record.store.destination.has_value());
    EXPECT_EQ(record.store.quality, 65.0f);
    EXPECT_EQ(record.store.thumbnail_size, 500u);
    EXPECT_EQ(record.store.image_dir, "img");
    EXPECT_EQ(record.store.preview_dir, "prev");
}

TEST(Store, DefaultStylesheetIsTheSixteenLinesByteForByte) {
    const std::vector<std::string> lines = {
        "body {", "\tdisplay: flex;",     "\tflex-direction: row;", "\tflex-wrap: wrap;", "}",
        "a {",    "\tobject-fit: cover;", "\twidth: 300px;",        "\talighn: center;",  "}",
        "img {",  "\twidth: 90%;",        "\tmargin: auto;",        "\tdisplay: block;",  "\tpadding: 5px;",
        "}",
    };
    std::string expected;
    // Newlines stand only between lines, none after the last: 175 characters and 15 newlines make
    // the 190 bytes.
    for (std::size_t i = 0; i < lines.size(); ++i) expected += (i ? "\n" : "") + lines[i];
    const Store store;
    EXPECT_EQ(store.stylesheet.size(), 190u);
    EXPECT_EQ(store.stylesheet, expected);
}

TEST(ProgressCell, AddsAndResets) {
    ProgressCell cell;
    const float third = 1.0f / 3.0f;
    for (int i = 0; i < 3; ++i) cell.add(third);
    // Exact equality holds: the third addition rounds back to 1.
    EXPECT_EQ(cell.read(), 1.0f);
    cell.reset();
    EXPECT_EQ(cell.read(), 0.0f);
    const float tenth = 1.0f / 10.0f;
    for (int i = 0; i < 10; ++i) cell.add(tenth);
    // Ten rounded tenths end one float step above 1, so a reader of the cell can see slightly more
    // than 1.
    EXPECT_EQ(cell.read(), 1.0000001f);  // not clamped
}
