#include "imaging/formats/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mosaiko {

long long ByteSource::read_at(std::uint64_t offset, void* to, std::size_t count) const {
    if (descriptor < 0) {
        if (offset >= memory.size()) return 0;
        const std::size_t available = std::min<std::uint64_t>(count, memory.size() - offset);
        std::memcpy(to, memory.data() + offset, available);
        return static_cast<long long>(available);
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, static_cast<char*>(to) + done, count - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

}  // namespace mosaiko
