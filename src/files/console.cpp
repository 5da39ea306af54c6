#include "files/console.h"
#include "files/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>

namespace mosaiko {

namespace {

std::string the_program_name = "mosaiko";

std::mutex console_lock;
// The bottom line and how to take it away; guarded by console_lock.
std::string bottom_line;
std::string erase_bottom_line;

// The caller holds console_lock.
MaybeFailure write_all(int fd, std::string_view text) {
    return write_fully(fd, text,
                       fd == STDOUT_FILENO ? "cannot write to standard output" : "cannot write to standard error", "");
}

MaybeFailure write_whole_line(int fd, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    std::lock_guard guard(console_lock);
    if (!bottom_line.empty()) (void)write_all(STDERR_FILENO, erase_bottom_line);
    MaybeFailure failure = write_all(fd, line);
    if (!bottom_line.empty()) (void)write_all(STDERR_FILENO, bottom_line);
    return failure;
}

}  // namespace

void keep_standard_streams_open() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free number, which is this one: the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

MaybeFailure print_line(std::string_view text) {
    // Standard output closed on purpose is not a failure: the line is dropped.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF) return std::nullopt;
    return write_whole_line(STDOUT_FILENO, text);
}

void set_program_name(std::string_view name) { the_program_name = name; }
const std::string& program_name() { return the_program_name; }

void print_diagnostic(std::string_view text) { (void)write_whole_line(STDERR_FILENO, text); }

void set_bottom_line(std::string_view erase, std::string_view line) {
    std::lock_guard guard(console_lock);
    std::string update(erase);
    update += line;
    (void)write_all(STDERR_FILENO, update);
    bottom_line = line;
    erase_bottom_line = erase;
}

}  // namespace mosaiko
