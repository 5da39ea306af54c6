#pragma once

// Builders of small picture files, byte by byte, for the tests of our own readers.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/formats/formats.h"
#include "support/bytes.h"
#include "support/pixel_at.h"

namespace mosaiko::test {

using Decoder = void (*)(FileBytes, Image&);

inline FileBytes bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

struct PixelCheck {
    std::uint32_t x, y;
    std::vector<int> value;
};

// A file that must decode to this size, layout and these pixels.
struct DecodeCase {
    const char* name;
    std::string file;
    std::uint32_t width, height;
    PixelLayout layout;
    std::vector<PixelCheck> pixels;
};

// A file that must fail with a reason containing `reason`.
struct FailureCase {
    const char* name;
    std::string file;
    const char* reason;
};

inline void expect_decodes(Decoder decode, const DecodeCase& c) {
    SCOPED_TRACE(c.name);
    Image image;
    try {
        decode(bytes_of(c.file), image);
    } catch (const ImagingError& error) {
        ADD_FAILURE() << "failed: " << error.what();
        return;
    }
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    ASSERT_EQ(image.layout, c.layout) << layout_name(image.layout);
    for (const PixelCheck& p : c.pixels) EXPECT_EQ(pixel_at(image, p.x, p.y), p.value) << "pixel " << p.x << "," << p.y;
}

inline void expect_fails(Decoder decode, const FailureCase& c) {
    SCOPED_TRACE(c.name);
    Image image;
    try {
        decode(bytes_of(c.file), image);
        ADD_FAILURE() << "decoded as " << image.width << "×" << image.height;
    } catch (const ImagingError& error) {
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
}

// Every cut of the file and every byte set to 0x00 and to 0xFF in turn must decode or fail with an
// ImagingError: nothing else escapes, and under the sanitizers nothing reads out of bounds.
inline void expect_survives_damage(Decoder decode, const std::string& file) {
    auto attempt = [&](const std::string& damaged) {
        Image image;
        try {
            decode(bytes_of(damaged), image);
        } catch (const ImagingError&) {
        }
    };
    for (std::size_t length = 0; length < file.size(); ++length) attempt(file.substr(0, length));
    for (std::size_t i = 0; i < file.size(); ++i) {
        for (char value : {'\x00', '\xFF'}) {
            std::string damaged = file;
            damaged[i] = value;
            attempt(damaged);
        }
    }
}

}  // namespace mosaiko::test
