#include <tiffio.h>

// Index of this file, in order (it runs past 300 lines):
// - is_plain_rgb8: the common case, 8-bit RGB or RGBA samples stored pixel by pixel in strips, is read as it is
// - unpremultiply: straight alpha from premultiplied, `pixels` RGBA pixels from `p` on
// - unpremultiply
// - read_plain: strips give their rows in order
// - check_rgba_reader_size: libtiff's RGBA reader fills a raster of four bytes a pixel
// - read_through_rgba: everything else (palette, grey, 16-bit, YCbCr, CMYK, tiles
// - wide_samples
// - put_wide_pixels: puts `count` pixels of one block of libtiff's samples (a row of a strip
// - read_wide: strips of pixels stored together give their rows in order
// - first_page_tags
// - read_by_rows: whether the page's samples go through read_plain or read_wide
// - tiff_fitted_bytes: beside the resampler
// - check_tiff_declared: the RGBA reader's raster takes four bytes a pixel
// - check_tiff_head: the size is checked when the first directory lies in the head (it does in most files
// - decode_tiff_into: the first page, as 8-bit RGB, or 8-bit RGBA with straight alpha when the page has alpha
// - decode_tiff
// - decode_tiff_fitted

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imaging/exif.h"
#include "imaging/formats/byte_order.h"
#include "imaging/formats/fitted_rows.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/tiff_colour.h"
#include "imaging/formats/tiff_fax.h"
#include "imaging/formats/tiff_memory.h"
#include "imaging/formats/tiff_reasons.h"

namespace mosaiko {

namespace {

// The common case, 8-bit RGB or RGBA samples stored pixel by pixel in strips, is read as it is:
// exact straight alpha, and no round trip through libtiff's premultiplied raster.
bool is_plain_rgb8(TIFF* tiff, bool& alpha, bool& associated) {
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
    if (TIFFIsTiled(tiff) || !TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar))
        return false;
    if (bits != 8 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG) return false;
    if (samples == 3) {
        alpha = false;
        return true;
    }
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    if (samples != 4 || !TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) || extra_count != 1)
        return false;
    if (extra[0] != EXTRASAMPLE_UNASSALPHA && extra[0] != EXTRASAMPLE_ASSOCALPHA) return false;
    alpha = true;
    associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    return true;
}

// Straight alpha from premultiplied, `pixels` RGBA pixels from `p` on.
void unpremultiply(std::uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            const unsigned v = a == 0 ? 0 : (p[c] * 255u + a / 2) / a;
            p[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
    }
}

void unpremultiply(Image& image) { unpremultiply(image.samples.data(), std::size_t(image.width) * image.height); }

// Strips give their rows in order: `out` may fit them as they come, when `orientation` allows.
void read_plain(TiffMemoryReader& reader, RowTarget& out, std::uint32_t width, std::uint32_t height, bool alpha,
                bool associated, int orientation) {
    const PixelLayout layout = alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    out.start(width, height, layout, orientation);
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(reader.get())) != std::uint64_t(width) * bytes_per_pixel(layout))
        reader.fail("unexpected row size");
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(reader.get(), out.row(y), y, 0) < 0 || reader.strip_short_of_its_size)
            reader.fail("cannot read row " + std::to_string(y));
        if (associated) unpremultiply(out.row(y), width);
        out.row_done(y);
    }
}

