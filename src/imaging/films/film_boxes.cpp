#include "imaging/films/film_boxes.h"

// Index of this file, in order (it runs past 300 lines):
// - add: sums that a hostile count cannot wrap
// - QuickTimeCount::walk
// - QuickTimeCount::take: the boxes that hold others, as FFmpeg descends into them wherever they are
// - QuickTimeCount::take_track
// - QuickTimeCount::take_table: a table
// - element_at
// - MatroskaCount::count
// - MatroskaCount::take_segment_child
// - MatroskaCount::take_once: tracks and Cues, each counted once however often the SeekHead names it
// - grouped: 1234567 as "1,234,567"
// - mebibytes
// - FilmDeclarations::past_a_limit
// - quicktime_declarations
// - matroska_declarations
// - refuse_excessive_declarations

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imaging/formats/iso_boxes.h"
#include "imaging/image.h"

namespace mosaiko {

namespace {

// Sums that a hostile count cannot wrap.
void add(std::uint64_t& to, std::uint64_t count, std::uint64_t each = 1) {
    const std::uint64_t most = UINT64_MAX;
    to = count != 0 && each > (most - to) / count ? most : to + count * each;
}

// What FFmpeg keeps of each declared entry, in bytes.
constexpr std::uint64_t index_entry_bytes = 24;  // AVIndexEntry
constexpr std::uint64_t sample_size_bytes = 4;   // stsz, stz2
constexpr std::uint64_t time_entry_bytes = 8;    // stts, ctts
constexpr std::uint64_t chunk_run_bytes = 12;    // stsc
constexpr std::uint64_t chunk_offset_bytes = 8;  // stco, co64
constexpr std::uint64_t key_entry_bytes = 4;     // stss, stps
constexpr std::uint64_t edit_entry_bytes = 24;   // elst

// The deepest nesting of boxes FFmpeg follows is 10.
constexpr int deepest_boxes = 12;

// What one track declares, gathered while its boxes are read.
struct TrackTables {
    bool sound = false;
    std::uint64_t sample_count = 0, sample_size = 0, time_entries = 0, first_duration = 0, chunks = 0;
};

class QuickTimeCount {
public:
    explicit QuickTimeCount(const ByteSource& film) : file_(film) {}

    FilmDeclarations count() {
        walk(0, file_.size(), 0);
        return declared_;
    }

private:
    void walk(std::uint64_t from, std::uint64_t end, int depth);
    void take(const Box& box, int depth);
    void take_track(const Box& box, int depth);
    void take_table(const Box& box);

