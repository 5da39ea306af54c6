#pragma once

// A count with its noun, as a person writes it: "1 picture", "3 pictures", "0 files". Every
// message and page that counts something says it through here, so that no line reads "1 files".

#include <cstdint>
#include <string>
#include <string_view>

namespace mosaiko {

// `count` in decimal digits, a space and `noun` (singular) in the form the count takes: the noun
// itself for 1, else its plural, made by the rule of English's regular nouns: a consonant and
// "y" become "ies" ("entry", "entries"), "s", "x", "ch" and "sh" take "es", any other ending "s".
std::string counted(std::uint64_t count, std::string_view noun);

}  // namespace mosaiko
