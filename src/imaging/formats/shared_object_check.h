#pragma once

// A shared object checked before it is loaded. The dynamic loader maps the parts of the file that
// its program headers name; a file cut short (an interrupted copy or upgrade, a full disk) still
// maps, and the first touch of a page past its end raises SIGBUS, which ends the program before
// any error can be returned. What the loader itself refuses cleanly (a missing file, another
// machine's object, an unknown symbol) is left to it, with its own words.

#include <string>

namespace mosaiko {

// Why the file at `path` cannot be loaded without that risk ("the file is cut short", "the file
// is not a shared library"), or empty when its ELF header, its program headers and every loadable
// segment lie within it, or when it cannot be opened at all (the loader then says why).
std::string shared_object_damage(const std::string& path);

}  // namespace mosaiko
