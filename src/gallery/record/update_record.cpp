/*
 * Turns an update record into bytes and back, names and loads its file in the user's cache, and
 * merges a journal of partial records into a whole one. Encoding writes the fields in one fixed
 * order with no tags, so each reading function must ask for the same fields in the same order as
 * its writing counterpart. A version line at the start and a hash at the end are checked before
 * any field is parsed, and the Reader then bounds every read. A journal is a row of
 * length-prefixed complete records, and folding it replaces or adds pages, zips and groups by key.
 */
#include "gallery/record/update_record.h"

// Index of this file, in order (it runs past 300 lines):
// - put_u64
// - put_text
// - put_stamp
// - read_member: one member of a recorded group, as encode_update_record writes it
// - put_zips
// - read_zips
// - hex
// - settings_text
// - update_record_path
// - encoded_size: the encoded size, reserved up front
// - read_group: one recorded group, as encode_update_record wrote it
// - encode_update_record
// - decode_update_record
// - journal_piece
// - same_kind
// - group_key
// - key_of
// - fold_journal
// - load_update_record
// - save_update_record

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "files/listing.h"
#include "files/output_file.h"
#include "files/paths.h"
#include "files/readable_file.h"
#include "files/private_file.h"
#include "files/quoted.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

// The number is the only sign of the layout in the bytes. A change to the fields or their order
// under the same number would let an earlier record pass both the comparison and the hash and then
// be read into the wrong fields.
constexpr std::string_view magic = "mosaiko update record 11\n";
// This size also goes into the smallest item sizes given to Reader::count, so a field added to
// put_stamp has to be added here and in Reader::stamp too.
constexpr std::size_t file_stamp_bytes = 6 * 8;  // what put_stamp writes

// Writes the lowest byte first whatever the machine's own byte order: 258 becomes the bytes 2, 1
// and six zeros.
void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
// The length goes in front, so a text may hold any byte, including a newline or a zero, and needs
// no escaping.
void put_text(std::string& out, std::string_view text) {
    put_u64(out, text.size());
    out += text;
}
// Signed times are cast to unsigned, which keeps their bits, so a time before 1970 comes back
// unchanged when Reader::stamp casts it back.
void put_stamp(std::string& out, const FileStamp& stamp) {
    put_u64(out, stamp.size);
    put_u64(out, static_cast<std::uint64_t>(stamp.modified_ns));
    put_u64(out, stamp.mode);
    put_u64(out, static_cast<std::uint64_t>(stamp.changed_ns));
    put_u64(out, stamp.inode);
    put_u64(out, stamp.device);
}

// Reads what put_* wrote; any read past the end marks the whole record as damaged.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool damaged() const { return damaged_; }
    // Goes through unsigned char because a plain char may be signed: the byte 0xFF would otherwise
    // widen to all ones and overwrite every higher byte of the value.
    std::uint64_t u64() {
        if (rest_.size() < 8) return fail();
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t(static_cast<unsigned char>(rest_[i])) << (8 * i);
        rest_.remove_prefix(8);
        return value;
    }
    // The size is compared with the bytes left before anything is copied, so a damaged length
    // cannot ask for a huge string. The damaged_ test comes first because u64 returns 0 on
    // failure, which would otherwise pass for an empty text.
    std::string text() {
        const std::uint64_t size = u64();
        if (damaged_ || size > rest_.size()) return fail(), std::string();
        std::string value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }
    // Reads field by field in separate statements, which fixes the order of the reads to that of
    // put_stamp.
    FileStamp stamp() {
        FileStamp stamp;
        stamp.size = u64();
        stamp.modified_ns = static_cast<std::int64_t>(u64());
        stamp.mode = static_cast<std::uint32_t>(u64());
        stamp.changed_ns = static_cast<std::int64_t>(u64());
        stamp.inode = u64();
        stamp.device = u64();
        return stamp;
    }
    // A count of items that each take at least `item_bytes`: more than the bytes left is damage.
    std::uint64_t count(std::size_t item_bytes) {
        // The division avoids the overflow that n * item_bytes could have. With 100 bytes left and
        // items of at least 64, a count of 1 passes and a count of 2 is damage. Callers rely on
        // this bound when they loop or reserve memory by the count.
        const std::uint64_t n = u64();
        if (n > rest_.size() / item_bytes) return fail();
        return n;
    }
    // This is also true after a failure, since fail empties the rest, so it says nothing by
    // itself: a caller has to ask damaged as well.
    bool at_end() const { return rest_.empty(); }