    ByteWindow file_;
    FilmDeclarations declared_;
    TrackTables* track_ = nullptr;  // the track whose boxes are being read
};

void QuickTimeCount::walk(std::uint64_t from, std::uint64_t end, int depth) {
    if (depth > deepest_boxes) return;
    for (std::uint64_t at = from; at < end && !declared_.too_many_boxes();) {
        const std::optional<Box> box = box_at(file_, at, end);
        if (!box) return;
        ++declared_.boxes;
        take(*box, depth);
        at = box->end;
    }
}

// The boxes that hold others, as FFmpeg descends into them wherever they are.
void QuickTimeCount::take(const Box& box, int depth) {
    switch (box.type) {
    case fourcc("trak"): take_track(box, depth); return;
    case fourcc("cmov"): declared_.compressed_header = true; return;
    case fourcc("moov"):
    case fourcc("mdia"):
    case fourcc("minf"):
    case fourcc("stbl"):
    case fourcc("edts"):
    case fourcc("dinf"):
    case fourcc("udta"):
    case fourcc("tref"):
    case fourcc("mvex"):
    case fourcc("moof"):
    case fourcc("traf"): walk(box.payload, box.end, depth + 1); return;
    case fourcc("hdlr"):
        if (track_ != nullptr && file_.be(box.payload + 8, 4) == fourcc("soun")) track_->sound = true;
        return;
    default: take_table(box); return;
    }
}

void QuickTimeCount::take_track(const Box& box, int depth) {
    ++declared_.tracks;
    TrackTables tables;
    TrackTables* const outer = track_;
    track_ = &tables;
    walk(box.payload, box.end, depth + 1);
    track_ = outer;
    // Sound of a constant sample size and one duration is indexed by chunks, in packets of up to
    // 1024 samples; every other track gets an index entry for each sample.
    const bool by_chunks = tables.sound && tables.sample_size != 0 && tables.time_entries == 1 &&
                           tables.first_duration == 1;
    std::uint64_t entries = tables.sample_count;
    if (by_chunks) entries = tables.chunks + tables.sample_count / 1024;
    add(declared_.samples, entries);
    add(declared_.table_bytes, entries, index_entry_bytes);
}

// A table: a version and flags, then (mostly) its count of entries.
void QuickTimeCount::take_table(const Box& box) {
    const auto word = [&](std::uint64_t offset) { return file_.be(box.payload + offset, 4).value_or(0); };
    TrackTables none;
    TrackTables& track = track_ != nullptr ? *track_ : none;
    switch (box.type) {
    case fourcc("stsz"):
        track.sample_size = word(4);
        add(track.sample_count, word(8));
        if (track.sample_size == 0) add(declared_.table_bytes, word(8), sample_size_bytes);
        return;
    case fourcc("stz2"):
        add(track.sample_count, word(8));
        add(declared_.table_bytes, word(8), sample_size_bytes);
        return;
    case fourcc("stts"):
        track.time_entries = word(4);
        track.first_duration = word(12);
        add(declared_.table_bytes, word(4), time_entry_bytes);
        return;
    case fourcc("ctts"): add(declared_.table_bytes, word(4), time_entry_bytes); return;
    case fourcc("stsc"): add(declared_.table_bytes, word(4), chunk_run_bytes); return;
    case fourcc("stco"):
    case fourcc("co64"):
        add(track.chunks, word(4));
        add(declared_.table_bytes, word(4), chunk_offset_bytes);
        return;
    case fourcc("stss"):
    case fourcc("stps"): add(declared_.table_bytes, word(4), key_entry_bytes); return;
    case fourcc("elst"): add(declared_.table_bytes, word(4), edit_entry_bytes); return;
    case fourcc("trun"):
        // A fragment's samples: an index entry and a composition offset each.
        add(declared_.samples, word(4));
        add(declared_.table_bytes, word(4), index_entry_bytes + time_entry_bytes);
        return;
    default: return;
    }
}

// Matroska: EBML elements, an ID and a size each as variable-size integers.
struct Element {
    std::uint32_t id = 0;
    std::uint64_t payload = 0;
    std::uint64_t end = 0;
};

constexpr std::uint32_t ebml_header_id = 0x1A45DFA3, segment_id = 0x18538067, seek_head_id = 0x114D9B74,
                        seek_id = 0x4DBB, seek_element_id = 0x53AB, seek_position_id = 0x53AC, tracks_id = 0x1654AE6B,
                        track_entry_id = 0xAE, cues_id = 0x1C53BB6B, cue_point_id = 0xBB, cue_track_positions_id = 0xB7,
                        cluster_id = 0x1F43B675;
// What FFmpeg keeps of each cue point's position: an index entry and its parsed element.
constexpr std::uint64_t cue_entry_bytes = index_entry_bytes + 40;

// A variable-size integer at `at`: its length is told by its first byte's leading zeros. IDs keep
// their marker bit, sizes lose it; a size of all ones is unknown (to the end of the parent).
std::optional<std::uint64_t> vint(ByteWindow& file, std::uint64_t& at, std::size_t longest, bool keep_marker,
                                  bool& unknown) {
    const auto first = file.be(at, 1);
    if (!first || *first == 0) return std::nullopt;
    std::size_t length = 1;
    while (!(*first & (0x80u >> (length - 1)))) ++length;
    if (length > longest) return std::nullopt;
    const auto whole = file.be(at, length);
    if (!whole) return std::nullopt;
    at += length;
    const std::uint64_t marker = std::uint64_t(1) << (7 * length);
    const std::uint64_t value = keep_marker ? *whole : *whole & (marker - 1);
    unknown = !keep_marker && value == marker - 1;
    return value;
}

std::optional<Element> element_at(ByteWindow& file, std::uint64_t at, std::uint64_t end) {
    bool unknown = false;
    const auto id = vint(file, at, 4, true, unknown);
    const auto size = id ? vint(file, at, 8, false, unknown) : std::nullopt;
    if (!size || at > end) return std::nullopt;
    return Element{static_cast<std::uint32_t>(*id), at, unknown ? end : at + std::min(*size, end - at)};
}

class MatroskaCount {
public:
    explicit MatroskaCount(const ByteSource& film) : file_(film) {}

    FilmDeclarations count();

private:
    // Calls `each` for every child of `parent` until the walk ends or a limit is passed.
    template <typename Each>
    void children(std::uint64_t from, std::uint64_t end, Each each) {
        for (std::uint64_t at = from; at < end && !declared_.too_many_boxes();) {
            const std::optional<Element> child = element_at(file_, at, end);
            if (!child) return;
            ++declared_.boxes;
            if (!each(*child)) return;
            at = child->end;
        }
    }
    void take_segment_child(const Element& child, std::uint64_t segment_start);
    void take_once(const Element& element);

