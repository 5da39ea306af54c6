/*
 * Splits an album's text into title, cover name and Markdown body, and reads such a file from disk
 * under a size limit. The parser keeps one offset into a cleaned copy of the text: each optional
 * part is tried at that offset, which goes back when the line turns out to be something else, so
 * an unclaimed line ends up in the body. The reading function checks size and encoding before it
 * parses, and answers an empty result for a file it turns down.
 */
#include "gallery/albums/album_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "files/paths.h"
#include "files/quoted.h"
#include "files/readable_file.h"
#include "gallery/albums/album_markdown.h"

namespace mosaiko {

namespace {

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    // For "  a b " the first kept index is 2 and the last is 4, so the length is 4 + 1 - 2 = 3.
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// Reads one line of `text` from `at`, without its line end ("\n" or "\r\n"), and moves `at` past it.
std::string_view next_line(std::string_view text, std::size_t& at) {
    // Without a further "\n", find answers npos and min makes the line end at the text's end.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end < text.size() ? end + 1 : end;
    return line;
}

// The title of a line "# TITLE" (a closing run of "#" after a space dropped, as Markdown's
// headings take it), or nothing for any other line.
std::optional<std::string> title_of(std::string_view line) {
    // "#Title" and "## Title" are no titles here and stay in the body for Markdown to render.
    if (line != "#" && !line.starts_with("# ") && !line.starts_with("#\t")) return std::nullopt;
    std::string_view title = trimmed(line.substr(1));
    const std::size_t hashes = title.find_last_not_of('#');
    if (hashes == std::string_view::npos) return std::string();
    // "Trip ##" becomes "Trip", while "C#" keeps its "#" because no space or tab stands before it.
    if (hashes + 1 < title.size() && (title[hashes] == ' ' || title[hashes] == '\t'))
        title = trimmed(title.substr(0, hashes));
    return std::string(title);
}

// The NAME of a line "cover: NAME" ("Cover:" too), or nothing for any other line.
std::optional<std::string> cover_of(std::string_view line) {
    constexpr std::string_view key = "cover:";
    if (line.size() < key.size()) return std::nullopt;
    // Only the line's side is lowered, so the key must stay lowercase; the cast is needed because
    // tolower is undefined for negative values.
    for (std::size_t i = 0; i < key.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != key[i]) return std::nullopt;
    return std::string(trimmed(line.substr(key.size())));
}

// Control characters may not stand in an HTML page and no reference stands for them: they show
// as U+FFFD, as a browser would show them.
std::string without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The bytes of multi-byte UTF-8 characters are 0x80 or above, so they pass through
        // unchanged.
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F)
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

}  // namespace

AlbumText album_text_of(std::string_view whole) {
    // A byte-order mark must go first, or the "#" of a title would not stand at the line's start.
    const std::string clean = without_controls(whole.starts_with("\xEF\xBB\xBF") ? whole.substr(3) : whole);
    const std::string_view text = clean;
    AlbumText words;
    std::size_t at = 0;
    const auto skip_blank_lines = [&] {
        // `next` looks one line ahead and `at` follows only over a blank one, so `at` stops at the
        // start of the first line with words, or at the text's end.
        for (std::size_t next = at; next < text.size() && is_blank(next_line(text, next));) at = next;
    };
    skip_blank_lines();
    std::size_t line_start = at;
    if (const std::optional<std::string> title = title_of(next_line(text, at))) {
        words.title = *title;
        skip_blank_lines();
        line_start = at;
    } else {
        at = line_start;
    }
    if (const std::optional<std::string> cover = cover_of(next_line(text, at)))
        words.cover = *cover;
    else
        at = line_start;
    AlbumMarkdown markdown = render_album_markdown(text.substr(at));
    words.html = std::move(markdown.html);
    words.summary = std::move(markdown.summary);
    return words;
}

AlbumText read_album_text(const std::string& path, JobReport& report, bool& failed) {
    ReadableFile file;
    MaybeFailure failure = open_regular_file(path, file);
    std::string text;
    if (!failure && std::uint64_t(file.status.st_size) > max_album_text_bytes) {
        report.tell(note("leaving out " + quoted_path(path) + ": it is larger than 1 MiB, which no album's text is"));
        return {};
    }
    if (!failure) {
        // One byte more than allowed, so that a file that grew after its size was taken shows up
        // as too large below instead of being cut silently.
        text.resize(max_album_text_bytes + 1);
        const long long got = read_up_to(file.descriptor.get(), text.data(), text.size());
        if (got < 0)
            failure = system_failure("cannot read the file", "", errno);
        else
            text.resize(std::size_t(got));
    }
    if (failure) {
        failure->path = path;
        if (failure->operation.empty()) failure->operation = "cannot read the album's words from";
        report.tell(job_failure(failure->text() + "; the album goes by its folder's name"));
        failed = true;
        return {};
    }
    if (!is_valid_utf8(text) || text.size() > max_album_text_bytes) {
        report.tell(
            note("leaving out " + quoted_path(path) + ": it is not UTF-8 text of at most 1 MiB; save it as UTF-8"));
        return {};
    }
    AlbumText words = album_text_of(text);
    words.path = path;
    return words;
}

}  // namespace mosaiko