private:
    // Dropping the remaining bytes makes the damage stick: every later read that needs bytes fails
    // too and gives 0 or an empty text. Code can therefore read a whole item and check damaged
    // once afterwards.
    std::uint64_t fail() {
        damaged_ = true;
        rest_ = {};
        return 0;
    }
    std::string_view rest_;
    bool damaged_ = false;
};

// One member of a recorded group, as encode_update_record writes it.
RecordedMember read_member(Reader& in) {
    // The nine numbers of the source stamp follow the order of the list in encode_update_record's
    // member loop, which differs from that of a FileStamp: here the change time comes before the
    // inode and the mode after the device.
    RecordedMember member;
    member.name = in.text();
    SourceStamp& s = member.source;
    s.size = in.u64();
    s.modified_ns = static_cast<std::int64_t>(in.u64());
    s.changed_ns = static_cast<std::int64_t>(in.u64());
    s.inode = in.u64();
    s.device = in.u64();
    s.mode = static_cast<std::uint32_t>(in.u64());
    s.stamped_at_ns = static_cast<std::int64_t>(in.u64());
    s.content.low = in.u64();
    s.content.high = in.u64();
    member.copy = in.stamp();
    return member;
}

void put_zips(std::string& out, const std::vector<RecordedZip>& zips) {
    put_u64(out, zips.size());
    for (const RecordedZip& zip : zips) {
        put_text(out, zip.album);
        put_stamp(out, zip.zip);
        put_u64(out, zip.contents.low);
        put_u64(out, zip.contents.high);
    }
}

std::vector<RecordedZip> read_zips(Reader& in) {
    std::vector<RecordedZip> zips;
    // The smallest zip entry is an empty album name (8 bytes for its length), a stamp and two hash
    // halves: 8 + 48 + 16 = 72 bytes.
    const std::uint64_t count = in.count(8 + file_stamp_bytes + 2 * 8);
    for (std::uint64_t z = 0; z < count && !in.damaged(); ++z) {
        RecordedZip zip;
        zip.album = in.text();
        zip.zip = in.stamp();
        zip.contents.low = in.u64();
        zip.contents.high = in.u64();
        zips.push_back(std::move(zip));
    }
    return zips;
}

std::string hex(const ContentHash& hash) {
    // Two halves of 16 digits and the closing zero make 33. The zero padding keeps the length
    // fixed, so two different hashes cannot give the same text.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high),
                  static_cast<unsigned long long>(hash.low));
    return text;
}

}  // namespace

// Spells the settings out as one line, so that comparing two strings compares all of them. A plain
// gallery gets no kind in front, so its text does not depend on the display size or the originals
// setting.
std::string settings_text(std::uint32_t thumbnail_size, float quality, const std::string& image_dir,
                          const std::string& preview_dir, bool albums, std::uint32_t display_size,
                          std::string_view originals) {
    // The shortest decimal that reads back as the quality's exact bits: "65" as a person writes it,
    // and "65.00001" for the float just above 65, another setting.
    char shortest[32];
    const std::to_chars_result written = std::to_chars(shortest, shortest + sizeof shortest, quality);
    char text[96];
    // to_chars writes no closing zero, so the length goes along with the pointer.
    std::snprintf(text, sizeof text, "thumbnail size %u, quality %.*s", thumbnail_size,
                  static_cast<int>(written.ptr - shortest), shortest);
    std::string kind;
    if (albums)
        kind = "album site, display size " + std::to_string(display_size) + ", " + std::string(originals) + ", ";
    return kind + std::string(text) +
           (", image folder " + quoted_path(image_dir) + ", preview folder " + quoted_path(preview_dir));
}

