#pragma once

// Colour profiles the tests make with Little CMS, for pictures that carry them.

#include <cstdint>
#include <vector>

namespace mosaiko::test {

// A CMYK output profile whose table turns ink (0 none, 1 full) into Lab through the plain formula
// (red = (1 - cyan)(1 - black), …) with cyan and magenta swapped, so that a picture converted
// through it comes out visibly other than one converted plainly: an ICC profile's bytes.
std::vector<std::uint8_t> swapped_ink_cmyk_profile();

}  // namespace mosaiko::test
