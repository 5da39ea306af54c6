#include "gallery/steps/process_entry.h"

// Index of this file, in order (it runs past 300 lines):
// - description_line: "File { fd
// - open_thumbnail: opens the entry's thumbnail for writing, emptied, and says so on standard output
// - step_requests
// - make_thumbnail: makes the entry's thumbnail from the file opened as `source`
// - failure_of_exception: what the exception being handled says as the step's failure
// - copy_entry
// - changed_while_read
// - write_whole_rendition: a display image or small thumbnail, put in place whole beside the thumbnail
// - copy_and_hash: the entry's copy (when the site keeps copies, whole or without its location) and, for a film
// - facts_of: what the page and the record keep of the picture made, which lends its words
// - make_thumbnail_and_copy: the step's stages, one after another
// - rendition_path_of
// - open_source
// - process_entry

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "files/console.h"
#include "files/copy_file.h"
#include "files/file_identity.h"
#include "files/output_file.h"
#include "files/paths.h"
#include "files/quoted.h"
#include "files/readable_file.h"
#include "files/replace_file.h"
#include "files/unique_fd.h"
#include "gallery/steps/web_film_step.h"
#include "gallery/steps/located_copy.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

// "File { fd: 12, path: "/srv/gallery/prev/cat.webp", read: false, write: true }", with the path
// the system reports for the open descriptor.
std::string description_line(int fd) {
    std::string line = "File { fd: " + std::to_string(fd);
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0) {
            target.clear();
            break;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            line += ", path: " + quoted_path(target);
            break;
        }
        target.resize(target.size() * 2);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        const int mode = flags & O_ACCMODE;
        line += mode == O_RDONLY || mode == O_RDWR ? ", read: true" : ", read: false";
        line += mode == O_WRONLY || mode == O_RDWR ? ", write: true" : ", write: false";
    }
    line += " }";
    return line;
}

// Opens the entry's thumbnail for writing, emptied, and says so on standard output.
MaybeFailure open_thumbnail(const ListedEntry& listed, const StepInputs& in, std::string& path, UniqueFd& thumbnail) {
    if (!is_valid_utf8(in.site.destination()))
        return Failure{"cannot name the thumbnail", "", "the destination folder's path is not valid UTF-8"};
    path = rendition_path_of(in, Rendition::thumbnail, listed);
    MaybeFailure unreachable;
    const std::optional<SitePlace> at = in.site.place(path, true, unreachable);
    if (!at) return Failure{"cannot create the thumbnail", in.site.shown(path), unreachable->text()};
    // When the preview folder is the source folder, or a link stands in it, the thumbnail can name
    // a source file, which writing the thumbnail would destroy: the opener refuses it.
    OutputFile opened = open_output_file(*at, &in.source_files);
    if (!opened.descriptor.is_open()) return Failure{"cannot create the thumbnail", at->shown, opened.failure->reason};
    thumbnail = std::move(opened.descriptor);
    if (!in.announce_files) return std::nullopt;
    return print_line(description_line(thumbnail.get()));
}

// The renditions a step makes: the thumbnail first, then the display image and the small
// thumbnail when the inputs ask for them, all from one decoding.
struct StepRequests {
    RenditionRequest requests[3];
    Rendition kinds[3];
    std::size_t count = 0;
    std::span<const RenditionRequest> all() const { return std::span(requests, count); }
    // Where imaging's answer for `kind` is among the renditions made; empty when not asked for.
    std::optional<std::size_t> index_of(Rendition kind) const {
        for (std::size_t i = 0; i < count; ++i)
            if (kinds[i] == kind) return i;
        return std::nullopt;
    }
};

StepRequests step_requests(const StepInputs& in) {
    StepRequests asked;
    for (const Rendition kind : {Rendition::thumbnail, Rendition::display, Rendition::small_thumbnail})
        if (in.renditions.makes(kind)) {
            asked.requests[asked.count] = in.renditions.request(kind);
            asked.kinds[asked.count++] = kind;
        }
    return asked;
}

