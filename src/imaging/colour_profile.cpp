#include "imaging/colour_profile.h"
// Index of this file, in order (it runs past 300 lines):
// - colorants: the matrix whose columns are a profile's red, green and blue colorants (XYZ, D50)
// - invert
// - matrix_shaper
// - quiet_lcms: a profile that lcms cannot read is ignored, so its complaints are not for the user
// - counted_malloc
// - counted_free
// - counted_realloc
// - counted_context: the context in which the kept transforms are built, with counted memory and no complaints
// - is_identity: whether the transform maps every colour of a 9-level grid to itself within one level
// - build_in
// - build: builds a profile's transforms and counts what they keep
// - transforms_for
// - convert_to_srgb
// - CmykToSrgb::usable
// - CmykToSrgb::convert
// - lab_to_srgb

#include "imaging/worker_memory.h"

#include <lcms2.h>
#include <lcms2_plugin.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mosaiko {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// A profile made of three tone curves and a matrix (nearly every camera's and phone's) goes to
// sRGB through tables: each sample to linear light, the 3 × 3 matrix from the profile's primaries
// to sRGB's, then sRGB's curve. That is what lcms computes for such a pair with any intent, within
// a level, at a third of its cost; it keeps tagged photos as fast as untagged ones.
struct MatrixShaper {
    // Fixed point with 14 fraction bits throughout: linear light 0 … 1 is 0 … 16384, and so is
    // the index into sRGB's curve; the matrix's entries (at most about 2 in size) keep every sum
    // within 32 bits. Integer arithmetic keeps the loop at a few instructions a sample.
    static constexpr int fraction_bits = 14;
    static constexpr std::int32_t one = 1 << fraction_bits;
    static_assert(std::int64_t(one) * one * 8 <= (std::int64_t(1) << 31), "a row's sum must fit 32 bits");
    std::array<std::array<std::int32_t, 256>, 3> to_linear;
    std::array<std::array<std::int32_t, 3>, 3> matrix;
    std::array<std::uint8_t, one + 1> to_srgb;

    void apply(std::uint8_t* pixels, std::size_t count, std::size_t step) const {
        // The matrix in locals and all three samples read before any is written: stores through
        // a byte pointer could alias the tables, which would make the compiler reload them.
        constexpr std::int32_t half = 1 << (fraction_bits - 1);
        const std::int32_t m00 = matrix[0][0], m01 = matrix[0][1], m02 = matrix[0][2];
        const std::int32_t m10 = matrix[1][0], m11 = matrix[1][1], m12 = matrix[1][2];
        const std::int32_t m20 = matrix[2][0], m21 = matrix[2][1], m22 = matrix[2][2];
        const std::int32_t* const red = to_linear[0].data();
        const std::int32_t* const green = to_linear[1].data();
        const std::int32_t* const blue = to_linear[2].data();
        const std::uint8_t* const encode = to_srgb.data();
        const auto level = [&](std::int32_t sum) { return encode[std::clamp((sum + half) >> fraction_bits, 0, one)]; };
        for (std::size_t i = 0; i < count; ++i, pixels += step) {
            const std::int32_t r = red[pixels[0]], g = green[pixels[1]], b = blue[pixels[2]];
            const std::uint8_t out_r = level(m00 * r + m01 * g + m02 * b);
            const std::uint8_t out_g = level(m10 * r + m11 * g + m12 * b);
            const std::uint8_t out_b = level(m20 * r + m21 * g + m22 * b);
            pixels[0] = out_r;
            pixels[1] = out_g;
            pixels[2] = out_b;
        }
    }
};

}  // namespace

// How one profile's pictures are brought to sRGB: through tables for a matrix-shaper profile,
// through lcms for any other (one transform per layout, built without lcms's one-pixel cache,
// which is what lets threads share it), or not at all when neither is set. A CMYK profile has
// its own transform, used while the picture is decoded.
struct ProfileTransforms {
    std::size_t bytes = 0;                 // the memory these take, lcms's counted as it built them
    std::unique_ptr<MatrixShaper> tables;  // serves RGB and RGBA alike
    TransformHandle rgb;
    TransformHandle rgba;
    TransformHandle cmyk;  // a CMYK profile's: inverted CMYK to sRGB RGB
};

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// The matrix whose columns are a profile's red, green and blue colorants (XYZ, D50).
bool colorants(cmsHPROFILE profile, Matrix& m) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        if (xyz == nullptr) return false;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return true;
}

