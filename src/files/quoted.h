#pragma once

// How a path appears in every message: quoted and escaped, so that any byte string, however
// strange, prints as one unambiguous line.

#include <string>
#include <string_view>

namespace mosaiko {

// The quoted form in which paths are printed: in double quotes, with a backslash before each
// double quote, single quote and backslash; tab, carriage return, line feed and NUL as \t \r \n
// \0; unprintable characters and combining marks as \u{hex}; bytes that are not valid UTF-8 as
// \xHH.
std::string quoted_path(std::string_view path);

}  // namespace mosaiko
