#include <tinyexr.h>

// Index of this file, in order (it runs past 300 lines):
// - tinyexr_reason
// - sample_at
// - map_channels
// - convert_block: converts a block of w × h pixels from the file's channel planes
// - level_count: log2 of `size`, rounded down or up as the file's rounding mode says
// - check_tiles: tinyexr decodes every level of a tiled file
// - check_attributes: debian's tinyexr is built with its assertions
// - check_tile_table
// - check_exr_head
// - decode_exr: 8-bit sRGB, or RGBA when the file has an A channel

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"

namespace mosaiko {

namespace {

std::string tinyexr_reason(int status, const char* error) {
    std::string reason = error != nullptr ? error : "error " + std::to_string(status);
    if (error != nullptr) FreeEXRErrorMessage(error);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

struct HeaderGuard {
    EXRHeader header;
    HeaderGuard() { InitEXRHeader(&header); }
    ~HeaderGuard() { FreeEXRHeader(&header); }
};

// tinyexr frees the image itself when decoding fails, without clearing its pointers: only an
// image that loaded is ours to free.
struct ImageGuard {
    EXRImage image;
    bool loaded = false;
    ImageGuard() { InitEXRImage(&image); }
    ~ImageGuard() {
        if (loaded) FreeEXRImage(&image);
    }
};

float sample_at(const unsigned char* plane, int pixel_type, std::size_t index) {
    if (pixel_type == TINYEXR_PIXELTYPE_FLOAT) {
        float value;
        std::memcpy(&value, plane + 4 * index, 4);
        return value;
    }
    std::uint32_t value;  // UINT channels
    std::memcpy(&value, plane + 4 * index, 4);
    return static_cast<float>(value);
}

// Which of the file's channels feeds each of R, G, B, A (-1: none).
struct ChannelMap {
    int source[4] = {-1, -1, -1, -1};
    bool alpha() const { return source[3] >= 0; }
};

ChannelMap map_channels(const EXRHeader& header) {
    ChannelMap map;
    int luminance = -1;
    for (int c = 0; c < header.num_channels; ++c) {
        const char* name = header.channels[c].name;
        if (std::strcmp(name, "R") == 0)
            map.source[0] = c;
        else if (std::strcmp(name, "G") == 0)
            map.source[1] = c;
        else if (std::strcmp(name, "B") == 0)
            map.source[2] = c;
        else if (std::strcmp(name, "A") == 0)
            map.source[3] = c;
        else if (std::strcmp(name, "Y") == 0)
            luminance = c;
    }
    if (map.source[0] < 0 && map.source[1] < 0 && map.source[2] < 0) {
        if (luminance < 0) throw ImagingError("the picture has no R, G, B or Y channel");
        map.source[0] = map.source[1] = map.source[2] = luminance;  // grey: the same value thrice
    }
    return map;
}

// Linear light to 8-bit sRGB: a value is clamped to 0 … 1 (NaN counts as 0), put through the
// sRGB transfer function (12.92·v below 0.0031308, else 1.055·v^(1/2.4) − 0.055), scaled by 255
// and rounded to the nearest integer. Rather than a power for every sample, the 255 linear values
// at which the result steps up are found once, through the inverse of the curve: a sample's
// result is the number of them that it reaches.
class LinearToSrgb {
public:
    LinearToSrgb() {
        for (std::size_t k = 0; k < steps_.size(); ++k) {
            const double encoded = (double(k) + 0.5) / 255.0;
            steps_[k] = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
        }
    }
    std::uint8_t operator()(float linear) const {
        if (!(linear > 0.0f)) return 0;
        return std::uint8_t(std::upper_bound(steps_.begin(), steps_.end(), double(linear)) - steps_.begin());
    }

private:
    std::array<double, 255> steps_{};
};

// Alpha is not a light level: clamped to 0 … 1 (NaN counts as 0), scaled by 255 and rounded.
std::uint8_t alpha_to_8bit(float alpha) {
    if (!(alpha > 0.0f)) return 0;
    return std::uint8_t(std::lround(std::min(alpha, 1.0f) * 255.0f));
}

// Converts a block of w × h pixels from the file's channel planes (row length `plane_width`) to
// 8-bit samples at (x0, y0) in `out`; colour channels the file lacks are 0. OpenEXR's colour is
// premultiplied by its alpha: it is divided by the alpha (clamped to 1), where that is positive,
// before the curve, so that `out` holds straight alpha.
void convert_block(const EXRHeader& header, unsigned char* const* planes, const ChannelMap& map, int plane_width, int w,
                   int h, std::uint32_t x0, std::uint32_t y0, Image& out) {
    static const LinearToSrgb to_srgb;
    const std::size_t channels = channels_of(out.layout);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = out.row(y0 + std::uint32_t(y)) + std::size_t(x0) * channels;
        for (int x = 0; x < w; ++x) {
            const std::size_t index = std::size_t(y) * std::size_t(plane_width) + std::size_t(x);
            float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (std::size_t ch = 0; ch < channels; ++ch)
                if (const int source = map.source[ch]; source >= 0)
                    value[ch] = sample_at(planes[source], header.pixel_types[source], index);
            std::uint8_t* pixel = row + std::size_t(x) * channels;
            if (channels == 4) {
                const float alpha = std::min(value[3], 1.0f);
                if (alpha > 0.0f)
                    for (int ch = 0; ch < 3; ++ch) value[ch] /= alpha;
                pixel[3] = alpha_to_8bit(value[3]);
            }
            for (int ch = 0; ch < 3; ++ch) pixel[ch] = to_srgb(value[ch]);
        }
    }
}

constexpr std::uint8_t exr_signature[4] = {0x76, 0x2F, 0x31, 0x01};

// log2 of `size`, rounded down or up as the file's rounding mode says.
int level_count(std::uint64_t size, int rounding) {
    int log = 0;
    while ((std::uint64_t(1) << (log + 1)) <= size) ++log;
    if (rounding == TINYEXR_TILE_ROUND_UP && (std::uint64_t(1) << log) < size) ++log;
    return log + 1;
}

std::uint64_t level_size(std::uint64_t size, int level, int rounding) {
    const std::uint64_t step = std::uint64_t(1) << level;
    std::uint64_t scaled = size / step;
    if (rounding == TINYEXR_TILE_ROUND_UP && scaled * step < size) ++scaled;
    return std::max<std::uint64_t>(scaled, 1);
}

// The levels of a tiled file as tinyexr lays them out: one level, mipmaps (both sides halved
// together) or ripmaps (each side halved on its own), each cut into tiles of the header's size.
struct TileLevels {
    std::uint64_t width, height, tile_w, tile_h;
    int rounding, mode, x_levels, y_levels;