// Makes the entry's thumbnail from the file opened as `source`; the picture keeps the bytes read.
// Imaging's exceptions pass to the step (failure_of_exception).
void make_thumbnail(const ListedEntry& listed, const ReadableFile& source, const StepInputs& in,
                    std::optional<MadePicture>& made) {
    const StepRequests requests = step_requests(in);
    made.emplace(make_renditions(source.descriptor.get(), static_cast<std::uint64_t>(source.status.st_size),
                                 listed.entry.file_name, requests.all()));
}

// What the exception being handled says as the step's failure: the one place where imaging's
// exceptions (a picture that cannot be decoded, a rendition that cannot be encoded, both thrown by
// make_renditions alone) and any other that ends a step become its diagnostic.
Failure failure_of_exception() {
    try {
        throw;
    } catch (const EncodeError& error) {
        return Failure{"cannot encode the thumbnail", "", error.what()};
    } catch (const ImagingError& error) {
        return Failure{"cannot decode the picture", "", error.what()};
    } catch (const std::bad_alloc&) {
        return Failure{"ran out of memory", "", "the picture is too large for the memory available"};
    } catch (const std::exception& error) {
        return Failure{"failed", "", error.what()};
    }
}

// Copies the entry into the image folder with `copy` (given the copy's path), unless that would
// land on its own thumbnail.
template <typename Copy>
MaybeFailure copy_entry(const ListedEntry& listed, const StepInputs& in, int thumbnail, Copy&& copy) {
    const std::string copy_path = rendition_path_of(in, Rendition::copy, listed);
    MaybeFailure unreachable;
    const std::optional<SitePlace> at = in.site.place(copy_path, true, unreachable);
    if (!at) return Failure{"cannot copy it to", in.site.shown(copy_path), unreachable->text()};
    // With one folder for both, the copy of "x.webp" would land on its own thumbnail "x.webp".
    struct stat thumbnail_file {};
    struct stat at_copy_path {};
    if (::fstat(thumbnail, &thumbnail_file) == 0 &&
        ::fstatat(at->folder.get(), at->name.c_str(), &at_copy_path, 0) == 0 && same_file(thumbnail_file, at_copy_path))
        return Failure{"refused to copy it to", at->shown,
                       "that is its own thumbnail (the image and preview folders are one folder)"};
    return copy(*at);
}

Failure changed_while_read() {
    return Failure{"cannot use the entry", "", "it changed while it was read; run the job again once it is complete"};
}

// A display image or small thumbnail, put in place whole beside the thumbnail.
MaybeFailure write_whole_rendition(const ListedEntry& listed, const StepInputs& in, Rendition kind,
                                   const EncodedPicture& encoded) {
    const std::string_view bytes(reinterpret_cast<const char*>(encoded.bytes.get()), encoded.size);
    const std::string path = rendition_path_of(in, kind, listed);
    MaybeFailure unreachable;
    const std::optional<SitePlace> at = in.site.place(path, true, unreachable);
    if (!at) return Failure{"cannot write", in.site.shown(path), unreachable->text()};
    return replace_file(*at, bytes, in.source_files);
}

