#pragma once

// Content hashes of sources, by which an update run knows a picture it has already made.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct XXH3_state_s;  // xxHash's streaming state

namespace mosaiko {

// A 128-bit hash of a file's content (XXH3-128): what an update run compares to know that a
// source is the one its thumbnail and copy were made from.
struct ContentHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const ContentHash&) const = default;
};

ContentHash hash_bytes(const void* bytes, std::size_t size);

// The same hash made piece by piece, over bytes as they go by: a film is hashed while it is
// copied, chunk by chunk, since it is never held whole.
class ContentHasher {
public:
    ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;
    ~ContentHasher();
    void add(const void* bytes, std::size_t size);  // the next bytes of the content
    ContentHash result() const;                     // of every byte added so far

private:
    ::XXH3_state_s* state_;
};

// Hashes the file open as `fd`, read at offsets from its start to its end (its own offset is left
// as it was); nothing when it cannot be read.
std::optional<ContentHash> hash_descriptor(int fd);

// Hashes the regular file at `path`, read from its start to its end; nothing when it is not one
// or cannot be read (an update run then makes the entry again, and its step says why).
std::optional<ContentHash> hash_file(const std::string& path);

}  // namespace mosaiko
