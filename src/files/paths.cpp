/*
 * Works on paths in two ways. Joining, stems and the UTF-8 check look only at the text given,
 * while way_below and program_folder ask the file system and come back empty-handed when it cannot
 * answer. No function keeps state between calls, so their order does not matter.
 */
#include "files/paths.h"

#include <unistd.h>

#include <filesystem>
#include <utf8proc.h>

namespace mosaiko {

std::string join_path(std::string_view base, std::string_view component) {
    if (!component.empty() && component.front() == '/') return std::string(component);
    std::string joined(base);
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += component;
    return joined;
}

std::string_view stem_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t at = 0;
    const auto length = static_cast<utf8proc_ssize_t>(text.size());
    while (at < length) {
        utf8proc_int32_t code_point;
        const utf8proc_ssize_t used = utf8proc_iterate(bytes + at, length - at, &code_point);
        // A negative result marks an invalid sequence; otherwise it is the number of bytes
        // consumed, which moves the loop on.
        if (used < 0) return false;
        at += used;
    }
    return true;
}

std::optional<std::string> way_below(const std::string& folder, const std::string& inner) {
    std::error_code error;
    const std::filesystem::path outer_path = std::filesystem::canonical(folder, error);
    if (error) return std::nullopt;
    const std::filesystem::path inner_path = std::filesystem::canonical(inner, error);
    if (error) return std::nullopt;
    if (inner_path == outer_path) return std::string();
    const std::filesystem::path below = inner_path.lexically_relative(outer_path);
    // Compares the whole first component, so an inner folder named "..x" still counts as below,
    // while "/a/c" seen from "/a/b" gives "../c" and is refused.
    if (below.empty() || *below.begin() == "..") return std::nullopt;
    return below.string();
}

std::string program_folder() {
    std::string program(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
    // readlink cuts a long path without saying so, so a completely filled buffer is treated as no
    // answer.
    if (length <= 0 || static_cast<std::size_t>(length) >= program.size()) return "";
    program.resize(static_cast<std::size_t>(length));
    // The kernel names the file from the root; anything else is no answer, never a folder to take
    // relative to the working folder.
    if (program.front() != '/') return "";
    const auto slash = program.find_last_of('/');
    // A program directly in the root needs "/" here, since an empty string means no answer.
    return slash == 0 ? "/" : program.substr(0, slash);
}

}  // namespace mosaiko