    ByteWindow file_;
    FilmDeclarations declared_;
    std::vector<std::uint64_t> sought_;  // where the SeekHead puts Tracks and Cues
    std::vector<std::uint64_t> taken_;   // the Tracks and Cues already counted
};

FilmDeclarations MatroskaCount::count() {
    std::optional<Element> segment;
    children(0, file_.size(), [&](const Element& top) {
        if (top.id == segment_id) segment = top;
        return top.id == ebml_header_id;
    });
    if (!segment) return declared_;
    children(segment->payload, segment->end, [&](const Element& child) {
        // FFmpeg reads the header up to the first cluster, then what the SeekHead points to.
        if (child.id == cluster_id) return false;
        take_segment_child(child, segment->payload);
        return true;
    });
    for (const std::uint64_t at : sought_)
        if (const std::optional<Element> element = element_at(file_, at, segment->end)) take_once(*element);
    return declared_;
}

void MatroskaCount::take_segment_child(const Element& child, std::uint64_t segment_start) {
    if (child.id != seek_head_id) {
        take_once(child);
        return;
    }
    children(child.payload, child.end, [&](const Element& seek) {
        if (seek.id != seek_id) return true;
        std::uint64_t sought_id = 0, position = UINT64_MAX;
        children(seek.payload, seek.end, [&](const Element& field) {
            const std::uint64_t length = std::min<std::uint64_t>(field.end - field.payload, 8);
            const std::uint64_t value = file_.be(field.payload, length).value_or(0);
            if (field.id == seek_element_id) sought_id = value;
            if (field.id == seek_position_id) position = value;
            return true;
        });
        if ((sought_id == tracks_id || sought_id == cues_id) && position < UINT64_MAX - segment_start)
            sought_.push_back(segment_start + position);
        return sought_.size() < 64;
    });
}

// Tracks and Cues, each counted once however often the SeekHead names it.
void MatroskaCount::take_once(const Element& element) {
    if (element.id != tracks_id && element.id != cues_id) return;
    if (std::find(taken_.begin(), taken_.end(), element.payload) != taken_.end()) return;
    taken_.push_back(element.payload);
    if (element.id == tracks_id) {
        children(element.payload, element.end, [&](const Element& entry) {
            declared_.tracks += entry.id == track_entry_id;
            return true;
        });
        return;
    }
    children(element.payload, element.end, [&](const Element& point) {
        if (point.id != cue_point_id) return true;
        children(point.payload, point.end, [&](const Element& field) {
            if (field.id != cue_track_positions_id) return true;
            ++declared_.samples;
            add(declared_.table_bytes, 1, cue_entry_bytes);
            return true;
        });
        return true;
    });
}

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string mebibytes(std::uint64_t bytes) { return grouped((bytes + (std::uint64_t(1) << 20) - 1) >> 20) + " MiB"; }

}  // namespace

bool FilmDeclarations::past_a_limit() const {
    return compressed_header || tracks > most_film_tracks || samples > most_film_samples ||
           table_bytes > most_film_table_bytes || boxes > most_film_boxes;
}

FilmDeclarations quicktime_declarations(const ByteSource& film) { return QuickTimeCount(film).count(); }

FilmDeclarations matroska_declarations(const ByteSource& film) { return MatroskaCount(film).count(); }

void refuse_excessive_declarations(const FilmDeclarations& declared) {
    const std::string why = ": it is damaged or made to exhaust memory";
    const std::string in_tracks = " in " + grouped(declared.tracks) + (declared.tracks == 1 ? " track" : " tracks");
    if (declared.compressed_header)
        throw ImagingError("the film's header is compressed (a QuickTime cmov box), which Mosaiko does not read");
    if (declared.samples > most_film_samples)
        throw ImagingError("the film declares " + grouped(declared.samples) + " samples" + in_tracks +
                           ", more than Mosaiko reads (" + grouped(most_film_samples) + ")" + why);
    if (declared.tracks > most_film_tracks)
        throw ImagingError("the film declares " + grouped(declared.tracks) + " tracks, more than Mosaiko reads (" +
                           grouped(most_film_tracks) + ")" + why);
    if (declared.table_bytes > most_film_table_bytes)
        throw ImagingError("the film's sample tables would take " + mebibytes(declared.table_bytes) +
                           ", more than Mosaiko reads (" + mebibytes(most_film_table_bytes) + ")" + why);
    if (declared.boxes > most_film_boxes)
        throw ImagingError("the film's header holds more than " + grouped(most_film_boxes) + " boxes" + why);
}

}  // namespace mosaiko