    TileLevels(const EXRHeader& header, std::uint64_t width_, std::uint64_t height_)
        : width(width_),
          height(height_),
          tile_w(std::uint64_t(std::max(header.tile_size_x, 1))),
          tile_h(std::uint64_t(std::max(header.tile_size_y, 1))),
          rounding(header.tile_rounding_mode),
          mode(header.tile_level_mode),
          x_levels(mode == TINYEXR_TILE_ONE_LEVEL       ? 1
                   : mode == TINYEXR_TILE_MIPMAP_LEVELS ? level_count(std::max(width, height), rounding)
                                                        : level_count(width, rounding)),
          y_levels(mode == TINYEXR_TILE_RIPMAP_LEVELS ? level_count(height, rounding) : 1) {}

    // A mipmap level is named (lx, lx); a ripmap level (lx, ly).
    bool has_level(int lx, int ly) const {
        return lx >= 0 && lx < x_levels && ly >= 0 && (mode == TINYEXR_TILE_MIPMAP_LEVELS ? ly == lx : ly < y_levels);
    }
    std::uint64_t level_width(int lx) const { return level_size(width, lx, rounding); }
    std::uint64_t level_height(int ly) const { return level_size(height, ly, rounding); }
    std::uint64_t tiles_in(int lx, int ly) const {
        return ((level_width(lx) + tile_w - 1) / tile_w) * ((level_height(ly) + tile_h - 1) / tile_h);
    }
    // Calls `visit(lx, ly)` for every level, in the order of the file's offset table.
    template <typename Visit>
    void each_level(Visit visit) const {
        for (int ly = 0; ly < y_levels; ++ly)
            for (int lx = 0; lx < x_levels; ++lx) visit(lx, mode == TINYEXR_TILE_MIPMAP_LEVELS ? lx : ly);
    }
};

// tinyexr decodes every level of a tiled file, each tile into planes of the whole tile size for
// every channel, however little of the tile lies inside its level, beside a record and a file
// offset for the tile. Those and the picture must keep to the limit together; a tile size from
// the header is not bounded otherwise.
void check_tiles(const EXRHeader& header, std::uint64_t width, std::uint64_t height, std::uint64_t picture_bytes) {
    const TileLevels levels(header, width, height);
    const std::uint64_t channels = std::uint64_t(std::max(header.num_channels, 0));
    const std::uint64_t budget = max_decoded_bytes - std::min(picture_bytes, max_decoded_bytes);
    const auto too_large = [&](const std::string& what) {
        throw ImagingError("decoding the picture (" + std::to_string(width) + "×" + std::to_string(height) +
                           ") in tiles of " + std::to_string(levels.tile_w) + "×" + std::to_string(levels.tile_h) +
                           " needs " + what + " beside the picture, which would take more than 512 MiB");
    };
    // Each factor is below 2^32, so no product of two overflows.
    const std::uint64_t tile_pixels = levels.tile_w * levels.tile_h;
    if (tile_pixels > budget || channels * tile_pixels * 4 > budget)
        too_large("planes of one tile for its " + std::to_string(channels) + " channels");
    const std::uint64_t per_tile = sizeof(EXRTile) + 8 + channels * (sizeof(void*) + tile_pixels * 4);
    std::uint64_t tiles = 0;
    levels.each_level([&](int lx, int ly) {
        tiles += levels.tiles_in(lx, ly);
        if (tiles > budget / per_tile)
            too_large("at least " + std::to_string(tiles) + " tiles over its levels (" +
                      std::to_string((tiles * per_tile) >> 20) + " MiB or more)");
    });
}

// Debian's tinyexr is built with its assertions, and some of them stand where a damaged header
// would be refused: a "tiles" attribute of another size than 9 bytes, with a tile side of 0 or
// with an unknown level mode, or a "type" attribute other than the version's flags say aborts the
// whole program, and a "name" or "type" attribute without its terminating zero is read past its
// end. tinyexr also reads a line order other than increasing Y as if it turned the picture upside
// down, which in a tiled file leaves rows of the picture unwritten: the thumbnail would show
// whatever the memory held before. The attributes are walked here first, as tinyexr walks them
// (name, type, 32-bit size, data, up to an empty name), and such a header is refused; anything
// else that is wrong is left to tinyexr's messages.
std::size_t check_attributes(FileBytes file) {
    std::size_t at = 8;  // past the signature and the version field
    const auto text_end = [&](std::size_t from) {
        if (from >= file.size()) return file.size();
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(file.data() + from, 0, file.size() - from));
        return end == nullptr ? file.size() : std::size_t(end - file.data());
    };
    while (at < file.size() && file[at] != 0) {
        const std::size_t name_end = text_end(at);
        if (name_end >= file.size()) return 0;
        const std::string_view name(reinterpret_cast<const char*>(file.data() + at), name_end - at);
        const std::size_t type_end = text_end(name_end + 1);
        if (type_end >= file.size() || file.size() - type_end < 5) return 0;
        const std::uint32_t size = le32(file, type_end + 1);
        const std::size_t data = type_end + 5;
        if (size > file.size() - data) return 0;
        if (name == "tiles" && size != 9)
            throw ImagingError("corrupt header (a \"tiles\" attribute of " + std::to_string(size) + " bytes)");
        if (name == "tiles") {
            // tinyexr divides by the tile sizes, and asserts on a level mode it does not know.
            const std::uint32_t tile_w = le32(file, data), tile_h = le32(file, data + 4);
            if (tile_w == 0 || tile_h == 0)
                throw ImagingError("corrupt header (tiles of " + std::to_string(tile_w) + "×" + std::to_string(tile_h) +
                                   ")");
            if ((file[data + 8] & 3) == 3) throw ImagingError("corrupt header (an unknown tile level mode)");
        }
        if (name == "lineOrder" && size > 0 && file[data] != 0)
            throw ImagingError("files stored in another line order than increasing Y (order " +
                               std::to_string(file[data]) + ") are not supported");
        if ((name == "name" || name == "type") && size > 0 && std::memchr(file.data() + data, 0, size) == nullptr)
            throw ImagingError("corrupt header (a \"" + std::string(name) + "\" attribute without its end)");
        if (name == "type" && size > 0 && file[data] != 0) {
            // tinyexr asserts on any other part type, and on one that contradicts the version's
            // tiled flag.
            const std::string_view type(reinterpret_cast<const char*>(file.data() + data));
            const bool tiled = (file[5] & 0x02) != 0;
            if (!(type == "scanlineimage" && !tiled) && !(type == "tiledimage" && tiled))
                throw ImagingError("unsupported or contradictory part type \"" + std::string(type) + "\"");
        }
        at = data + size;
    }
    return at < file.size() ? at + 1 : 0;
}

// tinyexr follows a tiled file's offset table and each tile's own coordinates without checking
// them against the file and the levels, and a damaged one makes it read far outside the file.
// Every entry of the table, which follows the header, must lead to a tile record (x, y, level x,
// level y, data size) of an existing tile whose data lies inside the file.
void check_tile_table(FileBytes file, std::size_t table_start, const EXRHeader& header, std::uint64_t width,
                      std::uint64_t height) {
    const auto corrupt = [](const std::string& what) { throw ImagingError("corrupt tile table (" + what + ")"); };
    const TileLevels levels(header, width, height);
    std::uint64_t count = 0;
    levels.each_level([&](int lx, int ly) { count += levels.tiles_in(lx, ly); });
    if (table_start == 0 || count > (file.size() - std::min(table_start, file.size())) / 8)
        corrupt("the file ends within it");
    const std::uint64_t table_end = table_start + 8 * count;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t offset = std::uint64_t(le32(file, table_start + 8 * i)) |
                                     std::uint64_t(le32(file, table_start + 8 * i + 4)) << 32;
        if (offset < table_end || offset > file.size() || file.size() - offset < 20)
            corrupt("tile " + std::to_string(i) + " lies outside the file");
        const auto field = [&](int k) { return std::int32_t(le32(file, offset + 4 * k)); };
        const std::int32_t x = field(0), y = field(1), lx = field(2), ly = field(3), size = field(4);
        if (!levels.has_level(lx, ly))
            corrupt("tile " + std::to_string(i) + " names a level the picture does not have");
        if (x < 0 || y < 0 || std::uint64_t(x) * levels.tile_w >= levels.level_width(lx) ||
            std::uint64_t(y) * levels.tile_h >= levels.level_height(ly))
            corrupt("tile " + std::to_string(i) + " lies outside its level");
        if (size <= 0 || std::uint64_t(size) > file.size() - offset - 20)
            corrupt("the data of tile " + std::to_string(i) + " runs past the end of the file");
    }
}

}  // namespace