// libtiff's RGBA reader fills a raster of four bytes a pixel (a third more than an RGB picture)
// and decodes each strip or tile into a buffer of its own beside it, one a plane when the planes
// are separate: a single strip of 16-bit RGB takes six bytes a pixel. The raster must keep to the
// decoded-size limit and both together to what a step may take, 1.2 × that limit.
void check_rgba_reader_size(TIFF* tiff, std::uint32_t width, std::uint32_t height, bool alpha) {
    const std::uint64_t raster_bytes = std::uint64_t(width) * height * 4;
    std::uint64_t buffer_bytes = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (planar == PLANARCONFIG_SEPARATE) buffer_bytes *= alpha ? 4 : 3;
    if (raster_bytes > max_decoded_bytes || raster_bytes + buffer_bytes > max_decoded_bytes + max_decoded_bytes / 5)
        throw ImagingError("decoding the picture (" + std::to_string(width) + "×" + std::to_string(height) +
                           ") needs a raster of four bytes a pixel (" + std::to_string(raster_bytes >> 20) +
                           " MiB) and a " + (TIFFIsTiled(tiff) ? "tile" : "strip") + " buffer (" +
                           std::to_string(buffer_bytes >> 20) +
                           " MiB), more than 512 MiB for the raster or 614 MiB for both");
}

// Everything else (palette, grey, 16-bit, YCbCr, CMYK, tiles, separate planes) goes through
// libtiff's RGBA reader, which premultiplies alpha; that is undone afterwards.
void read_through_rgba(TiffMemoryReader& reader, Image& out, std::uint32_t width, std::uint32_t height) {
    char message[1024] = "";
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageOK(reader.get(), message) || !TIFFRGBAImageBegin(&rgba, reader.get(), 1, message))
        throw ImagingError(unreadable_tiff(reader.get(), message));
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&rgba};
    const bool alpha = rgba.alpha != 0;
    check_decoded_size(width, height, alpha ? PixelLayout::rgba8 : PixelLayout::rgb8);
    check_rgba_reader_size(reader.get(), width, height, alpha);
    // Rows in the file's own order; the Orientation tag is applied with the EXIF orientations.
    rgba.req_orientation = rgba.orientation;
    // The raster needs four bytes a pixel; an RGB result is packed down in place afterwards.
    out.width = width;
    out.height = height;
    out.layout = PixelLayout::rgba8;
    out.samples.resize_uninitialised(out.byte_size());
    auto* raster = reinterpret_cast<std::uint32_t*>(out.samples.data());
    if (!TIFFRGBAImageGet(&rgba, raster, width, height) || reader.strip_short_of_its_size)
        reader.fail("cannot read the pixels");

    std::uint8_t* bytes = out.samples.data();
    const std::size_t pixels = std::size_t(width) * height;
    const std::size_t step = alpha ? 4 : 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t packed;
        std::memcpy(&packed, bytes + 4 * i, 4);
        std::uint8_t* to = bytes + step * i;  // never ahead of the pixel being read
        to[0] = static_cast<std::uint8_t>(TIFFGetR(packed));
        to[1] = static_cast<std::uint8_t>(TIFFGetG(packed));
        to[2] = static_cast<std::uint8_t>(TIFFGetB(packed));
        if (alpha) to[3] = static_cast<std::uint8_t>(TIFFGetA(packed));
    }
    out.layout = alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    out.samples.resize_uninitialised(out.byte_size());
    if (alpha) unpremultiply(out);
}

// Samples wider than 8 bits that libtiff's RGBA reader refuses (12- and 32-bit integers, 32- and
// 64-bit floats) or reads without their alpha (16-bit grey with alpha): grey or RGB, with at most
// one alpha sample, in strips or tiles, pixel by pixel or in separate planes. libtiff hands them
// over as stored, 12-bit ones packed, the others in the machine's byte order; they are brought to
// 8 bits here.
struct WideSamples {
    int bits = 0;
    bool floating = false;
    bool signed_integers = false;  // two's complement, read from the lowest value up
    bool white_is_zero = false;
    int colour = 0;           // 1 for grey, 3 for RGB
    int samples = 0;          // colour, plus one for alpha
    bool separate = false;    // one plane a sample
    bool associated = false;  // alpha premultiplied
};

