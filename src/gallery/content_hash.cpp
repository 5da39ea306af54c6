#include "gallery/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "files/quoted.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

ContentHash from_xxh(XXH128_hash_t hash) { return {hash.low64, hash.high64}; }

struct StateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

ContentHash hash_bytes(const void* bytes, std::size_t size) { return from_xxh(XXH3_128bits(bytes, size)); }

ContentHash hash_file(const std::string& path) {
    // O_NONBLOCK: a FIFO put in a file's place must not hold the job.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.is_open()) throw std::system_error(errno, std::generic_category(), "cannot open " + quoted_path(path));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read the status of " + quoted_path(path));
    if (!S_ISREG(status.st_mode)) throw std::runtime_error("cannot hash " + quoted_path(path) + ": it is not a regular file");
    std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
    if (!state) throw std::bad_alloc();
    XXH3_128bits_reset(state.get());
    std::vector<unsigned char> chunk(1 << 20);
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot read " + quoted_path(path));
        }
        if (got == 0) break;
        XXH3_128bits_update(state.get(), chunk.data(), static_cast<std::size_t>(got));
    }
    return from_xxh(XXH3_128bits_digest(state.get()));
}

}  // namespace mosaiko
