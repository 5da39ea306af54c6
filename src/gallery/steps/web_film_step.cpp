/*
 * Decides whether a listed film gets a web version, writes it from the source's open descriptor
 * and reports what went wrong. Control passes from the probe to the placing of the target path,
 * then to the replacing write and last to a check that the source has not changed. A failure in
 * the first three becomes a note in the job's report and counts as success; a changed source is
 * returned as a failure.
 */
#include "gallery/steps/web_film_step.h"

#include <string>

#include "files/replace_file.h"
#include "files/site_folders.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

// "entry "…/a.mov": cannot make its web version "…/view/a.mp4": …; …", a note of the entry.
ReportEntry cannot_make(const ListedEntry& listed, const Failure& failure) {
    return entry_note(listed.entry.path, failure.text() + "; its page offers the film for download only");
}

}  // namespace

MaybeFailure make_web_film_of(const ListedEntry& listed, const StepInputs& in, const ReadableFile& source, bool& made) {
    made = false;
    if (!in.renditions.makes(Rendition::web_film) || !is_film_name(listed.entry.file_name)) return std::nullopt;
    const int fd = source.descriptor.get();
    const auto size = static_cast<std::uint64_t>(source.status.st_size);
    try {
        // The probe signals trouble by throwing ImagingError, which ends here as a note, so an
        // unreadable film does not fail the step.
        if (!film_needs_web_version(fd, size, listed.entry.file_name)) return std::nullopt;
    } catch (const ImagingError& error) {
        in.report.tell(cannot_make(listed, Failure{"cannot read it for its web version", "", error.what()}));
        return std::nullopt;
    }
    const std::string path = rendition_path_of(in, Rendition::web_film, listed);
    MaybeFailure unreachable;
    const std::optional<SitePlace> at = in.site.place(path, true, unreachable);
    if (!at) {
        in.report.tell(
            cannot_make(listed, Failure{"cannot make its web version", in.site.shown(path), unreachable->text()}));
        return std::nullopt;
    }
    // The replacing write takes a failure as a return value, so an ImagingError is turned into one
    // here.
    const auto transcode = [&](int out_fd) -> MaybeFailure {
        try {
            write_web_film(fd, size, listed.entry.file_name, in.renditions.display_size, out_fd);
        } catch (const ImagingError& error) {
            return Failure{"cannot make its web version", at->shown, error.what()};
        }
        return std::nullopt;
    };
    if (const MaybeFailure failed = replace_file_by(*at, in.source_files, transcode)) {
        in.report.tell(cannot_make(listed, *failed));
        return std::nullopt;
    }
    // Read once more, after the copy's check: bytes read while the film was written would make a
    // web version of neither version.
    if (!unchanged_since_opened(source))
        return Failure{"cannot use the entry", "",
                       "it changed while it was read; run the job again once it is complete"};
    // Set last, after the write and the check, so that every earlier return leaves it false.
    made = true;
    return std::nullopt;
}

}  // namespace mosaiko