bool wide_samples(TIFF* tiff, WideSamples& wide) {
    std::uint16_t bits = 0, format = SAMPLEFORMAT_UINT, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar))
        return false;
    const bool integer_widths = (format == SAMPLEFORMAT_UINT && (bits == 12 || bits == 16 || bits == 32)) ||
                                (format == SAMPLEFORMAT_INT && (bits == 16 || bits == 32));
    const bool float_widths = format == SAMPLEFORMAT_IEEEFP && (bits == 32 || bits == 64);
    if (!integer_widths && !float_widths) return false;
    if (photometric == PHOTOMETRIC_RGB)
        wide.colour = 3;
    else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        wide.colour = 1;
    else
        return false;
    if (samples != wide.colour && samples != wide.colour + 1) return false;
    if (samples == wide.colour + 1) {
        std::uint16_t extra_count = 0;
        std::uint16_t* extra = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) || extra_count != 1) return false;
        if (extra[0] != EXTRASAMPLE_UNASSALPHA && extra[0] != EXTRASAMPLE_ASSOCALPHA) return false;
        wide.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    // 16-bit pixels without alpha keep the RGBA reader, which has always read them.
    if (format == SAMPLEFORMAT_UINT && bits == 16 && samples == wide.colour) return false;
    wide.bits = bits;
    wide.floating = format == SAMPLEFORMAT_IEEEFP;
    wide.signed_integers = format == SAMPLEFORMAT_INT;
    wide.white_is_zero = photometric == PHOTOMETRIC_MINISWHITE;
    wide.samples = samples;
    wide.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    return true;
}

// Sample i of a row as libtiff delivers it, in 8 bits. Integers: v × 255 / (2^bits − 1), rounded
// (the divisor is odd, so no value lies on a half). Floats: clamped to 0 … 1, then × 255 rounded
// half away from zero; what lies beyond 1 (a highlight of a high-dynamic-range picture) becomes
// white, what lies below 0 black, and no curve is applied: the samples are taken as they would be
// shown. NaN becomes 0. White-is-zero grey is turned around before it is scaled.
std::uint8_t wide_sample(const std::uint8_t* row, std::size_t i, const WideSamples& wide) {
    if (wide.floating) {
        double v = 0;
        if (wide.bits == 32) {
            float f;
            std::memcpy(&f, row + i * 4, 4);
            v = f;
        } else {
            std::memcpy(&v, row + i * 8, 8);
        }
        if (std::isnan(v)) v = 0;
        if (wide.white_is_zero) v = 1 - v;
        return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0, 1.0) * 255));
    }
    std::uint64_t v = 0;
    if (wide.bits == 12) {
        const std::size_t at = i * 12 / 8;
        v = i % 2 == 0 ? std::uint64_t(row[at]) << 4 | row[at + 1] >> 4
                       : std::uint64_t(row[at] & 0x0F) << 8 | row[at + 1];
    } else if (wide.bits == 16) {
        std::uint16_t u;
        std::memcpy(&u, row + i * 2, 2);
        v = u;
    } else {
        std::uint32_t u;
        std::memcpy(&u, row + i * 4, 4);
        v = u;
    }
    // A signed sample counts from the lowest value: −2^(bits−1) is 0, 2^(bits−1) − 1 the most. In
    // two's complement that is the stored bits with the top one turned over.
    if (wide.signed_integers) v ^= std::uint64_t(1) << (wide.bits - 1);
    const std::uint64_t max = (std::uint64_t(1) << wide.bits) - 1;
    if (wide.white_is_zero) v = max - v;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// Puts `count` pixels of one block of libtiff's samples (a row of a strip, or a row of a tile)
// into `target`: every sample of each pixel, or only sample `plane` when the planes are separate.
// Grey goes to all three colour channels.
void put_wide_pixels(const std::uint8_t* block, std::uint32_t count, int plane, const WideSamples& wide,
                     std::size_t channels, std::uint8_t* target) {
    const auto put = [&](std::uint8_t* pixel, int sample, std::uint8_t value) {
        if (sample < wide.colour && wide.colour == 1)
            pixel[0] = pixel[1] = pixel[2] = value;
        else if (sample < wide.colour)
            pixel[sample] = value;
        else
            pixel[3] = value;
    };
    for (std::uint32_t x = 0; x < count; ++x) {
        std::uint8_t* pixel = target + std::size_t(x) * channels;
        if (wide.separate) {
            put(pixel, plane, wide_sample(block, x, wide));
            continue;
        }
        for (int s = 0; s < wide.samples; ++s)
            put(pixel, s, wide_sample(block, std::size_t(x) * wide.samples + std::size_t(s), wide));
    }
}