// The entry's copy (when the site keeps copies, whole or without its location) and, for a film,
// its content hash, which only reading it whole gives.
MaybeFailure copy_and_hash(const ListedEntry& listed, const StepInputs& in, const ReadableFile& source,
                           const MadePicture& made, int thumbnail, ContentHash* decoded_content) {
    const std::span<const std::uint8_t> read = made.file_bytes();
    std::string_view content(reinterpret_cast<const char*>(read.data()), read.size());
    const SiteRenditions::CopyKind kind = in.renditions.copy_of(listed.entry.file_name);
    const bool without_location = kind == SiteRenditions::CopyKind::without_location;
    if (kind == SiteRenditions::CopyKind::none) {
        note_copy_withheld(listed, in);
        // Nothing is copied: a film's hash, which the copy gave, comes from reading it once more.
        if (made.streamed && decoded_content != nullptr) {
            const std::optional<ContentHash> content_hash = hash_descriptor(source.descriptor.get());
            if (!content_hash) return Failure{"cannot hash the entry", "", "it could not be read again"};
            if (!unchanged_since_opened(source)) return changed_while_read();
            *decoded_content = *content_hash;
        }
        return std::nullopt;
    }
    if (!made.streamed) {
        std::vector<std::uint8_t> cleaned;
        if (without_location) {
            if (MaybeFailure failed = picture_without_location(listed, read, cleaned)) return failed;
            content = std::string_view(reinterpret_cast<const char*>(cleaned.data()), cleaned.size());
        }
        const auto copy_read_bytes = [&](const SitePlace& copy_path) {
            return copy_file(content, source.status, listed.entry.path, copy_path, in.source_files);
        };
        return copy_entry(listed, in, thumbnail, copy_read_bytes);
    }
    // A film was never held whole: it is copied from the descriptor it was decoded through, hashed
    // as it is written, and checked once more, since it is read again after the check above.
    ContentHasher hasher;
    bool hashed = false;
    ChunkEdit edit;
    if (without_location)
        if (MaybeFailure failed = film_without_location(listed, source, edit)) return failed;
    const auto copy_from_descriptor = [&](const SitePlace& copy_path) {
        return copy_file_from_edited(source.descriptor.get(), source.status, listed.entry.path, copy_path,
                                     in.source_files, edit, [&](std::string_view piece) {
                                         hasher.add(piece.data(), piece.size());
                                         hashed = true;
                                     });
    };
    if (MaybeFailure failed = copy_entry(listed, in, thumbnail, copy_from_descriptor)) return failed;
    std::optional<ContentHash> content_hash = hasher.result();
    // No copy was written when the image folder holds the entry itself: hashed on its own.
    if (!hashed && decoded_content != nullptr && source.status.st_size > 0)
        content_hash = hash_descriptor(source.descriptor.get());
    if (!content_hash) return Failure{"cannot hash the entry", "", "it could not be read again"};
    if (!unchanged_since_opened(source)) return changed_while_read();
    if (decoded_content != nullptr) *decoded_content = *content_hash;
    return std::nullopt;
}

// What the page and the record keep of the picture made, which lends its words.
PictureFacts facts_of(MadePicture& made, const StepRequests& requests, bool web_film) {
    PictureFacts facts;
    facts.thumbnail_width = made.renditions.front().width;
    facts.thumbnail_height = made.renditions.front().height;
    facts.taken_ms = made.taken_ms;
    facts.taken_offset_minutes = made.taken_offset_minutes;
    facts.title = std::move(made.title);
    facts.description = std::move(made.description);
    facts.duration_ms = made.duration_ms;
    if (const std::optional<std::size_t> at = requests.index_of(Rendition::display)) {
        facts.display_width = made.renditions[*at].width;
        facts.display_height = made.renditions[*at].height;
    }
    if (const std::optional<std::size_t> at = requests.index_of(Rendition::small_thumbnail)) {
        facts.small_width = made.renditions[*at].width;
        facts.small_height = made.renditions[*at].height;
    }
    facts.web_film = web_film;
    return facts;
}

