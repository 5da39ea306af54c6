/*
 * Writes an album's files, uncompressed, into a zip archive, using libzip with two callback
 * sources. One source takes the archive's bytes and puts them at tracked offsets in a descriptor;
 * the other hands out one published file's bytes, opening it on demand and checking that it is
 * still the file that was recorded. Adding entries only registers the readers: the copying happens
 * inside zip_close, which calls both callbacks in turn. So the target and the readers must live
 * until the archive is closed or discarded, and errors met while copying surface only there.
 */
#include "gallery/albums/album_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "files/output_file.h"
#include "files/readable_file.h"
#include "files/replace_file.h"
#include "files/unique_fd.h"
#include "gallery/record/update_check.h"

namespace mosaiko {

namespace {

// The archive's bytes go to the temporary's descriptor. A new archive is never read back: the
// reading commands are refused, and its status says there is none yet, so libzip starts afresh.
struct ZipTarget {
    int fd = -1;
    std::uint64_t at = 0;   // where the next write goes
    std::uint64_t end = 0;  // how far the archive reaches
    zip_error_t error{};
};

// Keeps the error for libzip, which asks for it with ZIP_SOURCE_ERROR after a callback has
// answered -1.
zip_int64_t fail(zip_error_t& error, int zip_code, int system_code) {
    zip_error_set(&error, zip_code, system_code);
    return -1;
}

zip_int64_t seek_target(ZipTarget& target, void* data, zip_uint64_t length) {
    const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &target.error);
    if (seek == nullptr) return -1;
    // With at = 100, SEEK_CUR and an offset of -30 the next write goes to 70; SEEK_END counts from
    // the highest byte written so far, not from the descriptor's own size.
    const std::int64_t base = seek->whence == SEEK_SET   ? 0
                              : seek->whence == SEEK_CUR ? std::int64_t(target.at)
                                                         : std::int64_t(target.end);
    if (base + seek->offset < 0) return fail(target.error, ZIP_ER_INVAL, 0);
    target.at = std::uint64_t(base + seek->offset);
    return 0;
}

zip_int64_t write_target(ZipTarget& target, const void* data, zip_uint64_t length) {
    const auto* bytes = static_cast<const char*>(data);
    for (zip_uint64_t done = 0; done < length;) {
        // pwrite may take fewer bytes than asked, so the loop goes on from `done`; the explicit
        // offset leaves the descriptor's own position out of it.
        const ssize_t wrote = ::pwrite(target.fd, bytes + done, length - done, off_t(target.at + done));
        if (wrote < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno, so it is told as a full disk rather than
        // retried forever.
        if (wrote <= 0) return fail(target.error, ZIP_ER_WRITE, wrote < 0 ? errno : ENOSPC);
        done += zip_uint64_t(wrote);
    }
    target.at += length;
    // After a seek back, a write may lie wholly inside the archive: with end = 500, 16 bytes at 30
    // move `at` to 46 and leave `end` at 500.
    target.end = std::max(target.end, target.at);
    return zip_int64_t(length);
}

zip_int64_t to_target(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    ZipTarget& target = *static_cast<ZipTarget*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: return fail(target.error, ZIP_ER_READ, ENOENT);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&target.error, data, length);
    case ZIP_SOURCE_BEGIN_WRITE: target.at = target.end = 0; return 0;
    case ZIP_SOURCE_WRITE: return write_target(target, data, length);
    case ZIP_SOURCE_SEEK_WRITE: return seek_target(target, data, length);
    case ZIP_SOURCE_TELL_WRITE: return zip_int64_t(target.at);
    // Put in place by the caller, once libzip is done with it.
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE: return 0;
    default: return fail(target.error, ZIP_ER_OPNOTSUPP, 0);
    }
}

// One entry's bytes, from the published file, opened only while libzip copies it: an album of
// thousands of pictures would otherwise hold more descriptors than a process may.
struct EntryReader {
    // Both are references, so the site and the list of entries must outlive the reader.
    const SiteFolders& site;
    const ZipEntry& entry;
    UniqueFd file{-1};
    zip_error_t error{};
    MaybeFailure failure;  // what went wrong, in words a person can act on
};

