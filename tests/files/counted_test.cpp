// A count with its noun: the one plural rule of every message and page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "files/counted.h"

namespace mosaiko {
namespace {

TEST(Counted, TheNounTakesTheFormItsCountAsksFor) {
    struct Case {
        std::uint64_t count;
        const char* noun;
        std::string expected;
    };
    const Case cases[] = {
        {0, "picture", "0 pictures"},
        {1, "picture", "1 picture"},
        {2, "picture", "2 pictures"},
        {3000, "picture", "3000 pictures"},
        {1, "entry", "1 entry"},
        {14, "entry", "14 entries"},
        {2, "day", "2 days"},  // a vowel before the "y"
        {1, "failure", "1 failure"},
        {5, "failure", "5 failures"},
        {2, "non-picture file", "2 non-picture files"},
        {2, "process", "2 processes"},
        {2, "batch", "2 batches"},
        {18446744073709551615u, "file", "18446744073709551615 files"},
    };
    for (const Case& c : cases) EXPECT_EQ(counted(c.count, c.noun), c.expected) << c.count << " " << c.noun;
}

}  // namespace
}  // namespace mosaiko
