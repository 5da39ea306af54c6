#include "imaging/formats/tiff_colour.h"

#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "imaging/colour_profile.h"
#include "imaging/formats/tiff_samples.h"

namespace mosaiko {

namespace {

enum class Space { cmyk, cie_lab, icc_lab };

struct ColourSamples {
    Space space = Space::cmyk;
    int bits = 0;     // 8 or 16
    int colour = 0;   // 4 inks; 3 for L*, a*, b*; 1 for L* alone
    int samples = 0;  // colour, plus one for alpha
};

bool colour_samples(TIFF* tiff, ColourSamples& kind) {
    std::uint16_t bits = 0, format = SAMPLEFORMAT_UINT, samples = 0, photometric = 0, inks = INKSET_CMYK;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    if (bits != 8 && bits != 16) return false;
    if (photometric == PHOTOMETRIC_SEPARATED) {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK || format != SAMPLEFORMAT_UINT) return false;
        kind.space = Space::cmyk;
        kind.colour = 4;
    } else if (photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB) {
        // CIE L*a*b* stores a* and b* signed, whichever sample format the file names.
        if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT) return false;
        kind.space = photometric == PHOTOMETRIC_CIELAB ? Space::cie_lab : Space::icc_lab;
        kind.colour = samples >= 3 ? 3 : 1;
    } else {
        return false;
    }
    if (samples == kind.colour + 1) {
        // Only straight alpha; other extra samples, and premultiplied alpha, stay libtiff's.
        std::uint16_t extra_count = 0;
        std::uint16_t* extra = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) || extra_count != 1 ||
            extra[0] != EXTRASAMPLE_UNASSALPHA)
            return false;
    } else if (samples != kind.colour) {
        return false;
    }
    kind.bits = bits;
    kind.samples = samples;
    return true;
}

// Sample i of a row in its own range: 0 … 255 or 0 … 65535.
unsigned sample(const std::uint8_t* row, std::size_t i, int bits) {
    if (bits == 8) return row[i];
    std::uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    return v;
}

// In 8 bits, rounded: v × 255 / 65535 for 16-bit samples.
std::uint8_t eight_bits(unsigned v, int bits) {
    return static_cast<std::uint8_t>(bits == 8 ? v : (v * 255u + 32767u) / 65535u);
}

// A pixel's L*, a* and b*. CIE's encoding stores a* and b* as two's complement (16-bit ones in
// 1/256ths), ICC's with 128 added (16-bit ones in 1/256ths too, as ICC version 2 encodes them).
void lab_of(const std::uint8_t* row, std::size_t pixel, const ColourSamples& kind, double* lab) {
    const std::size_t first = pixel * std::size_t(kind.samples);
    const double top = kind.bits == 8 ? 255.0 : 65535.0;
    lab[0] = sample(row, first, kind.bits) * 100.0 / top;
    lab[1] = lab[2] = 0;
    if (kind.colour == 1) return;
    for (int c = 1; c < 3; ++c) {
        const unsigned v = sample(row, first + std::size_t(c), kind.bits);
        if (kind.space == Space::cie_lab)
            lab[c] = kind.bits == 8 ? double(static_cast<std::int8_t>(v)) : static_cast<std::int16_t>(v) / 256.0;
        else
            lab[c] = kind.bits == 8 ? double(v) - 128.0 : v / 256.0 - 128.0;
    }
}

// Turns one row of samples into 8-bit RGB at `rgb` (3 bytes a pixel).
class RowConverter {
public:
    RowConverter(const ColourSamples& kind, std::span<const std::uint8_t> profile, std::uint32_t width)
        : kind_(kind), width_(width) {
        if (kind.space == Space::cmyk) {
            profile_.emplace(profile);
            if (profile_->usable()) inks_.resize(std::size_t(width) * 4);
        } else {
            lab_.resize(std::size_t(width) * 3);
        }
    }

    void convert(const std::uint8_t* row, std::uint8_t* rgb) {
        const std::size_t samples = std::size_t(kind_.samples);
        if (kind_.space != Space::cmyk) {
            for (std::uint32_t x = 0; x < width_; ++x) lab_of(row, x, kind_, lab_.data() + 3 * std::size_t(x));
            lab_to_srgb(lab_.data(), rgb, width_);
        } else if (!inks_.empty()) {
            // The profile's transform takes Adobe's inverted samples (0 is full ink); TIFF stores ink.
            for (std::uint32_t x = 0; x < width_; ++x)
                for (std::size_t c = 0; c < 4; ++c)
                    inks_[4 * x + c] = static_cast<std::uint8_t>(
                        255 - eight_bits(sample(row, x * samples + c, kind_.bits), kind_.bits));
            profile_->convert(inks_.data(), rgb, width_);
        } else {
            for (std::uint32_t x = 0; x < width_; ++x) {
                const unsigned k = 255u - eight_bits(sample(row, x * samples + 3, kind_.bits), kind_.bits);
                for (std::size_t c = 0; c < 3; ++c)
                    rgb[3 * x + c] = static_cast<std::uint8_t>(
                        k * (255u - eight_bits(sample(row, x * samples + c, kind_.bits), kind_.bits)) / 255u);
            }
        }
    }

private:
    const ColourSamples kind_;
    const std::uint32_t width_;
    std::optional<CmykToSrgb> profile_;
    std::vector<std::uint8_t> inks_;  // a row of inverted 8-bit inks, when the profile is used
    std::vector<double> lab_;         // a row of L*, a*, b*
};

std::span<const std::uint8_t> embedded_profile(TIFF* tiff) {
    std::uint32_t length = 0;
    const void* bytes = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &bytes) || bytes == nullptr) return {};
    return {static_cast<const std::uint8_t*>(bytes), length};
}

}  // namespace

bool read_tiff_cmyk_or_lab(TiffMemoryReader& reader, Image& out, std::uint32_t width, std::uint32_t height) {
    ColourSamples kind;
    if (!colour_samples(reader.get(), kind)) return false;
    const bool alpha = kind.samples > kind.colour;
    const PixelLayout layout = alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    check_decoded_size(width, height, layout);
    RowConverter converter(kind, embedded_profile(reader.get()), width);
    TiffRows rows(reader,
                  {width, height, kind.samples, kind.bits, std::uint64_t(width) * height * bytes_per_pixel(layout)});
    std::vector<std::uint8_t> rgb(alpha ? std::size_t(width) * 3 : 0);
    out.allocate(width, height, layout);
    rows.read([&](std::uint32_t y, const std::uint8_t* row) {
        std::uint8_t* to = out.row(y);
        if (!alpha) return converter.convert(row, to);
        converter.convert(row, rgb.data());
        for (std::uint32_t x = 0; x < width; ++x) {
            std::memcpy(to + 4 * std::size_t(x), rgb.data() + 3 * std::size_t(x), 3);
            to[4 * std::size_t(x) + 3] =
                eight_bits(sample(row, std::size_t(x) * kind.samples + kind.colour, kind.bits), kind.bits);
        }
    });
    return true;
}

}  // namespace mosaiko