// Returns an empty path when neither variable gives a cache folder, which a caller must tell apart
// from a real path. A relative XDG_CACHE_HOME is passed over and HOME is tried next.
std::string update_record_path(const std::string& destination) {
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        cache = std::string(home) + "/.cache";
    else
        return {};
    // One destination reached by two paths (a link, a trailing slash) has one record.
    std::string canonical = destination;
    // realpath fails for a destination that does not exist yet, and the path is then hashed as it
    // was given. The string it returns is allocated with malloc, hence the free.
    if (char* resolved = ::realpath(destination.c_str(), nullptr)) {
        canonical = resolved;
        std::free(resolved);
    }
    return cache + "/mosaiko/" + hex(hash_bytes(canonical.data(), canonical.size())) + ".record";
}

namespace {

// The encoded size, reserved up front: a record of a large gallery would otherwise take up to
// twice its size while its string grows.
std::size_t encoded_size(const UpdateRecord& record) {
    std::size_t size = magic.size() + 8 + record.versions.size() + 8 + record.film_versions.size() + 8 +
                       record.settings.size() + 8 + 8 + 8;
    size += 3 * 8 + record.preview_folder.size() + record.image_folder.size() + record.display_folder.size();
    for (const RecordedPage& page : record.pages)
        size += 8 + page.album.size() + file_stamp_bytes + 8 + page.name.size();
    for (const LeftFile& left : record.left) size += 8 + left.path.size() + file_stamp_bytes;
    for (const LeftFile& shared : record.shared) size += 8 + shared.path.size() + file_stamp_bytes;
    size += 8;
    for (const RecordedZip& zip : record.zips) size += 8 + zip.album.size() + file_stamp_bytes + 2 * 8;
    for (const RecordedGroup& group : record.groups) {
        size += 8 + group.album.size() + 4 * file_stamp_bytes + 8 + 7 * 8 + 8 + 8 + group.facts.title.size() + 8 +
                group.facts.description.size() + 8 + 8;
        for (const RecordedMember& member : group.members) size += 8 + member.name.size() + 9 * 8 + file_stamp_bytes;
    }
    return size;
}

// One recorded group, as encode_update_record wrote it; `in` turns damaged where it is not one.
RecordedGroup read_group(Reader& in) {
    RecordedGroup group;
    group.album = in.text();
    group.thumbnail = in.stamp();
    group.facts.thumbnail_width = static_cast<std::uint32_t>(in.u64());
    group.facts.thumbnail_height = static_cast<std::uint32_t>(in.u64());
    // The lowest bit tells a missing date (0) from the date 0 (stored as 1). The cast to signed
    // before the shift brings back the sign: -1500 is stored as -2999, and -2999 >> 1 is -1500
    // again. The shift on writing drops the top bit, so a value has to fit in 63 bits.
    if (const std::uint64_t taken = in.u64(); taken & 1) group.facts.taken_ms = static_cast<std::int64_t>(taken) >> 1;
    group.display = in.stamp();
    group.facts.display_width = static_cast<std::uint32_t>(in.u64());
    group.facts.display_height = static_cast<std::uint32_t>(in.u64());
    group.small_thumbnail = in.stamp();
    group.facts.small_width = static_cast<std::uint32_t>(in.u64());
    group.facts.small_height = static_cast<std::uint32_t>(in.u64());
    // The smallest member is an empty name, the nine source numbers and the copy's stamp: 8 + 72 +
    // 48 = 128 bytes.
    const std::uint64_t members = in.count(8 + 9 * 8 + file_stamp_bytes);
    for (std::uint64_t m = 0; m < members && !in.damaged(); ++m) group.members.push_back(read_member(in));
    // The offset was widened with its sign when written, so it is narrowed through the signed
    // type: -90 minutes comes back as -90.
    group.facts.taken_offset_minutes = static_cast<std::int32_t>(static_cast<std::int64_t>(in.u64()));
    group.facts.title = in.text();
    group.facts.description = in.text();
    if (const std::uint64_t duration = in.u64(); duration & 1)
        group.facts.duration_ms = static_cast<std::int64_t>(duration) >> 1;
    group.facts.web_film = in.u64() == 1;
    group.web_film = in.stamp();
    return group;
}

}  // namespace

