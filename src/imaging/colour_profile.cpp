#include "imaging/colour_profile.h"

#include <lcms2.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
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

// The transforms of one profile to sRGB, or none when its pictures stay as they are. Built
// without lcms's one-pixel cache, which is what lets threads share a transform.
struct ProfileTransforms {
    std::vector<std::uint8_t> profile;  // the bytes, so that a hash collision cannot pick another's
    TransformHandle rgb;
    TransformHandle rgba;
};

// A profile that lcms cannot read is ignored, so its complaints are not for the user.
void quiet_lcms(cmsContext, cmsUInt32Number, const char*) {}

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

std::unique_ptr<ProfileTransforms> build(std::span<const std::uint8_t> bytes) {
    auto built = std::make_unique<ProfileTransforms>();
    built->profile.assign(bytes.begin(), bytes.end());
    const ProfileHandle profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return built;
    const ProfileHandle srgb(cmsCreate_sRGBProfile());
    if (!srgb) return built;
    TransformHandle rgb(cmsCreateTransform(profile.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL,
                                           cmsFLAGS_NOCACHE));
    if (!rgb || is_identity(rgb.get())) return built;
    TransformHandle rgba(cmsCreateTransform(profile.get(), TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                            cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA));
    if (!rgba) return built;
    built->rgb = std::move(rgb);
    built->rgba = std::move(rgba);
    return built;
}

// Every distinct profile seen, by the hash of its bytes. Photos of one camera or phone share a
// profile, so the table stays small; it stops growing at a bound all the same.
// Shared pointers: a table that is cleared leaves the transforms in use alive.
std::shared_ptr<const ProfileTransforms> transforms_for(std::span<const std::uint8_t> bytes) {
    static std::mutex lock;
    static std::unordered_multimap<std::uint64_t, std::shared_ptr<const ProfileTransforms>> table;
    static std::once_flag quieted;
    std::call_once(quieted, [] { cmsSetLogErrorHandler(quiet_lcms); });
    const std::uint64_t key = XXH3_64bits(bytes.data(), bytes.size());
    const std::lock_guard<std::mutex> hold(lock);
    const auto [first, last] = table.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (std::equal(bytes.begin(), bytes.end(), it->second->profile.begin(), it->second->profile.end()))
            return it->second;
    constexpr std::size_t most_profiles = 256;
    if (table.size() >= most_profiles) table.clear();  // only between jobs' worth of cameras
    return table.emplace(key, build(bytes))->second;
}

}  // namespace

bool profile_needs_transform(std::span<const std::uint8_t> profile) {
    return !profile.empty() && transforms_for(profile)->rgb != nullptr;
}

void convert_to_srgb(Image& picture, std::span<const std::uint8_t> profile) {
    if (profile.empty()) return;
    if (picture.layout != PixelLayout::rgb8 && picture.layout != PixelLayout::rgba8) return;
    const std::shared_ptr<const ProfileTransforms> transforms = transforms_for(profile);
    void* transform = picture.layout == PixelLayout::rgb8 ? transforms->rgb.get() : transforms->rgba.get();
    if (transform == nullptr) return;
    // Rows are packed, so the whole picture is one run of pixels; lcms takes a 32-bit count.
    const std::size_t pixels = std::size_t(picture.width) * picture.height;
    constexpr std::size_t run = std::size_t(1) << 24;
    const std::size_t bytes_per = bytes_per_pixel(picture.layout);
    for (std::size_t done = 0; done < pixels; done += run) {
        std::uint8_t* at = picture.samples.data() + done * bytes_per;
        cmsDoTransform(transform, at, at, static_cast<cmsUInt32Number>(std::min(run, pixels - done)));
    }
}

}  // namespace mosaiko
