#pragma once

// Content hashes of sources, by which an update run knows a picture it has already made.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mosaiko {

// A 128-bit hash of a file's content (XXH3-128): what an update run compares to know that a
// source is the one its thumbnail and copy were made from.
struct ContentHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const ContentHash&) const = default;
};

ContentHash hash_bytes(const void* bytes, std::size_t size);

// Hashes the regular file at `path`, read from its start to its end; nothing when it is not one
// or cannot be read (an update run then makes the entry again, and its step says why).
std::optional<ContentHash> hash_file(const std::string& path);

}  // namespace mosaiko