// The field order here is the format. decode_update_record, read_group, read_member and read_zips
// repeat it, so a field added, moved or removed has to change on both sides, together with the
// smallest item sizes given to count and the number in magic.
std::string encode_update_record(const UpdateRecord& record) {
    std::string out;
    // The reservation only saves reallocations. Appending past it still works, so the bytes
    // written do not depend on it.
    out.reserve(encoded_size(record));
    out += magic;
    put_text(out, record.versions);
    put_text(out, record.film_versions);
    put_text(out, record.settings);
    for (const std::string* folder : {&record.preview_folder, &record.image_folder, &record.display_folder})
        put_text(out, *folder);
    for (const std::vector<LeftFile>* files : {&record.left, &record.shared}) {
        put_u64(out, files->size());
        for (const LeftFile& file : *files) {
            put_text(out, file.path);
            put_stamp(out, file.stamp);
        }
    }
    put_u64(out, record.pages.size());
    for (const RecordedPage& page : record.pages) {
        put_text(out, page.album);
        put_stamp(out, page.page);
        put_text(out, page.name);
    }
    put_u64(out, record.groups.size());
    for (const RecordedGroup& group : record.groups) {
        put_text(out, group.album);
        put_stamp(out, group.thumbnail);
        put_u64(out, group.facts.thumbnail_width);
        put_u64(out, group.facts.thumbnail_height);
        // The date is stored shifted by one bit with the lowest bit saying whether there is one.
        put_u64(out, group.facts.taken_ms ? (static_cast<std::uint64_t>(*group.facts.taken_ms) << 1) | 1 : 0);
        put_stamp(out, group.display);
        put_u64(out, group.facts.display_width);
        put_u64(out, group.facts.display_height);
        put_stamp(out, group.small_thumbnail);
        put_u64(out, group.facts.small_width);
        put_u64(out, group.facts.small_height);
        put_u64(out, group.members.size());
        for (const RecordedMember& member : group.members) {
            put_text(out, member.name);
            const SourceStamp& s = member.source;
            for (std::uint64_t field :
                 {s.size, std::uint64_t(s.modified_ns), std::uint64_t(s.changed_ns), s.inode, s.device,
                  std::uint64_t(s.mode), std::uint64_t(s.stamped_at_ns), s.content.low, s.content.high})
                put_u64(out, field);
            put_stamp(out, member.copy);
        }
        put_u64(out, static_cast<std::uint64_t>(std::int64_t(group.facts.taken_offset_minutes)));
        put_text(out, group.facts.title);
        put_text(out, group.facts.description);
        // A film's length as the date is stored: shifted by one bit, the lowest saying there is one.
        put_u64(out, group.facts.duration_ms ? (static_cast<std::uint64_t>(*group.facts.duration_ms) << 1) | 1 : 0);
        put_u64(out, group.facts.web_film ? 1 : 0);
        put_stamp(out, group.web_film);
    }
    put_zips(out, record.zips);
    // A record cut short or changed on disk is caught here.
    put_u64(out, XXH3_64bits(out.data(), out.size()));
    return out;
}

