#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "imaging/image.h"

namespace mosaiko {
namespace {

// A worker keeps its buffer from picture to picture: an allocation that fails for one huge
// picture must leave it empty and usable, not claiming the capacity of the block it let go.
TEST(SampleBuffer, AFailedGrowthLeavesItEmptyAndUsable) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the program where a failed new would throw";
#endif
    SampleBuffer buffer;
    buffer.resize_uninitialised(1000);
    EXPECT_THROW(buffer.resize_uninitialised(std::size_t(1) << 39), std::bad_alloc);  // 512 GiB
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(buffer.size(), 0u);
    buffer.resize_uninitialised(1000);
    ASSERT_NE(buffer.data(), nullptr);
    std::memset(buffer.data(), 7, 1000);
    EXPECT_EQ(buffer.data()[999], 7);
}

}  // namespace
}  // namespace mosaiko
