#pragma once

// Whether two statuses are of one file: the same device and inode, whatever names reach it.

#include <sys/stat.h>

namespace mosaiko {

inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace mosaiko
