/*
 * Hands each resample call unchanged to resample_plain, which does the work.
 */
#include "imaging/resample.h"

namespace mosaiko {

void resample(const Image& in, std::uint32_t width, std::uint32_t height, Image& out) {
    resample_plain(in, width, height, out);
}

}  // namespace mosaiko
