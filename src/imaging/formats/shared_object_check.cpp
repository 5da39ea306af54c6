#include "imaging/formats/shared_object_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/readable_file.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

constexpr const char* cut_short = "the file is cut short";

// Whether `count` bytes at `offset` lie within a file of `size` bytes, without overflow.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    return offset <= size && count <= size - offset;
}

// Reads `count` bytes at `offset`: empty, or why they could not be read. Fewer bytes than
// the size promised means the file shrank since.
std::string read_whole(int fd, void* to, std::size_t count, std::uint64_t offset) {
    const long long got = read_up_to_at(fd, to, count, offset);
    if (got < 0) return std::string("cannot read the file: ") + std::strerror(errno);
    return got == static_cast<long long>(count) ? "" : cut_short;
}

}  // namespace

std::string shared_object_damage(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return "";
    const auto size = static_cast<std::uint64_t>(status.st_size);
    Elf64_Ehdr header{};
    if (size < sizeof header) return cut_short;
    if (std::string failed = read_whole(file.get(), &header, sizeof header, 0); !failed.empty()) return failed;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "the file is not a shared library";
    // Another class or machine is refused by the loader before it maps anything.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) return "";
    if (!within(header.e_phoff, std::uint64_t(header.e_phnum) * sizeof(Elf64_Phdr), size)) return cut_short;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (std::string failed =
            read_whole(file.get(), segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff);
        !failed.empty())
        return failed;
    for (const Elf64_Phdr& segment : segments)
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz, size)) return cut_short;
    return "";
}

}  // namespace mosaiko
