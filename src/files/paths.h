#pragma once

// Paths and file names as texts: joining, stems, the UTF-8 check every name passes before it
// reaches the page, and the running program's own folder.

#include <optional>
#include <string>
#include <string_view>

namespace mosaiko {

// Joins path components the usual way: a "/" goes between base and component unless the base
// already ends with one, and a component that is itself absolute replaces the base.
std::string join_path(std::string_view base, std::string_view component);

// The stem of a file name: everything before its last ".", or the whole name when it has no "."
// or its last "." is its first character.
std::string_view stem_of(std::string_view file_name);

bool is_valid_utf8(std::string_view text);

// The way from `folder` down to `inner` ("prev/x"; "" when they are one folder), both resolved
// first, as links and "." or ".." would hide where they lie; nothing when `inner` does not lie in
// `folder`, or either cannot be resolved.
std::optional<std::string> way_below(const std::string& folder, const std::string& inner);

// The folder the running program's file lies in ("/usr/bin"), from /proc/self/exe and nothing
// else (not argv[0], not the working folder), always from the root; empty when the system cannot
// say (no /proc). What a program ships beside itself is found from there, or not at all.
std::string program_folder();

}  // namespace mosaiko