// The step's stages, one after another: the first failure ends it. The entry is opened once, and
// its thumbnail, content hash and copy all come from the bytes read through that one descriptor:
// a picture's held whole, a film's read again from the descriptor for its copy.
MaybeFailure make_thumbnail_and_copy(const ListedEntry& listed, const StepInputs& in, WrittenThumbnail* written,
                                     ContentHash* decoded_content, PictureFacts* facts, OpenedSource* opened) {
    std::string thumbnail_path;
    UniqueFd thumbnail{-1};
    if (MaybeFailure failed = open_thumbnail(listed, in, thumbnail_path, thumbnail)) return failed;
    OpenedSource opened_here;
    if (opened == nullptr) {
        opened_here = open_source(listed);
        opened = &opened_here;
    }
    if (opened->failure) return Failure{"cannot decode the picture", "", opened->failure->text()};
    const ReadableFile source = std::move(opened->file);
    if (MaybeFailure refused = in.bounds.admits(listed.entry.path, source.status)) return refused;

    std::optional<MadePicture> made;
    make_thumbnail(listed, source, in, made);
    if (after_entry_read_hook != nullptr) after_entry_read_hook(listed.entry.path);
    // Bytes read while the file was being written are a mix of two versions, neither of which the
    // gallery may show as the entry.
    if (!unchanged_since_opened(source)) return changed_while_read();
    const std::span<const std::uint8_t> read = made->file_bytes();
    // Hashed while the bytes are at hand: an update run knows from it what the thumbnail shows.
    if (decoded_content != nullptr && !made->streamed) *decoded_content = hash_bytes(read.data(), read.size());

    const EncodedPicture& encoded = made->renditions.front();
    const std::string_view bytes(reinterpret_cast<const char*>(encoded.bytes.get()), encoded.size);
    if (MaybeFailure failed =
            write_fully(thumbnail.get(), bytes, "cannot write the thumbnail", in.site.shown(thumbnail_path)))
        return failed;
    if (written != nullptr) {
        written->path = thumbnail_path;
        written->bytes.assign(bytes.begin(), bytes.end());
    }
    // Written right after the thumbnail, so that the entry whose thumbnail a stem's group keeps is
    // the one whose display image and small thumbnail it keeps too, even when its copy then fails.
    const StepRequests requests = step_requests(in);
    for (const Rendition kind : {Rendition::display, Rendition::small_thumbnail})
        if (const std::optional<std::size_t> at = requests.index_of(kind))
            if (MaybeFailure failed = write_whole_rendition(listed, in, kind, made->renditions[*at])) return failed;
    if (MaybeFailure failed = copy_and_hash(listed, in, source, *made, thumbnail.get(), decoded_content)) return failed;
    bool web_film = false;
    if (MaybeFailure failed = make_web_film_of(listed, in, source, web_film)) return failed;
    if (facts != nullptr) *facts = facts_of(*made, requests, web_film);
    // Said once the entry is in the gallery: a failure after the decoding is the step's one line.
    if (made->note) in.report.tell(entry_note(listed.entry.path, *made->note));
    in.progress.add(1.0f / static_cast<float>(in.entry_count));
    return std::nullopt;
}

}  // namespace

void (*after_entry_read_hook)(const std::string& path) = nullptr;

std::string rendition_path_of(const StepInputs& inputs, Rendition kind, const ListedEntry& listed) {
    return site_join(inputs.folder, rendition_path(inputs.layout, kind, listed.stem, listed.entry.file_name));
}

OpenedSource open_source(const ListedEntry& listed) {
    OpenedSource opened;
    opened.failure = open_regular_file(listed.entry.path, opened.file);
    return opened;
}

std::uint64_t entry_peak_bytes(const ListedEntry& listed, const OpenedSource& opened, const StepInputs& inputs) {
    if (opened.failure) return 0;  // the step says why it cannot be read
    const ReadableFile& source = opened.file;
    if (inputs.bounds.admits(listed.entry.path, source.status)) return 0;  // nor may it be
    const std::uint64_t size = static_cast<std::uint64_t>(source.status.st_size);
    std::uint64_t peak =
        renditions_peak_bytes(source.descriptor.get(), size, listed.entry.file_name, step_requests(inputs).all());
    // A picture's copy without its location is made in a second copy of its bytes.
    if (inputs.renditions.copy_of(listed.entry.file_name) == SiteRenditions::CopyKind::without_location &&
        !is_film_name(listed.entry.file_name))
        peak += size;
    // A film's web version is made while its poster's renditions are still held.
    if (inputs.renditions.makes(Rendition::web_film) && is_film_name(listed.entry.file_name))
        peak += web_film_peak_bytes(inputs.renditions.display_size);
    return peak;
}

StepFailure process_entry(ListedEntry listed, const StepInputs& inputs, WrittenThumbnail* written,
                          ContentHash* decoded_content, PictureFacts* facts, OpenedSource* opened) {
    MaybeFailure failed;
    try {
        failed = make_thumbnail_and_copy(listed, inputs, written, decoded_content, facts, opened);
    } catch (const std::exception&) {
        failed = failure_of_exception();
    }
    if (!failed) return std::nullopt;
    return entry_failure(listed.entry.path, *failed);
}

}  // namespace mosaiko