// Strips of pixels stored together give their rows in order: `out` may fit them as they come, when
// `orientation` allows; separate planes and tiles are put together whole.
void read_wide(TiffMemoryReader& reader, RowTarget& out, std::uint32_t width, std::uint32_t height,
               const WideSamples& wide, int orientation) {
    TIFF* tiff = reader.get();
    const bool alpha = wide.samples > wide.colour;
    const PixelLayout layout = alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    check_decoded_size(width, height, layout);
    // One row, or one tile, of libtiff's samples (one plane's, when planes are separate) beside the
    // picture: a very wide picture of 64-bit samples would otherwise ask for gigabytes.
    const bool tiled = TIFFIsTiled(tiff);
    std::uint32_t tile_width = width, tile_height = 1;
    if (tiled && (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width) ||
                  !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height) || tile_width == 0 || tile_height == 0))
        reader.fail("the tiles have no size");
    const std::uint64_t block_bytes =
        static_cast<std::uint64_t>(tiled ? TIFFTileSize64(tiff) : TIFFScanlineSize64(tiff));
    const std::uint64_t block_row_bytes = static_cast<std::uint64_t>(tiled ? TIFFTileRowSize64(tiff) : block_bytes);
    const std::uint64_t picture_bytes = std::uint64_t(width) * height * bytes_per_pixel(layout);
    if (block_bytes == 0 || picture_bytes + block_bytes > max_decoded_bytes + max_decoded_bytes / 5)
        throw ImagingError("decoding the picture (" + std::to_string(width) + "×" + std::to_string(height) + ", " +
                           std::to_string(wide.bits) + "-bit samples) needs a " + (tiled ? "tile" : "row") + " of " +
                           std::to_string(block_bytes >> 20) + " MiB beside the picture, more than 614 MiB in all");
    const std::uint64_t samples_a_row = std::uint64_t(tile_width) * (wide.separate ? 1 : wide.samples);
    if (block_row_bytes * 8 < samples_a_row * std::uint64_t(wide.bits) || block_bytes < block_row_bytes * tile_height)
        reader.fail("unexpected row size");
    const int not_in_order = 0;
    out.start(width, height, layout, tiled || wide.separate ? not_in_order : orientation);
    std::vector<std::uint8_t> block(block_bytes);
    const std::size_t channels = bytes_per_pixel(layout);
    const int planes = wide.separate ? wide.samples : 1;
    if (!tiled) {
        // Plane by plane, each from its top: libtiff decodes a compressed strip from its start
        // whenever the rows asked for leave it, and alternating planes row by row would make it
        // decode each strip again for every row.
        for (int plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(tiff, block.data(), y, std::uint16_t(plane)) < 0 || reader.strip_short_of_its_size)
                    reader.fail("cannot read row " + std::to_string(y));
                put_wide_pixels(block.data(), width, plane, wide, channels, out.row(y));
                if (plane + 1 < planes) continue;
                if (wide.associated) unpremultiply(out.row(y), width);
                out.row_done(y);
            }
    } else {
        for (std::uint32_t top = 0; top < height; top += tile_height)
            for (std::uint32_t left = 0; left < width; left += tile_width)
                for (int plane = 0; plane < planes; ++plane) {
                    const std::uint32_t tile = TIFFComputeTile(tiff, left, top, 0, std::uint16_t(plane));
                    if (TIFFReadEncodedTile(tiff, tile, block.data(), static_cast<tmsize_t>(block_bytes)) < 0 ||
                        reader.strip_short_of_its_size)
                        reader.fail("cannot read the tile at " + std::to_string(left) + "," + std::to_string(top));
                    const std::uint32_t columns = std::min(tile_width, width - left);
                    for (std::uint32_t r = 0; r < tile_height && top + r < height; ++r)
                        put_wide_pixels(block.data() + r * block_row_bytes, columns, plane, wide, channels,
                                        out.row(top + r) + std::size_t(left) * channels);
                }
    }
    if (tiled && wide.associated) unpremultiply(out.whole());  // tiles are never fitted as they come
}