// The attributes that give the size and the channels come in no fixed order and may run past the
// head: the signature and the version field are checked here, the rest in the decoder.
void check_exr_head(FileBytes head, std::uint64_t) {
    if (head.size() < sizeof exr_signature || std::memcmp(head.data(), exr_signature, sizeof exr_signature) != 0)
        throw ImagingError("not an OpenEXR file (it does not begin with the OpenEXR signature 76 2F 31 01)");
    EXRVersion version{};
    const int status = ParseEXRVersionFromMemory(&version, head.data(), head.size());
    if (status != TINYEXR_SUCCESS)
        throw ImagingError("not a valid OpenEXR file (error " + std::to_string(status) + ")");
    if (version.multipart || version.non_image) throw ImagingError("multi-part and deep files are not supported");
}

// 8-bit sRGB, or RGBA when the file has an A channel, converted from the file's linear samples as
// convert_block says; a luminance-only file is grey RGB.
void decode_exr(FileBytes file, Image& out) {
    check_exr_head(file, file.size());
    EXRVersion version{};
    int status = ParseEXRVersionFromMemory(&version, file.data(), file.size());

    const std::size_t header_end = check_attributes(file);
    HeaderGuard header;
    const char* error = nullptr;
    status = ParseEXRHeaderFromMemory(&header.header, &version, file.data(), file.size(), &error);
    if (status != TINYEXR_SUCCESS) throw ImagingError("cannot read the header: " + tinyexr_reason(status, error));
    const EXRBox2i& window = header.header.data_window;
    const std::int64_t width = std::int64_t(window.max_x) - window.min_x + 1;
    const std::int64_t height = std::int64_t(window.max_y) - window.min_y + 1;
    if (width <= 0 || height <= 0 || width > 0xFFFFFFFF || height > 0xFFFFFFFF)
        throw ImagingError("invalid data window");
    const ChannelMap map = map_channels(header.header);
    const PixelLayout layout = map.alpha() ? PixelLayout::rgba8 : PixelLayout::rgb8;
    // tinyexr holds every channel of the file as 32-bit floats, not only the four we use, and
    // the 8-bit picture is converted out of them.
    const std::uint64_t channels = std::uint64_t(std::max(header.header.num_channels, 0));
    check_working_size(std::uint64_t(width), std::uint64_t(height), 4 * channels + bytes_per_pixel(layout),
                       ("the planes of its " + std::to_string(channels) + " channels").c_str());

    if (header.header.tiled) {
        check_tiles(header.header, std::uint64_t(width), std::uint64_t(height),
                    std::uint64_t(width) * std::uint64_t(height) * bytes_per_pixel(layout));
        check_tile_table(file, header_end, header.header, std::uint64_t(width), std::uint64_t(height));
    }

    for (int c = 0; c < header.header.num_channels; ++c)
        if (header.header.pixel_types[c] == TINYEXR_PIXELTYPE_HALF)
            header.header.requested_pixel_types[c] = TINYEXR_PIXELTYPE_FLOAT;
    ImageGuard image;
    // When decoding fails, tinyexr frees the channel planes it made only up to the image's
    // channel count, which it sets on success alone; setting it first lets it free them all.
    image.image.num_channels = header.header.num_channels;
    status = LoadEXRImageFromMemory(&image.image, &header.header, file.data(), file.size(), &error);
    if (status != TINYEXR_SUCCESS) throw ImagingError("cannot read the pixels: " + tinyexr_reason(status, error));
    image.loaded = true;

    out.allocate(std::uint32_t(width), std::uint32_t(height), layout);
    if (image.image.tiles == nullptr) {
        if (image.image.images == nullptr || image.image.width != width || image.image.height != height)
            throw ImagingError("the decoded size differs from the header's");
        convert_block(header.header, image.image.images, map, image.image.width, image.image.width, image.image.height,
                      0, 0, out);
        return;
    }
    // Tiles of the full-resolution level, each placed by its index.
    std::memset(out.samples.data(), 0, out.byte_size());
    const int tile_w = header.header.tile_size_x, tile_h = header.header.tile_size_y;
    for (int t = 0; t < image.image.num_tiles; ++t) {
        const EXRTile& tile = image.image.tiles[t];
        const std::int64_t x0 = std::int64_t(tile.offset_x) * tile_w, y0 = std::int64_t(tile.offset_y) * tile_h;
        if (tile.level_x != 0 || tile.level_y != 0 || x0 < 0 || y0 < 0 || tile.width < 0 || tile.height < 0 ||
            x0 + tile.width > width || y0 + tile.height > height)
            continue;
        convert_block(header.header, tile.images, map, tile_w, tile.width, tile.height, std::uint32_t(x0),
                      std::uint32_t(y0), out);
    }
}

}  // namespace mosaiko
