/*
 * Computes XXH3-128 hashes of memory, of data arriving in pieces, and of files. The file functions
 * feed ContentHasher chunk by chunk, so a file's size does not decide how much memory is used. The
 * same bytes give the same hash by either route.
 */
#include "gallery/record/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <new>
#include <vector>

#include "files/readable_file.h"

namespace mosaiko {

namespace {

ContentHash from_xxh(XXH128_hash_t hash) { return {hash.low64, hash.high64}; }

}  // namespace

ContentHash hash_bytes(const void* bytes, std::size_t size) { return from_xxh(XXH3_128bits(bytes, size)); }

ContentHasher::ContentHasher() : state_(XXH3_createState()) {
    // xxHash answers null when it cannot allocate, and a new state must be reset before the first
    // update.
    if (state_ == nullptr) throw std::bad_alloc();
    XXH3_128bits_reset(state_);
}

ContentHasher::~ContentHasher() { XXH3_freeState(state_); }

void ContentHasher::add(const void* bytes, std::size_t size) { XXH3_128bits_update(state_, bytes, size); }

// Taking the digest leaves the state unchanged, so more bytes may be added afterwards.
ContentHash ContentHasher::result() const { return from_xxh(XXH3_128bits_digest(state_)); }

std::optional<ContentHash> hash_descriptor(int fd) {
    ContentHasher hasher;
    std::vector<unsigned char> chunk(1 << 20);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), offset);
        // An interrupted read moved nothing, so the same offset is tried again.
        if (got < 0 && errno == EINTR) continue;
        // A failure midway drops the partial hash, which would otherwise pass for that of a
        // shorter file.
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        hasher.add(chunk.data(), static_cast<std::size_t>(got));
        // A short read is fine: the offset advances by what came, and only a read of 0 bytes ends
        // the loop.
        offset += got;
    }
    return hasher.result();
}

std::optional<ContentHash> hash_file(const std::string& path) {
    // Never a FIFO or a device put in a file's place: those are not opened at all.
    ReadableFile file;
    // A true value here is a failure, not success.
    if (open_regular_file(path, file)) return std::nullopt;
    return hash_descriptor(file.descriptor.get());
}

}  // namespace mosaiko