zip_int64_t open_entry(EntryReader& reader) {
    const std::string operation = "cannot read the album's file";
    MaybeFailure failure;
    const std::optional<SitePlace> at = reader.site.place(reader.entry.path, false, failure);
    // O_NOFOLLOW refuses a symbolic link in the file's place, and O_NONBLOCK keeps the open from
    // waiting on a named pipe, which the regular-file test below then turns down.
    if (at)
        reader.file =
            UniqueFd(::openat(at->folder.get(), at->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (at && (!reader.file.is_open() || ::fstat(reader.file.get(), &status) != 0))
        failure = system_failure(operation, at->shown, errno);
    else if (at && (!S_ISREG(status.st_mode) || !(stamp_of(status) == reader.entry.stamp)))
        failure = Failure{operation, at->shown, "it changed while its album's download was made"};
    if (!failure) return 0;
    // libzip carries only error codes, so the full failure waits here for write_archive to pick
    // up; the descriptor is closed at once.
    reader.failure = failure;
    reader.file = UniqueFd(-1);
    return fail(reader.error, ZIP_ER_READ, EIO);
}

zip_int64_t stat_entry(EntryReader& reader, void* data, zip_uint64_t length) {
    auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &reader.error);
    if (status == nullptr) return -1;
    zip_stat_init(status);
    // Answered from the record alone, so it works while the file is closed. Nanoseconds are cut to
    // whole seconds: 5,900,000,000 gives 5.
    status->size = reader.entry.stamp.size;
    status->mtime = time_t(reader.entry.stamp.modified_ns / 1000000000);
    status->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
}

zip_int64_t from_entry(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    EntryReader& reader = *static_cast<EntryReader*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        // No seek command is listed, so libzip has to read an entry from front to back; the -1
        // ends the argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN: return open_entry(reader);
    case ZIP_SOURCE_READ: {
        const long long read = read_up_to(reader.file.get(), data, length);
        // A count of 0 tells libzip that the entry has ended.
        return read < 0 ? fail(reader.error, ZIP_ER_READ, errno) : zip_int64_t(read);
    }
    case ZIP_SOURCE_CLOSE: reader.file = UniqueFd(-1); return 0;
    case ZIP_SOURCE_STAT: return stat_entry(reader, data, length);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&reader.error, data, length);
    case ZIP_SOURCE_FREE: return 0;  // the readers are the writer's
    default: return fail(reader.error, ZIP_ER_OPNOTSUPP, 0);
    }
}

// Adds every entry, stored; answers the failure that kept one out.
MaybeFailure add_entries(zip_t* archive, const SitePlace& at, std::vector<std::unique_ptr<EntryReader>>& readers) {
    for (std::unique_ptr<EntryReader>& reader : readers) {
        zip_source_t* source = zip_source_function(archive, from_entry, reader.get());
        const zip_int64_t index = source ? zip_file_add(archive, reader->entry.name.c_str(), source, ZIP_FL_ENC_GUESS)
                                         : -1;
        if (index < 0) {
            // zip_file_add takes the source over only when it succeeds; after a failure it is
            // still ours to free. Once added, it belongs to the archive and must not be freed
            // here.
            if (source) zip_source_free(source);
            return Failure{"cannot write", at.shown, zip_strerror(archive)};
        }
        // Stored entries are copied byte for byte, without spending time on compression.
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
            return Failure{"cannot write", at.shown, zip_strerror(archive)};
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The archive of `entries`, written into the temporary `fd` by libzip.
MaybeFailure write_archive(const SiteFolders& site, const SitePlace& at, const std::vector<ZipEntry>& entries, int fd) {
    ZipTarget target;
    target.fd = fd;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(to_target, &target, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (archive == nullptr) {
        // The archive owns the source only once it has opened, so a failed open leaves it to be
        // freed here.
        if (source) zip_source_free(source);
        // The message has to be taken before zip_error_fini releases the error it comes from.
        MaybeFailure failure = Failure{"cannot write", at.shown, zip_error_strerror(&error)};
        zip_error_fini(&error);
        return failure;
    }
    zip_error_fini(&error);
    std::vector<std::unique_ptr<EntryReader>> readers;
    // libzip keeps raw pointers to these readers, so none may be destroyed before zip_close
    // succeeds or zip_discard returns.
    for (const ZipEntry& entry : entries)
        readers.push_back(std::make_unique<EntryReader>(EntryReader{site, entry, UniqueFd(-1), {}, std::nullopt}));
    MaybeFailure failure = add_entries(archive, at, readers);
    // A successful zip_close also frees the archive, so it must not be touched afterwards; a
    // failed one leaves it open, to be discarded below.
    if (!failure && zip_close(archive) == 0) return std::nullopt;
    if (!failure) failure = Failure{"cannot write", at.shown, zip_strerror(archive)};
    for (const std::unique_ptr<EntryReader>& reader : readers)
        if (reader->failure) failure = reader->failure;
    // Drops the archive without writing it, and only after zip_strerror has been read, since that
    // message belongs to the archive.
    zip_discard(archive);
    return failure;
}

}  // namespace

MaybeFailure write_album_zip(const SiteFolders& site, const SitePlace& at, const std::vector<ZipEntry>& entries,
                             const SourceFiles& originals) {
    // The descriptor comes from replace_file_by, and the answer of write_archive tells it whether
    // the archive is complete.
    return replace_file_by(at, originals, [&](int fd) { return write_archive(site, at, entries, fd); });
}

}  // namespace mosaiko
