/*
 * Makes the same unseeded XXH3-128 hash in two ways, in one call over bytes in memory or chunk by
 * chunk over a file, so a file and its bytes held in memory hash alike.
 */
#include "gallery/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "files/readable_file.h"

namespace mosaiko {

namespace {

ContentHash from_xxh(XXH128_hash_t hash) { return {hash.low64, hash.high64}; }

struct StateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

ContentHash hash_bytes(const void* bytes, std::size_t size) { return from_xxh(XXH3_128bits(bytes, size)); }

std::optional<ContentHash> hash_file(const std::string& path) {
    // Never a FIFO or a device put in a file's place: those are not opened at all.
    ReadableFile file;
    if (open_regular_file(path, file)) return std::nullopt;
    std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
    if (!state) throw std::bad_alloc();
    XXH3_128bits_reset(state.get());
    std::vector<unsigned char> chunk(1 << 20);
    // Where the chunks are cut does not change the hash, so a read may return less than the full 1
    // MiB; only a read of 0 bytes ends the file.
    for (;;) {
        const long long got = read_up_to(file.descriptor.get(), chunk.data(), chunk.size());
        // A hash of the part read so far would pass for that of a shorter file, so it is dropped.
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        XXH3_128bits_update(state.get(), chunk.data(), static_cast<std::size_t>(got));
    }
    return from_xxh(XXH3_128bits_digest(state.get()));
}

}  // namespace mosaiko
