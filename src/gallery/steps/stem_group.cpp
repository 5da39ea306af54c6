/*
 * Runs the steps of entries that share a stem, and so one thumbnail file, one after another, and
 * merges their results into a single outcome. Each step empties and rewrites that file, so the
 * last thumbnail written whole is kept in memory and put back when a later member fails after
 * spoiling it. The facts start from the member whose thumbnail stands, and gaps are then filled
 * from other members whose steps succeeded.
 */
#include "gallery/steps/stem_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>

#include "files/output_file.h"
#include "files/quoted.h"
#include "files/unique_fd.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

MaybeFailure write_back(const WrittenThumbnail& thumbnail, const StepInputs& inputs) {
    const std::string operation = "cannot write back the thumbnail";
    const std::string shown = inputs.site.shown(thumbnail.path);
    const std::string_view bytes(reinterpret_cast<const char*>(thumbnail.bytes.data()), thumbnail.bytes.size());
    MaybeFailure unreachable;
    const std::optional<SitePlace> at = inputs.site.place(thumbnail.path, false, unreachable);
    if (!at) return Failure{operation, shown, unreachable->text()};
    OutputFile opened = open_output_file(*at, &inputs.source_files);
    if (!opened.descriptor.is_open()) return Failure{operation, shown, opened.failure->reason};
    UniqueFd file = std::move(opened.descriptor);
    if (MaybeFailure failed = write_fully(file.get(), bytes, operation, shown)) return failed;
    // Closed by hand because an error may surface only at close, which the descriptor's destructor
    // could not report; release() first keeps it from being closed twice.
    if (::close(file.release()) != 0) return system_failure(operation, shown, errno);
    return std::nullopt;
}

// Whether the file at the thumbnail's path still holds what was written there. A failed step
// that never opened the file (it could not be created, say) left it alone.
bool still_whole(const WrittenThumbnail& thumbnail, const StepInputs& inputs) {
    // Judged by size alone: a step that failed after opening the file had already emptied it.
    const std::optional<struct stat> now = inputs.site.status(thumbnail.path);
    return now && S_ISREG(now->st_mode) && std::uint64_t(now->st_size) == thumbnail.bytes.size();
}

}  // namespace

// `opened`, when given, runs parallel to `members`, and each step moves its file out, so it serves
// one call.
GroupOutcome process_stem_group(const std::vector<ListedEntry*>& members, const StepInputs& inputs,
                                std::vector<OpenedSource>* opened) {
    GroupOutcome outcome;
    outcome.made.assign(members.size(), false);
    outcome.decoded.assign(members.size(), ContentHash{});
    std::vector<PictureFacts> facts(members.size());
    WrittenThumbnail kept;
    // Films first: the last thumbnail written whole is a picture's whenever one was.
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so members keep their order within each half: a.jpg, a.mov, a.png run as 1, 0, 2.
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return is_film_name(members[i]->entry.file_name); });
    for (const std::size_t i : order) {
        WrittenThumbnail written;
        const StepFailure failed = process_entry(*members[i], inputs, &written, &outcome.decoded[i], &facts[i],
                                                 opened != nullptr ? &(*opened)[i] : nullptr);
        outcome.made[i] = !failed;
        if (failed) {
            ++outcome.failed;
            outcome.diagnostics.push_back(*failed);
        }
        // The path is set once the thumbnail is written, even if the step fails later, so
        // `thumbnail_of` can name a member whose `made` is false.
        if (!written.path.empty()) {
            kept = std::move(written);
            outcome.thumbnail_of = i;
        } else if (!kept.path.empty() && !still_whole(kept, inputs)) {
            // A failure here is reported beside the member's own diagnostic and does not add to
            // `failed`.
            if (const MaybeFailure failed = write_back(kept, inputs))
                outcome.diagnostics.push_back(job_failure(failed->operation + " " +
                                                          quoted_path(inputs.site.shown(kept.path)) +
                                                          " of an entry with the same stem: " + failed->reason));
        }
    }
    outcome.thumbnail = outcome.thumbnail_of.has_value();
    // Still blank when that member's step failed after its thumbnail, since a step fills its facts
    // only near its end.
    if (outcome.thumbnail_of) outcome.facts = facts[*outcome.thumbnail_of];
    for (std::size_t i = 0; i < members.size() && !outcome.facts.taken_ms; ++i)
        if (outcome.made[i]) {
            // Date and offset come from the same member, the first in the caller's order with a
            // date.
            outcome.facts.taken_ms = facts[i].taken_ms;
            outcome.facts.taken_offset_minutes = facts[i].taken_offset_minutes;
        }
    // A RAW file's words may live in the JPEG beside it, or the other way round.
    for (std::size_t i = 0; i < members.size() && outcome.facts.title.empty() && outcome.facts.description.empty(); ++i)
        if (outcome.made[i]) {
            // Taken as a pair, so one member's title never stands over another's description.
            outcome.facts.title = facts[i].title;
            outcome.facts.description = facts[i].description;
        }
    // The group's web version is its film's, shown beside a Live Photo's still as its clip.
    for (std::size_t i = 0; i < members.size(); ++i)
        if (outcome.made[i] && facts[i].web_film) outcome.facts.web_film = true;
    return outcome;
}

}  // namespace mosaiko