// Image width or length from one 12-byte entry of a classic TIFF directory; 0 when unreadable.
std::uint32_t entry_value(FileBytes head, std::size_t at, bool big_endian) {
    const auto u16 = [&](std::size_t i) {
        return big_endian ? std::uint32_t(head[i]) << 8 | head[i + 1] : le16(head, i);
    };
    const auto u32 = [&](std::size_t i) { return big_endian ? be32(head, i) : le32(head, i); };
    if (u32(at + 4) != 1) return 0;
    if (u16(at + 2) == 3) return u16(at + 8);  // SHORT
    if (u16(at + 2) == 4) return u32(at + 8);  // LONG
    return 0;
}

// The tags of the first directory that decide whether decode_tiff_fitted fits the picture as it
// reads it, read through the file without libtiff: a classic TIFF's first directory, wherever it
// lies (writers often put it after the picture data). Tags with several values give their first.
struct PageTags {
    std::uint32_t width = 0, height = 0;
    std::uint32_t bits = 1, samples = 1, photometric = ~0u, planar = PLANARCONFIG_CONTIG;
    std::uint32_t orientation = ORIENTATION_TOPLEFT, sample_format = SAMPLEFORMAT_UINT;
    bool tiled = false;
    std::uint32_t extra_samples = 0, first_extra = 0;  // how many, and the kind of the first
    std::uint32_t profile_bytes = 0;                   // of the embedded ICC profile (tag 34675)
};

std::optional<PageTags> first_page_tags(const ByteSource& file) {
    std::uint8_t header[8];
    if (file.read_at(0, header, 8) != 8) return std::nullopt;
    const bool big = header[0] == 'M';
    const auto u16 = [big](const std::uint8_t* b) {
        return big ? std::uint32_t(b[0]) << 8 | b[1] : std::uint32_t(b[1]) << 8 | b[0];
    };
    const auto u32 = [big, &u16](const std::uint8_t* b) {
        return big ? u16(b) << 16 | u16(b + 2) : u16(b + 2) << 16 | u16(b);
    };
    if (u16(header + 2) != 42) return std::nullopt;  // BigTIFF: counted whole
    const std::uint64_t directory = u32(header + 4);
    std::uint8_t count_bytes[2];
    if (file.read_at(directory, count_bytes, 2) != 2) return std::nullopt;
    const std::uint32_t count = u16(count_bytes);
    std::vector<std::uint8_t> entries(std::size_t(count) * 12);
    if (file.read_at(directory + 2, entries.data(), entries.size()) != static_cast<long long>(entries.size()))
        return std::nullopt;
    PageTags tags;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries.data() + 12 * i;
        const std::uint32_t type = u16(entry + 2), values = u32(entry + 4);
        if (u16(entry) == TIFFTAG_ICCPROFILE) tags.profile_bytes = values;
        const std::uint32_t size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0 || values == 0) continue;
        std::uint8_t first[4];
        if (std::uint64_t(size) * values <= 4)
            std::memcpy(first, entry + 8, 4);
        else if (file.read_at(u32(entry + 8), first, size) != size)
            return std::nullopt;
        const std::uint32_t value = size == 2 ? u16(first) : u32(first);
        switch (u16(entry)) {
        case TIFFTAG_IMAGEWIDTH: tags.width = value; break;
        case TIFFTAG_IMAGELENGTH: tags.height = value; break;
        case TIFFTAG_BITSPERSAMPLE: tags.bits = value; break;
        case TIFFTAG_PHOTOMETRIC: tags.photometric = value; break;
        case TIFFTAG_ORIENTATION: tags.orientation = value; break;
        case TIFFTAG_SAMPLESPERPIXEL: tags.samples = value; break;
        case TIFFTAG_PLANARCONFIG: tags.planar = value; break;
        case TIFFTAG_SAMPLEFORMAT: tags.sample_format = value; break;
        case TIFFTAG_TILEWIDTH: tags.tiled = true; break;
        case TIFFTAG_EXTRASAMPLES: tags.extra_samples = values, tags.first_extra = value; break;
        default: break;
        }
    }
    return tags;
}

