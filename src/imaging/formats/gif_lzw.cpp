#include "imaging/formats/gif_lzw.h"

#include <array>

namespace mosaiko {

namespace {

constexpr unsigned max_code_width = 12;
constexpr unsigned table_size = 1u << max_code_width;

// The bits of a chain of sub-blocks (a length byte, then that many bytes, up to a length of 0),
// least significant bit first, as GIF packs its codes.
class SubBlockBits {
public:
    SubBlockBits(FileBytes file, std::size_t at) : file_(file), at_(at) {}

    // Reads a code of `width` bits; false at the end of the chain or of the file (truncated()).
    bool read(unsigned width, unsigned& code) {
        while (held_ < width) {
            if (left_in_block_ == 0) {
                if (at_ >= file_.size()) return cut();
                left_in_block_ = file_[at_++];
                if (left_in_block_ == 0) {
                    chain_ended_ = true;
                    return false;
                }
            }
            if (at_ >= file_.size()) return cut();
            bits_ |= std::uint32_t(file_[at_++]) << held_;
            held_ += 8;
            --left_in_block_;
        }
        code = bits_ & ((1u << width) - 1);
        bits_ >>= width;
        held_ -= width;
        return true;
    }

    // Skips what is left of the chain; false when the file ends first.
    bool skip_rest() {
        if (chain_ended_) return true;
        if (truncated_) return false;
        at_ += left_in_block_;
        left_in_block_ = 0;
        for (;;) {
            if (at_ >= file_.size()) return cut();
            const std::size_t length = file_[at_++];
            if (length == 0) {
                chain_ended_ = true;
                return true;
            }
            at_ += length;
        }
    }

    bool truncated() const { return truncated_; }
    std::size_t position() const { return at_; }

private:
    bool cut() {
        truncated_ = true;
        return false;
    }

    FileBytes file_;
    std::size_t at_;
    std::size_t left_in_block_ = 0;
    std::uint32_t bits_ = 0;
    unsigned held_ = 0;
    bool chain_ended_ = false;
    bool truncated_ = false;
};

// The string table: each entry is an earlier entry (its prefix) and one more index. Strings are
// at most table_size long, since each entry is one longer than an earlier one.
struct StringTable {
    std::array<std::uint16_t, table_size> prefix;
    std::array<std::uint16_t, table_size> length;
    std::array<std::uint8_t, table_size> last;   // the index the entry adds to its prefix
    std::array<std::uint8_t, table_size> first;  // the string's first index

    // Writes the string of `code` into `out` (room for table_size); returns its length.
    std::size_t expand(unsigned code, std::uint8_t* out) const {
        const std::size_t count = length[code];
        for (std::size_t i = count; i-- > 0;) {
            out[i] = last[code];
            code = prefix[code];
        }
        return count;
    }
};

}  // namespace

GifDataResult skip_gif_sub_blocks(FileBytes file, std::size_t at) {
    SubBlockBits bits(file, at);
    if (!bits.skip_rest()) return {GifDataEnd::truncated, bits.position(), 0};
    return {GifDataEnd::complete, bits.position(), 0};
}

GifDataResult decode_gif_lzw(FileBytes file, std::size_t at, unsigned literal_width, GifIndexSink& sink) {
    const unsigned clear = 1u << literal_width, end = clear + 1;
    // A literal width of 0 would leave codes of one bit, too narrow for the end code; such
    // streams (which the format does not allow, but encoders write) use two.
    const unsigned start_width = literal_width == 0 ? 2 : literal_width + 1;
    StringTable table;
    for (unsigned code = 0; code < clear; ++code) {
        table.length[code] = 1;
        table.last[code] = table.first[code] = std::uint8_t(code);
    }
    std::array<std::uint8_t, table_size> string{};

    SubBlockBits bits(file, at);
    unsigned width = start_width, next = end + 1;
    int previous = -1;  // the code before, or -1 right after a clear code
    // A stream need not begin with a clear code: browsers start as if it did, and so do we.
    unsigned code = 0;
    while (bits.read(width, code)) {
        if (code == clear) {
            width = start_width;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end) break;
        const bool known = code < clear || (code > end && code < next);
        if (!known && !(code == next && previous >= 0)) return {GifDataEnd::bad_code, bits.position(), code};
        // Once the table is full, codes stay 12 bits wide and no entry is added until a clear
        // code comes (a "deferred clear"), which is how some encoders keep a good table.
        if (previous >= 0 && next < table_size) {
            const unsigned before = unsigned(previous);
            table.prefix[next] = std::uint16_t(before);
            table.length[next] = std::uint16_t(table.length[before] + 1);
            table.first[next] = table.first[before];
            // A code that is the entry being made (the "KwKwK" case) ends with its own first index.
            table.last[next] = known ? table.first[code] : table.first[before];
            ++next;
            if (next == (1u << width) && width < max_code_width) ++width;
        }
        previous = int(code);
        if (!sink.take(string.data(), table.expand(code, string.data()))) break;
    }
    if (bits.truncated() || !bits.skip_rest()) return {GifDataEnd::truncated, bits.position(), 0};
    return {GifDataEnd::complete, bits.position(), 0};
}

}  // namespace mosaiko