bool invert(const Matrix& m, Matrix& inverse) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::abs(det) < 1e-12) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return true;
}

// How far a tone curve may stray past 0 … 1 from rounding in its table and still be clamped.
constexpr float curve_slack = 1e-3f;
// The largest sum of a matrix row's magnitudes whose products keep every sum within 32 bits,
// with room for the rounding of the entries and of the sum.
constexpr double max_row_magnitude = 7.99;

std::unique_ptr<MatrixShaper> matrix_shaper(cmsHPROFILE profile, cmsHPROFILE srgb) {
    if (!cmsIsMatrixShaper(profile)) return nullptr;
    Matrix source{}, target{}, target_inverse{};
    if (!colorants(profile, source) || !colorants(srgb, target) || !invert(target, target_inverse)) return nullptr;
    auto tables = std::make_unique<MatrixShaper>();
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        if (curve == nullptr) return nullptr;
        for (int v = 0; v < 256; ++v) {
            // A curve that leaves 0 … 1 (a hostile or broken profile: a negative gamma, an offset
            // above one) does not fit the fixed point; lcms, which clamps, takes such a profile.
            const float linear = cmsEvalToneCurveFloat(curve, float(v) / 255.0f);
            if (!(linear >= -curve_slack && linear <= 1.0f + curve_slack)) return nullptr;
            tables->to_linear[c][v] =
                static_cast<std::int32_t>(std::lround(std::clamp(linear, 0.0f, 1.0f) * MatrixShaper::one));
        }
    }
    for (int r = 0; r < 3; ++r) {
        double row_magnitude = 0;
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += target_inverse[r][k] * source[k][c];
            if (!std::isfinite(sum)) return nullptr;
            row_magnitude += std::abs(sum);
            tables->matrix[r][c] = static_cast<std::int32_t>(std::lround(sum * MatrixShaper::one));
        }
        // Three products of at most one × one (2^28) each must sum within 32 bits: beyond the
        // fixed point's range, lcms does it.
        if (row_magnitude > max_row_magnitude) return nullptr;
    }
    const auto* srgb_curve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
    if (srgb_curve == nullptr) return nullptr;
    cmsToneCurve* encode = cmsReverseToneCurve(srgb_curve);
    if (encode == nullptr) return nullptr;
    for (int i = 0; i <= MatrixShaper::one; ++i) {
        const float v = cmsEvalToneCurveFloat(encode, float(i) / float(MatrixShaper::one));
        tables->to_srgb[i] = static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
    }
    cmsFreeToneCurve(encode);
    return tables;
}

// A profile that lcms cannot read is ignored, so its complaints are not for the user.
void quiet_lcms(cmsContext, cmsUInt32Number, const char*) {}

// The transforms kept are bounded by the memory they take, which only lcms knows: its allocations
// for them go through these functions, which count what each thread holds. Transforms are built
// one at a time on one thread, so what that thread's count grew by while building is what the
// transforms keep (the profile lcms parsed is freed again before the count is read).
constexpr std::size_t block_header = alignof(std::max_align_t);
constexpr cmsUInt32Number lcms_allocation_limit = 512u << 20;  // lcms's own refusal, kept

void* counted_malloc(cmsContext, cmsUInt32Number size) {
    if (size > lcms_allocation_limit) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(block_header + size));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    lcms_bytes_held_on_this_thread() += size;
    return block + block_header;
}

void counted_free(cmsContext, void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - block_header;
    cmsUInt32Number size = 0;
    std::memcpy(&size, block, sizeof size);
    lcms_bytes_held_on_this_thread() -= size;
    std::free(block);
}

void* counted_realloc(cmsContext context, void* pointer, cmsUInt32Number size) {
    void* moved = counted_malloc(context, size);
    if (moved == nullptr || pointer == nullptr) return moved;
    cmsUInt32Number old_size = 0;
    std::memcpy(&old_size, static_cast<unsigned char*>(pointer) - block_header, sizeof old_size);
    std::memcpy(moved, pointer, std::min(old_size, size));
    counted_free(context, pointer);
    return moved;
}

