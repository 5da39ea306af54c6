/*
 * Puts a number before its noun and picks singular or plural from the noun's ending; irregular
 * nouns get no special case.
 */
#include "files/counted.h"

namespace mosaiko {

namespace {

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

std::string plural_of(std::string_view noun) {
    // The size test keeps the look at the letter before "y" in range; "day" has a vowel there and
    // becomes "days".
    if (noun.size() >= 2 && noun.ends_with('y') && !is_vowel(noun[noun.size() - 2]))
        return std::string(noun.substr(0, noun.size() - 1)) + "ies";
    if (noun.ends_with('s') || noun.ends_with('x') || noun.ends_with("ch") || noun.ends_with("sh"))
        return std::string(noun) + "es";
    return std::string(noun) + "s";
}

}  // namespace

std::string counted(std::uint64_t count, std::string_view noun) {
    return std::to_string(count) + " " + (count == 1 ? std::string(noun) : plural_of(noun));
}

}  // namespace mosaiko
