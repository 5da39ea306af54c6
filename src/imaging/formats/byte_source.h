#pragma once

// Where a film's bytes come from, read a piece at a time at any offset: the descriptor of the
// entry the step opened, or bytes already in memory (the fuzz entry, the tests). Films can be
// gigabytes, so their decoder never has the file whole; one small reader over both keeps a single
// decoder for both inputs, at the price of a branch per read.

#include <cstddef>
#include <cstdint>

#include "imaging/formats/formats.h"

namespace mosaiko {

struct ByteSource {
    int descriptor = -1;     // read with pread, so that the descriptor's own offset stays where it was
    FileBytes memory;        // read when there is no descriptor
    std::uint64_t size = 0;  // the bytes there are, as the file's status said when it was opened

    static ByteSource of_descriptor(int fd, std::uint64_t size) { return {fd, {}, size}; }
    static ByteSource of_memory(FileBytes bytes) { return {-1, bytes, bytes.size()}; }

    // Reads up to `count` bytes at `offset` into `to`; fewer only where the source ends first (a
    // file that shrank after it was opened ends where it now ends). Answers the number read, or -1
    // with errno set.
    long long read_at(std::uint64_t offset, void* to, std::size_t count) const;
};

}  // namespace mosaiko