// The context in which the kept transforms are built, with counted memory and no complaints.
cmsContext counted_context() {
    static cmsPluginMemHandler counted{{cmsPluginMagicNumber, 2000, cmsPluginMemHandlerSig, nullptr},
                                       counted_malloc,
                                       counted_free,
                                       counted_realloc,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    static const cmsContext context = [] {
        const cmsContext made = cmsCreateContext(&counted, nullptr);
        if (made != nullptr) cmsSetLogErrorHandlerTHR(made, quiet_lcms);
        return made;
    }();
    return context;
}

// Whether the transform maps every colour of a 9-level grid to itself within one level: then the
// profile is sRGB in effect (cameras and editors embed many variants of it) and the thumbnail
// keeps the bytes of an untagged picture.
bool is_identity(cmsHTRANSFORM transform) {
    constexpr int levels = 9;
    std::vector<std::uint8_t> in, out(3 * levels * levels * levels);
    for (int r = 0; r < levels; ++r)
        for (int g = 0; g < levels; ++g)
            for (int b = 0; b < levels; ++b)
                for (int level : {r, g, b}) in.push_back(static_cast<std::uint8_t>(std::min(255, level * 32)));
    cmsDoTransform(transform, in.data(), out.data(), levels * levels * levels);
    for (std::size_t i = 0; i < in.size(); ++i)
        if (std::abs(int(in[i]) - int(out[i])) > 1) return false;
    return true;
}

std::unique_ptr<ProfileTransforms> build_in(cmsContext context, std::span<const std::uint8_t> bytes) {
    auto built = std::make_unique<ProfileTransforms>();
    const ProfileHandle profile(
        cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile) return built;
    const ProfileHandle srgb(cmsCreate_sRGBProfileTHR(context));
    if (!srgb) return built;
    if (cmsGetColorSpace(profile.get()) == cmsSigCmykData) {
        built->cmyk.reset(cmsCreateTransformTHR(context, profile.get(), TYPE_CMYK_8_REV, srgb.get(), TYPE_RGB_8,
                                                INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
        return built;
    }
    if (cmsGetColorSpace(profile.get()) != cmsSigRgbData) return built;
    TransformHandle rgb(cmsCreateTransformTHR(context, profile.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                              INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!rgb || is_identity(rgb.get())) return built;
    built->tables = matrix_shaper(profile.get(), srgb.get());
    if (built->tables != nullptr) return built;
    TransformHandle rgba(cmsCreateTransformTHR(context, profile.get(), TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8,
                                               INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA));
    if (!rgba) return built;
    built->rgb = std::move(rgb);
    built->rgba = std::move(rgba);
    return built;
}

// Builds a profile's transforms and counts what they keep.
std::unique_ptr<ProfileTransforms> build(std::span<const std::uint8_t> bytes) {
    const cmsContext context = counted_context();
    if (context == nullptr) return std::make_unique<ProfileTransforms>();  // no profile is then used
    const std::int64_t before = lcms_bytes_held_on_this_thread();
    std::unique_ptr<ProfileTransforms> built = build_in(context, bytes);
    built->bytes = sizeof(ProfileTransforms) + (built->tables ? sizeof(MatrixShaper) : 0) +
                   static_cast<std::size_t>(std::max<std::int64_t>(0, lcms_bytes_held_on_this_thread() - before));
    return built;
}

// The transforms of the profiles seen lately, by a 128-bit hash of the profile's bytes (the bytes
// themselves are not kept: a folder of pictures that each carry a large profile would keep them
// all). Photos of one camera or phone share a profile, so this usually holds a handful; it keeps
// at most `most_bytes` of transforms, the least recently used going first. Shared pointers: an
// entry dropped leaves the transforms in use alive until their picture is done.
class TransformCache {
public:
    static constexpr std::size_t most_bytes = std::size_t(64) << 20;

    std::shared_ptr<const ProfileTransforms> find_or_build(std::span<const std::uint8_t> bytes) {
        const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
        const Key key{hash.low64, hash.high64};
        const std::lock_guard<std::mutex> hold(lock_);
        if (const auto found = index_.find(key); found != index_.end()) {
            order_.splice(order_.begin(), order_, found->second);  // now the most recently used
            return found->second->second;
        }
        std::shared_ptr<const ProfileTransforms> built = build(bytes);
        if (built->bytes > most_bytes) return built;  // used for this picture only
        order_.emplace_front(key, built);
        index_.emplace(key, order_.begin());
        held_ += built->bytes;
        while (held_ > most_bytes) {
            held_ -= order_.back().second->bytes;
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return built;
    }

private:
    struct Key {
        std::uint64_t low, high;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const { return key.low; }
    };
    using Entry = std::pair<Key, std::shared_ptr<const ProfileTransforms>>;
    std::mutex lock_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
    std::size_t held_ = 0;
};

std::shared_ptr<const ProfileTransforms> transforms_for(std::span<const std::uint8_t> bytes) {
    static TransformCache cache;
    static std::once_flag quieted;
    std::call_once(quieted, [] { cmsSetLogErrorHandler(quiet_lcms); });
    return cache.find_or_build(bytes);
}

}  // namespace

void convert_to_srgb(Image& picture, std::span<const std::uint8_t> profile) {
    if (profile.empty()) return;
    const std::shared_ptr<const ProfileTransforms> transforms = transforms_for(profile);
    const std::size_t pixels = std::size_t(picture.width) * picture.height;
    if (transforms->tables != nullptr) {
        transforms->tables->apply(picture.samples.data(), pixels, bytes_per_pixel(picture.layout));
        return;
    }
    void* transform = picture.layout == PixelLayout::rgb8 ? transforms->rgb.get() : transforms->rgba.get();
    if (transform == nullptr) return;
    // Rows are packed, so the whole picture is one run of pixels; lcms takes a 32-bit count.
    constexpr std::size_t run = std::size_t(1) << 24;
    const std::size_t bytes_per = bytes_per_pixel(picture.layout);
    for (std::size_t done = 0; done < pixels; done += run) {
        std::uint8_t* at = picture.samples.data() + done * bytes_per;
        cmsDoTransform(transform, at, at, static_cast<cmsUInt32Number>(std::min(run, pixels - done)));
    }
}

CmykToSrgb::CmykToSrgb(std::span<const std::uint8_t> profile) {
    if (!profile.empty()) transforms_ = transforms_for(profile);
}

CmykToSrgb::~CmykToSrgb() = default;

bool CmykToSrgb::usable() const { return transforms_ != nullptr && transforms_->cmyk != nullptr; }

void CmykToSrgb::convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t pixels) const {
    cmsDoTransform(transforms_->cmyk.get(), cmyk, rgb, pixels);
}

void lab_to_srgb(const double* lab, std::uint8_t* rgb, std::uint32_t pixels) {
    // One transform for every picture and thread: built without lcms's one-pixel cache, which is
    // what lets threads share it, and kept for the run.
    static const TransformHandle transform = [] {
        cmsSetLogErrorHandler(quiet_lcms);
        const ProfileHandle lab_profile(cmsCreateLab4Profile(nullptr));
        const ProfileHandle srgb(cmsCreate_sRGBProfile());
        if (!lab_profile || !srgb) return TransformHandle();
        return TransformHandle(cmsCreateTransform(lab_profile.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_8,
                                                  INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    }();
    if (transform == nullptr) throw ImagingError("Little CMS cannot convert L*a*b* samples to sRGB");
    cmsDoTransform(transform.get(), lab, rgb, pixels);
}

std::vector<std::uint8_t> make_rgb_profile(const Chromaticities& space, ToneCurve curve) {
    cmsToneCurve* tone = nullptr;
    switch (curve) {
    case ToneCurve::srgb: {
        const double srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        tone = cmsBuildParametricToneCurve(nullptr, 4, srgb_curve);
        break;
    }
    case ToneCurve::linear: tone = cmsBuildGamma(nullptr, 1.0); break;
    case ToneCurve::gamma_2_2: tone = cmsBuildGamma(nullptr, 2.2); break;
    case ToneCurve::gamma_2_8: tone = cmsBuildGamma(nullptr, 2.8); break;
    }
    if (tone == nullptr) return {};
    const cmsCIExyY white{space.white_x, space.white_y, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {space.red_x, space.red_y, 1.0}, {space.green_x, space.green_y, 1.0}, {space.blue_x, space.blue_y, 1.0}};
    cmsToneCurve* curves[3] = {tone, tone, tone};
    const ProfileHandle profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(tone);
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    return bytes;
}

}  // namespace mosaiko
