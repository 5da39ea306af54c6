/*
 * Answers positioned reads from memory when the descriptor is negative, else through the
 * descriptor, changing nothing in the source.
 */
#include "imaging/formats/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/readable_file.h"

namespace mosaiko {

long long ByteSource::read_at(std::uint64_t offset, void* to, std::size_t count) const {
    if (descriptor < 0) {
        if (offset >= memory.size()) return 0;
        // The check above keeps the subtraction from wrapping; 100 bytes read at offset 90 leave
        // 10.
        const std::size_t available = std::min<std::uint64_t>(count, memory.size() - offset);
        std::memcpy(to, memory.data() + offset, available);
        return static_cast<long long>(available);
    }
    return read_up_to_at(descriptor, to, count, offset);
}

}  // namespace mosaiko