// Gives a whole record or nothing: no caller sees a partly read one.
std::optional<UpdateRecord> decode_update_record(std::string_view bytes) {
    // The length is tested first because the next line subtracts 8 from it, which would wrap
    // around for a shorter input.
    if (bytes.size() < magic.size() + 8 || bytes.substr(0, magic.size()) != magic) return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    Reader check(bytes.substr(body.size()));
    // Comparing the hash before parsing means that a torn or altered file is refused without
    // building any item from it.
    if (check.u64() != XXH3_64bits(body.data(), body.size())) return std::nullopt;

    Reader in(body.substr(magic.size()));
    UpdateRecord record;
    record.versions = in.text();
    record.film_versions = in.text();
    record.settings = in.text();
    for (std::string* folder : {&record.preview_folder, &record.image_folder, &record.display_folder})
        *folder = in.text();
    for (std::vector<LeftFile>* files : {&record.left, &record.shared}) {
        // The smallest entry is an empty path and a stamp, 56 bytes.
        const std::uint64_t count = in.count(8 + file_stamp_bytes);
        // The damage test ends the loop at the first bad item, instead of adding empty ones up to
        // the count.
        for (std::uint64_t l = 0; l < count && !in.damaged(); ++l) {
            LeftFile file;
            file.path = in.text();
            file.stamp = in.stamp();
            files->push_back(std::move(file));
        }
    }
    const std::uint64_t pages = in.count(8 + file_stamp_bytes + 8);
    for (std::uint64_t p = 0; p < pages && !in.damaged(); ++p) {
        RecordedPage page;
        page.album = in.text();
        page.page = in.stamp();
        page.name = in.text();
        record.pages.push_back(std::move(page));
    }
    const std::uint64_t groups = in.count(8 + 4 * file_stamp_bytes + 8 + 7 * 8 + 8 + 4 * 8);
    // Reserving by a number from the file is bounded here, since count has already refused more
    // groups than the bytes left could hold.
    record.groups.reserve(groups);
    for (std::uint64_t g = 0; g < groups && !in.damaged(); ++g) record.groups.push_back(read_group(in));
    record.zips = read_zips(in);
    // Bytes left over after the last zip mean that the reader and the writer disagree about the
    // layout, so they count as damage too.
    if (in.damaged() || !in.at_end()) return std::nullopt;
    return record;
}

// The length in front lets pieces be appended one after another and lets fold_journal find where
// each ends. Each piece is a complete record with its own magic and hash, so it can be checked
// without the others.
std::string journal_piece(const UpdateRecord& piece) {
    const std::string bytes = encode_update_record(piece);
    std::string out;
    put_u64(out, bytes.size());
    return out + bytes;
}

namespace {

// Groups and pages made under other versions, settings or folders must not mix in one record, so
// fold_journal passes over a piece for which this is false.
bool same_kind(const UpdateRecord& a, const UpdateRecord& b) {
    return a.versions == b.versions && a.settings == b.settings && a.preview_folder == b.preview_folder &&
           a.image_folder == b.image_folder && a.display_folder == b.display_folder;
}

// Where each group and page of a record stands, by key: each piece of a journal replaces the one
// of its key, found at once (a journal of a big run holds a piece for every picture).
class RecordIndex {
public:
    // Keeps a reference to the record, which has to outlive the index, and nothing else may
    // reorder or shorten its lists meanwhile. Positions are stored rather than pointers because
    // the lists move in memory as they grow. If the record holds a key twice, emplace keeps the
    // first position, and that is the item a piece replaces.
    explicit RecordIndex(UpdateRecord& record) : record_(record) {
        for (std::size_t g = 0; g < record.groups.size(); ++g) groups_.emplace(key_of(record.groups[g]), g);
        for (std::size_t p = 0; p < record.pages.size(); ++p) pages_.emplace(record.pages[p].album, p);
        for (std::size_t z = 0; z < record.zips.size(); ++z) zips_.emplace(record.zips[z].album, z);
    }

    // Later pieces win: folding the same album's page twice leaves the second one, in the place of
    // the first.
    void fold(UpdateRecord&& piece) {
        // The key refers to a text inside the item being moved. That works because std::move only
        // casts, and put looks the key up before it moves the item's content.
        for (RecordedPage& page : piece.pages) put(pages_, page.album, std::move(page), record_.pages);
        for (RecordedZip& zip : piece.zips) put(zips_, zip.album, std::move(zip), record_.zips);
        for (RecordedGroup& group : piece.groups) {
            const std::string key = key_of(group);
            put(groups_, key, std::move(group), record_.groups);
        }
    }

private:
    template <typename Item>
    static void put(std::unordered_map<std::string, std::size_t>& at, const std::string& key, Item&& item,
                    std::vector<Item>& items) {
        // For a new key, items.size() is the position that push_back is about to fill. For a known
        // key the map stays as it is and slot holds the earlier position.
        const auto [slot, is_new] = at.try_emplace(key, items.size());
        if (is_new)
            items.push_back(std::move(item));
        else
            items[slot->second] = std::move(item);
    }