// Whether the page's samples go through read_plain or read_wide (not libtiff's RGBA reader) in
// strips of pixels stored together: the pages whose rows decode_tiff_fitted can fit as they come,
// as they are then delivered (`layout`). Where the tags leave it in doubt, no.
bool read_by_rows(const PageTags& tags, PixelLayout& layout) {
    const bool rgb = tags.photometric == PHOTOMETRIC_RGB;
    const bool grey = tags.photometric == PHOTOMETRIC_MINISBLACK || tags.photometric == PHOTOMETRIC_MINISWHITE;
    const std::uint32_t colour = rgb ? 3 : 1;
    const bool one_alpha = tags.extra_samples == 1 &&
                           (tags.first_extra == EXTRASAMPLE_UNASSALPHA || tags.first_extra == EXTRASAMPLE_ASSOCALPHA);
    const bool alpha = tags.samples == colour + 1 && one_alpha;
    if (tags.tiled || (!rgb && !grey) || (tags.samples != colour && !alpha) ||
        (tags.samples > 1 && tags.planar != PLANARCONFIG_CONTIG))
        return false;
    layout = alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    if (rgb && tags.bits == 8 && tags.sample_format == SAMPLEFORMAT_UINT) return true;  // read_plain
    const std::uint32_t format = tags.sample_format, bits = tags.bits;
    return (format == SAMPLEFORMAT_UINT && (bits == 12 || bits == 32 || (bits == 16 && alpha))) ||
           (format == SAMPLEFORMAT_INT && (bits == 16 || bits == 32)) ||
           (format == SAMPLEFORMAT_IEEEFP && (bits == 32 || bits == 64));
}

}  // namespace

// Beside the resampler: libtiff's row and ours as stored, and its codec's state (a JPEG strip's
// rows of blocks, zlib's window), the strips themselves being read in place.
std::optional<FittedHold> tiff_fitted_bytes(const ByteSource& file, FileBytes, std::uint32_t bound) {
    const std::optional<PageTags> tags = first_page_tags(file);
    Size fitted{};
    PixelLayout layout = PixelLayout::rgb8;
    if (!tags || !read_by_rows(*tags, layout) ||
        !fits_while_read({tags->width, tags->height}, int(tags->orientation), bound, fitted))
        return std::nullopt;
    const std::uint64_t stored_row = (std::uint64_t(tags->width) * tags->samples * tags->bits + 7) / 8;
    const std::uint64_t codec = std::uint64_t(tags->width) * 16 * 4 + (1 << 20);
    return FittedHold{fitted_while_read_bytes({tags->width, tags->height}, layout, bound, 2 * stored_row + codec),
                      tags->profile_bytes};
}

// The RGBA reader's raster takes four bytes a pixel; pages read by rows, what they deliver.
void check_tiff_declared(const ByteSource& file) {
    const std::optional<PageTags> tags = first_page_tags(file);
    if (!tags || tags->width == 0 || tags->height == 0) return;
    PixelLayout layout = PixelLayout::rgba8;
    if (!read_by_rows(*tags, layout)) layout = PixelLayout::rgba8;
    check_decoded_size(tags->width, tags->height, layout);
}

