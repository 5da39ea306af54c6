// A libFuzzer target: MOSAIKO_FUZZ_TARGET names the row of fuzz_entries.h it drives.
#include <cstdlib>
#include <cstdio>

#include "fuzz_entries.h"

namespace {

const mosaiko::fuzz::Target& this_target() {
    static const mosaiko::fuzz::Target* const target = [] {
        const mosaiko::fuzz::Target* found = mosaiko::fuzz::find_target(MOSAIKO_FUZZ_TARGET);
        if (found == nullptr) {
            std::fprintf(stderr, "no fuzz entry named %s\n", MOSAIKO_FUZZ_TARGET);
            std::abort();
        }
        return found;
    }();
    return *target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    this_target().run({data, size});
    return 0;
}