    UpdateRecord& record_;
    std::unordered_map<std::string, std::size_t> groups_, pages_, zips_;
};

}  // namespace

// The album "a/b" with the stem "c" gives "a/b/c", and an empty album gives "/c".
std::string group_key(std::string_view album, std::string_view stem) {
    // Stems have no "/", so the album's folder and the stem cannot run into each other.
    return std::string(album) + "/" + std::string(stem);
}

// The key comes from the first member only, so it depends on the order of the members. A group
// without members gets the empty key, which group_key cannot return since its result holds at
// least the "/".
std::string key_of(const RecordedGroup& group) {
    return group.members.empty() ? std::string() : group_key(group.album, stem_of(group.members.front().name));
}

// Reads pieces from the front until the journal ends or a piece is cut short or damaged; what
// follows such a piece is ignored, because its length can no longer be relied on to find the next
// one. Without a record to start from, the first good piece supplies the versions, settings and
// folders of a new one. Returns whether any piece was folded in.
bool fold_journal(std::string_view journal, std::optional<UpdateRecord>& record) {
    bool folded = false;
    std::optional<RecordIndex> index;
    while (journal.size() >= 8) {
        Reader in(journal.substr(0, 8));
        const std::uint64_t size = in.u64();
        // The loop condition keeps the subtraction from wrapping. With 20 bytes left and a length
        // of 64, only 12 bytes can follow, so the last write did not finish.
        if (size > journal.size() - 8) break;  // torn
        std::optional<UpdateRecord> piece = decode_update_record(journal.substr(8, size));
        if (!piece) break;
        // Moves on before the kind is tested, so that the continue below goes to the next piece
        // instead of reading this one forever.
        journal.remove_prefix(8 + size);
        if (!record) {
            record.emplace();
            record->versions = piece->versions;
            record->settings = piece->settings;
            record->preview_folder = piece->preview_folder;
            record->image_folder = piece->image_folder;
            record->display_folder = piece->display_folder;
        }
        if (!same_kind(*piece, *record)) continue;
        // Built only now because the record may not exist before the first good piece. From here
        // on it is changed in place and not replaced, so the index's reference stays valid.
        if (!index) index.emplace(*record);
        index->fold(std::move(*piece));
        folded = true;
    }
    return folded;
}

// There are three outcomes: a record; neither a record nor a failure when the file does not exist,
// as before a first run; or a failure text in unreadable for all else.
LoadedRecord load_update_record(const std::string& path) {
    LoadedRecord loaded;
    // O_NONBLOCK keeps the open from waiting for a writer if a named pipe stands at this path; the
    // check for a regular file then refuses it.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.is_open()) {
        if (errno != ENOENT) loaded.unreadable = system_failure("cannot open the record", path, errno);
        return loaded;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        loaded.unreadable = Failure{"", "", "the record " + quoted_path(path) + " is not a regular file"};
        return loaded;
    }
    // Reads at most the size seen by fstat. An empty file gives an empty text, which
    // decode_update_record refuses as shorter than its smallest record.
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    const long long got = read_up_to(file.get(), bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));  // unreadable: damaged, as a short one
    loaded.record = decode_update_record(bytes);
    if (!loaded.record)
        loaded.unreadable = Failure{"", "", "the record " + quoted_path(path) + " is damaged or of another format"};
    return loaded;
}

// Writes the record whole each time; a run's single steps are framed by journal_piece instead.
MaybeFailure save_update_record(const std::string& path, const UpdateRecord& record, std::int64_t run_started_ns) {
    return replace_private_file(path, encode_update_record(record), run_started_ns, "cannot save the update record");
}

}  // namespace mosaiko