// The size is checked when the first directory lies in the head (it does in most files, right
// after the 8-byte header); BigTIFF files are left to libtiff.
void check_tiff_head(FileBytes head, std::uint64_t) {
    const bool little = head.size() >= 4 && head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) &&
                        head[3] == 0;
    const bool big = head.size() >= 4 && head[0] == 'M' && head[1] == 'M' && head[2] == 0 &&
                     (head[3] == 42 || head[3] == 43);
    if (!little && !big) throw ImagingError("not a TIFF file (it begins with neither \"II*\\0\" nor \"MM\\0*\")");
    if (head[little ? 2 : 3] != 42 || head.size() < 8) return;
    const std::uint64_t directory = big ? be32(head, 4) : le32(head, 4);
    if (directory + 2 > head.size()) return;
    const std::uint32_t count = big ? std::uint32_t(head[directory]) << 8 | head[directory + 1] : le16(head, directory);
    std::uint32_t width = 0, height = 0;
    for (std::uint32_t i = 0; i < count && directory + 2 + 12 * (i + 1) <= head.size(); ++i) {
        const std::size_t at = directory + 2 + 12 * i;
        const std::uint32_t tag = big ? std::uint32_t(head[at]) << 8 | head[at + 1] : le16(head, at);
        if (tag == 256) width = entry_value(head, at, big);
        if (tag == 257) height = entry_value(head, at, big);
    }
    if (width != 0 && height != 0) check_decoded_size(width, height, PixelLayout::rgb8);
}

namespace {

// The first page, as 8-bit RGB, or 8-bit RGBA with straight alpha when the page has alpha, into
// `target`, which may fit it as its rows come; `out` receives the orientation, date and profile.
void decode_tiff_into(FileBytes file, RowTarget& target, Image& out) {
    check_tiff_head(file, file.size());
    TiffMemoryReader reader(file);
    TIFF* tiff = reader.get();
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        reader.fail("the picture has no size");
    // The smallest layout first, before libtiff (or the fax rows' check) allocates anything for
    // the samples.
    check_decoded_size(width, height, PixelLayout::rgb8);
    read_fax_rows_as_written(reader);

    std::uint16_t stored_orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &stored_orientation);
    const int orientation = stored_orientation >= 1 && stored_orientation <= 8 ? stored_orientation : 1;
    bool alpha = false, associated = false, in_srgb = false;
    WideSamples wide;
    if (is_plain_rgb8(tiff, alpha, associated))
        read_plain(reader, target, width, height, alpha, associated, orientation);
    else if (wide_samples(tiff, wide))
        read_wide(reader, target, width, height, wide, orientation);
    // CMYK and L*a*b* samples come out in sRGB, through the file's profile or past one that
    // describes other samples than these: the profile does not go with the picture.
    else if (read_tiff_cmyk_or_lab(reader, target.whole(), width, height))
        in_srgb = true;
    else
        read_through_rgba(reader, target.whole(), width, height);
    out.orientation = orientation;
    // A classic TIFF file is itself the structure an EXIF block holds, so the same walk finds the
    // date in its Exif directory; libtiff would have to leave the page's directory to read it.
    const ExifFacts facts = exif_facts(file);
    out.taken_ms = facts.taken_ms;
    out.taken_offset_minutes = facts.taken_offset_minutes;
    // Tag 34675, the embedded ICC profile.
    std::uint32_t icc_length = 0;
    const void* icc = nullptr;
    if (!in_srgb && TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &icc_length, &icc) && icc != nullptr && icc_length > 0) {
        const auto* profile = static_cast<const std::uint8_t*>(icc);
        out.icc_profile.assign(profile, profile + icc_length);
    }
}

}  // namespace

void decode_tiff(FileBytes file, Image& out) { read_whole(decode_tiff_into, file, out); }

bool decode_tiff_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch) {
    return read_fitted(decode_tiff_into, file, bound, scratch);
}

}  // namespace mosaiko
