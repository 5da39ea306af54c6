#include <gtest/gtest.h>

#include <string>

#include "files/quoted.h"

using namespace mosaiko;

struct QuotedCase {
    std::string path;
    std::string shown;
};

TEST(Quoted, EscapesWhatAPathCanHold) {
    const QuotedCase cases[] = {
        {"/srv/gallery/prev/", R"("/srv/gallery/prev/")"},
        {"a\"b", R"("a\"b")"},
        {"it's", R"("it\'s")"},
        {"back\\slash", R"("back\\slash")"},
        {"tab\there", R"("tab\there")"},
        {"cr\rlf\n", R"("cr\rlf\n")"},
        {std::string("nul\0x", 5), R"("nul\0x")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // é as one code point stays
        {"e\xCC\x81", R"("e\u{301}")"},      // combining acute accent
        {"bell\x07", R"("bell\u{7}")"},      // control character
        {"del\x7F", R"("del\u{7f}")"},
        {"soft\xC2\xADhyphen", R"("soft\u{ad}hyphen")"},  // format character
        {"nb\xC2\xA0space", R"("nb\u{a0}space")"},        // space other than " "
        {"a b", R"("a b")"},
        {"bad\xFF\xFEz", R"("bad\xFF\xFEz")"},                 // invalid UTF-8, byte by byte
        {"cut\xE2\x82", R"("cut\xE2\x82")"},                   // truncated sequence
        {"\xF0\x9F\x93\xB7.jpg", "\"\xF0\x9F\x93\xB7.jpg\""},  // emoji are printable
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_path(c.path), c.shown) << c.shown;
}
