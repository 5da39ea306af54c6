/*
 * Prepares copies that don't tell where an entry was taken. A picture is cleaned in a second
 * buffer, while a film gets a callback that patches its chunks as they pass, so it need not be
 * held in memory. When either cleaning fails, the caller gets a failure instead of bytes to
 * publish. Formats that cannot be cleaned get a note instead.
 */
#include "gallery/steps/located_copy.h"

#include <algorithm>
#include <memory>

#include "files/quoted.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

Failure cannot_clean(std::string reason) {
    return Failure{"cannot remove its location for the copy", "",
                   std::move(reason) + "; it is left out of the site rather than published with it"};
}

}  // namespace

MaybeFailure picture_without_location(const ListedEntry& listed, std::span<const std::uint8_t> read,
                                      std::vector<std::uint8_t>& cleaned) {
    cleaned.assign(read.begin(), read.end());
    if (std::optional<std::string> failed = remove_picture_location(cleaned, listed.entry.file_name))
        return cannot_clean(std::move(*failed));
    return std::nullopt;
}

MaybeFailure film_without_location(const ListedEntry& listed, const ReadableFile& source, ChunkEdit& edit) {
    // Shared with the callback below, which still needs the list after this function returns.
    auto edits = std::make_shared<std::vector<ByteEdit>>();
    // Runs before the callback is set, so a failure leaves `edit` as the caller passed it.
    if (std::optional<std::string> failed = film_location_edits(
            source.descriptor.get(), static_cast<std::uint64_t>(source.status.st_size), listed.entry.file_name, *edits))
        return cannot_clean(std::move(*failed));
    // Each edit's part that falls in the chunk.
    edit = [edits](std::uint64_t offset, std::span<char> chunk) {
        // An edit may straddle two chunks: 8 bytes at offset 100 with a chunk covering 96 to 104
        // put their first 4 at chunk position 4, and the chunk starting at 104 takes the other 4
        // at position 0.
        for (const ByteEdit& made : *edits) {
            const std::uint64_t from = std::max(offset, made.offset);
            const std::uint64_t to = std::min(offset + chunk.size(), made.offset + made.bytes.size());
            if (from < to)
                std::copy(made.bytes.begin() + (from - made.offset), made.bytes.begin() + (to - made.offset),
                          chunk.begin() + (from - offset));
        }
    };
    return std::nullopt;
}

void note_copy_withheld(const ListedEntry& listed, const StepInputs& inputs) {
    if (inputs.renditions.originals == SiteRenditions::Originals::whole) return;
    if (location_cleaning_of(listed.entry.file_name) != LocationCleaning::impossible) return;
    const bool film = is_film_name(listed.entry.file_name);
    // Under this setting a picture gets no note, only a film does.
    if (inputs.renditions.originals == SiteRenditions::Originals::films_without_location && !film) return;
    inputs.report.tell(
        entry_note(listed.entry.path, std::string("published as its ") + (film ? "poster" : "display image") +
                                          " only, without a copy: Mosaiko cannot remove the location from ." +
                                          extension_of_name(listed.entry.file_name) + " files"));
}

}  // namespace mosaiko
