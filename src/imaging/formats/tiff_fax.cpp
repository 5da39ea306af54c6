#include "imaging/formats/tiff_fax.h"

#include <cstdint>
#include <vector>

#include "imaging/formats/tiff_reasons.h"

namespace mosaiko {

namespace {

// Whether the first strip begins with an EOL code: eleven 0 bits (or more, with fill bits before
// it) and a 1. No code of a row's runs begins with more than seven 0 bits.
bool begins_with_eol(TIFF* tiff) {
    std::uint8_t head[2] = {};
    if (TIFFNumberOfStrips(tiff) == 0 || TIFFReadRawStrip(tiff, 0, head, sizeof head) != sizeof head) return true;
    std::uint16_t fill_order = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
    if (fill_order == FILLORDER_LSB2MSB) TIFFReverseBits(head, sizeof head);
    return (unsigned(head[0]) << 8 | head[1]) >> 5 == 0;
}

// Whether the first strip decodes without one complaint from libtiff.
bool first_strip_decodes(TiffMemoryReader& reader, std::vector<std::uint8_t>& scratch) {
    const int before = reader.messages;
    const tmsize_t got = TIFFReadEncodedStrip(reader.get(), 0, scratch.data(), static_cast<tmsize_t>(scratch.size()));
    return got > 0 && reader.messages == before;
}

}  // namespace

void read_fax_rows_as_written(TiffMemoryReader& reader) {
    TIFF* tiff = reader.get();
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t options = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_CCITTFAX3) return;
    // Two-dimensional rows say after each EOL how the next row is coded: they cannot lack it.
    if (TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options) && (options & GROUP3OPT_2DENCODING) != 0) return;
    // A fax is one bit a pixel; any other file goes its usual way, and is refused there if it must.
    std::uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (bits != 1 || samples != 1) return;
    if (begins_with_eol(tiff)) return;
    // The strip is decoded into memory of its size: the caller has held the picture to the size
    // limit, and a strip holds no more rows than the picture.
    const tmsize_t strip_bytes = TIFFStripSize(tiff);
    if (strip_bytes <= 0) return;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(strip_bytes));
    const int alignments[] = {0, FAXMODE_BYTEALIGN};
    for (const int alignment : alignments) {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
        TIFFSetField(tiff, TIFFTAG_FAXMODE, FAXMODE_NORTC | FAXMODE_NOEOL | alignment);
        const bool decodes = first_strip_decodes(reader, scratch);
        reader.forget_messages();
        if (decodes) return;
    }
    // The first row may yet lack its EOL code alone. (Setting the compression starts its codec
    // anew, and the Group 3 options are the codec's.)
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, options);
    if (first_strip_decodes(reader, scratch)) {
        reader.forget_messages();
        return;
    }
    const std::string cause = !reader.first_error.empty() ? reader.first_error : reader.last_warning;
    throw ImagingError("a fax TIFF (" + tiff_kind(tiff) +
                       ") whose rows Mosaiko cannot decode, with EOL codes or without " +
                       "them: damaged, or coded in a way no decoder here knows (libtiff: " +
                       (cause.empty() ? std::string("no reason given") : cause) + ")");
}

}  // namespace mosaiko
