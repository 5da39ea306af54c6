/*
 * Puts a path in double quotes so that it stays on one line and shows what a terminal would hide.
 * The path is decoded one code point at a time: readable characters are copied as they are, the
 * others become escapes, and so do bytes that are not UTF-8.
 */
#include "files/quoted.h"

#include <utf8proc.h>

#include <cstdio>

namespace mosaiko {

namespace {

bool is_printable(utf8proc_int32_t code_point) {
    // The plain space belongs to category ZS, refused below, so it has to be let through first.
    if (code_point == ' ') return true;
    switch (utf8proc_category(code_point)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS: return false;
    default: return true;
    }
}

// Marks that attach to the character before them (Grapheme_Extend): shown on their own they
// would merge with the quote or the escape before them.
bool is_combining(utf8proc_int32_t code_point) {
    // utf8proc puts the skin tone modifiers in the EXTEND class too, yet they are visible on their
    // own.
    const bool emoji_modifier = code_point >= 0x1F3FB && code_point <= 0x1F3FF;
    return !emoji_modifier && utf8proc_get_property(code_point)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

void append_hex_escape(std::string& out, const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

std::string quoted_path(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 2);
    out += '"';
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(path.data());
    const auto length = static_cast<utf8proc_ssize_t>(path.size());
    utf8proc_ssize_t at = 0;
    while (at < length) {
        utf8proc_int32_t c;
        const utf8proc_ssize_t used = utf8proc_iterate(bytes + at, length - at, &c);
        if (used < 0) {
            // Only one byte is consumed, so decoding resumes at the next: a stray FF becomes \xFF
            // and the text after it stays readable.
            append_hex_escape(out, "\\x%02X", bytes[at]);
            ++at;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        // Escaped so that a real backslash in a name cannot be mistaken for the start of an
        // escape.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
            if (!is_printable(c) || is_combining(c))
                append_hex_escape(out, "\\u{%x}", static_cast<unsigned>(c));
            else
                out.append(path.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(used)));
        }
        at += used;
    }
    out += '"';
    return out;
}

}  // namespace mosaiko
