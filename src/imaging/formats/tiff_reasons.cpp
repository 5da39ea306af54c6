/*
 * Puts a TIFF page into words for error messages, going by its tags alone and decoding no pixels.
 * tiff_kind joins the bit depth, sample format, colour space, an unusual sample count and the
 * compression, in that order, and unreadable_tiff sets libtiff's reason beside that phrase. Both
 * need an open handle and describe whichever directory is current.
 */
#include "imaging/formats/tiff_reasons.h"

#include <cstdint>

namespace mosaiko {

namespace {

std::string colour_space(TIFF* tiff, std::uint16_t photometric, std::uint16_t samples) {
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return "white-is-zero grey";
    case PHOTOMETRIC_MINISBLACK: return "grey";
    case PHOTOMETRIC_RGB: return "RGB";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_MASK: return "transparency mask";
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        // For any other ink set the number of samples stands for the number of inks, an alpha
        // sample included: 6 samples give "6-ink".
        return inks == INKSET_CMYK ? "CMYK" : std::to_string(samples) + "-ink";
    }
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
    case PHOTOMETRIC_ICCLAB: return "ICC L*a*b*";
    case PHOTOMETRIC_ITULAB: return "ITU L*a*b*";
    case PHOTOMETRIC_CFA: return "colour-filter-array (a camera's raw)";
    case PHOTOMETRIC_LOGL: return "LogL";
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    case 34892: return "linear raw";
    default: return "photometric interpretation " + std::to_string(photometric);
    }
}

// The compressions people know by name; for others, libtiff's name or the scheme's number.
std::string compression_name(std::uint16_t scheme) {
    switch (scheme) {
    case COMPRESSION_CCITTRLE: return "CCITT modified Huffman (fax)";
    case COMPRESSION_CCITTFAX3: return "CCITT Group 3 (fax)";
    case COMPRESSION_CCITTFAX4: return "CCITT Group 4 (fax)";
    case COMPRESSION_OJPEG: return "old-style JPEG";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "Deflate";
    case COMPRESSION_JP2000:
    case 33003:
    case 33005: return "JPEG 2000";
    case COMPRESSION_ZSTD: return "Zstandard";
    case 50002: return "JPEG XL";
    default: break;
    }
    // libtiff can know a scheme by name though it was built without the decoder, so a name found
    // here does not mean the page can be decoded; tiff_kind asks TIFFIsCODECConfigured for that.
    const TIFFCodec* codec = TIFFFindCODEC(scheme);
    return codec != nullptr && codec->name != nullptr ? std::string(codec->name) : "scheme " + std::to_string(scheme);
}

}  // namespace

std::string tiff_kind(TIFF* tiff) {
    std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, samples = 1, photometric = 0, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    std::string kind = std::to_string(bits) + "-bit ";
    // Unsigned integers, the default format, add no word, so such a page reads simply "8-bit RGB".
    if (format == SAMPLEFORMAT_INT)
        kind += "signed ";
    else if (format == SAMPLEFORMAT_IEEEFP)
        kind += "floating-point ";
    else if (format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP)
        kind += "complex ";
    // The photometric tag has no default, hence TIFFGetField. When it is absent, photometric stays
    // 0 and the count below expects one sample.
    kind += TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ? colour_space(tiff, photometric, samples)
                                                                  : "samples of no named colour space";
    // The samples a pixel has in this colour space without extras. The count is named only when it
    // differs: RGB with alpha has 4 against 3 and gains ", 4 samples a pixel", while plain CMYK, 4
    // against 4, adds nothing.
    const int expected = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ||
                                 photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB ||
                                 photometric == PHOTOMETRIC_ITULAB || photometric == PHOTOMETRIC_LOGLUV
                             ? 3
                         : photometric == PHOTOMETRIC_SEPARATED ? 4
                                                                : 1;
    if (samples != expected) kind += ", " + std::to_string(samples) + " samples a pixel";
    if (compression != COMPRESSION_NONE) {
        kind += ", " + compression_name(compression) + " compression";
        if (!TIFFIsCODECConfigured(compression)) kind += ", which this libtiff cannot decode";
    }
    return kind;
}

std::string unreadable_tiff(TIFF* tiff, const std::string& libtiff_says) {
    return "a TIFF file of a kind Mosaiko cannot read (" + tiff_kind(tiff) + "; libtiff: " + libtiff_says + ")";
}

}  // namespace mosaiko
