#include "toolkit/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

namespace mosaiko::toolkit {

namespace {

constexpr float body_size = 15.0f;
constexpr float heading_size = 21.0f;
constexpr float monospace_size = 14.0f;

const std::filesystem::path dejavu_folder = "/usr/share/fonts/truetype/dejavu";

// CJK fonts from Debian's packages, the smaller first. fonts-droid-fallback (7 MB) has two faces:
// the full one with the rarer Han characters but no Hangul, the other with Hangul; both are used.
// fonts-noto-cjk (Noto Sans CJK, a 20 MB collection of which the first face is read) has all.
const std::filesystem::path droid_fonts[] = {
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf",
};
const std::filesystem::path noto_cjk_font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

bool is_file(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// The file's bytes in memory that ImGui may own and free, or null when it cannot be read.
void* read_font(const std::filesystem::path& path, int& size) {
    // ImGui would take a folder for an empty file.
    if (!is_file(path)) return nullptr;
    size_t bytes = 0;
    void* data = ImFileLoadToMemory(path.c_str(), "rb", &bytes);
    if (data == nullptr) return nullptr;
    // ImGui cannot build an atlas with a font that it cannot read, and the window could not draw:
    // only TrueType and OpenType fonts and collections of them are taken.
    static constexpr std::array<std::array<unsigned char, 4>, 4> signatures = {
        {{0, 1, 0, 0}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}}};
    const bool font = bytes >= 4 && bytes <= size_t(INT32_MAX) &&
                      std::any_of(signatures.begin(), signatures.end(), [&](const auto& signature) {
                          return std::memcmp(data, signature.data(), signature.size()) == 0;
                      });
    if (!font) {
        IM_FREE(data);
        return nullptr;
    }
    size = static_cast<int>(bytes);
    return data;
}

}  // namespace

FontFiles debian_font_files() {
    FontFiles files;
    files.body = dejavu_folder / "DejaVuSans.ttf";
    files.heading = dejavu_folder / "DejaVuSans-Bold.ttf";
    files.monospace = dejavu_folder / "DejaVuSansMono.ttf";
    // The bold and monospace faces lack some of what the regular face has (Arabic, for one).
    files.fallbacks.push_back(files.body);
    for (const std::filesystem::path& droid : droid_fonts)
        if (is_file(droid)) files.fallbacks.push_back(droid);
    if (files.fallbacks.size() == 1 && is_file(noto_cjk_font)) files.fallbacks.push_back(noto_cjk_font);
    return files;
}

FontAtlas::FontAtlas(float scale, FontFiles files) : files_(std::move(files)), scale_(scale) {
    asked_.AddRanges(ImGui::GetIO().Fonts->GetGlyphRangesDefault());
    asked_.BuildRanges(&ranges_);
    // The first font added is the body font: ImGui uses it unless told otherwise.
    fonts_.body = add_font(files_.body, body_size);
    fonts_.heading = add_font(files_.heading, heading_size);
    fonts_.monospace = add_font(files_.monospace, monospace_size);
}

ImFont* FontAtlas::add_font(const std::filesystem::path& file, float size) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFontConfig config;
    config.SizePixels = size * scale_;
    config.GlyphRanges = ranges_.Data;
    int bytes = 0;
    void* data = read_font(file, bytes);
    ImFont* font = nullptr;
    // The atlas owns the data from here on.
    if (data != nullptr) font = atlas.AddFontFromMemoryTTF(data, bytes, config.SizePixels, &config);
    if (font == nullptr) {
        data = nullptr;
        font = atlas.AddFontDefault(&config);
    }
    faces_.push_back({font, file, size, data, bytes});
    return font;
}

void FontAtlas::add_fallbacks() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (const std::filesystem::path& fallback : files_.fallbacks) {
        // One copy of each file in memory, owned by the atlas: a face's own file, or else the
        // one read for the first face that merges it.
        void* data = nullptr;
        int bytes = 0;
        for (const Face& face : faces_)
            if (face.file == fallback && face.data != nullptr) {
                data = face.data;
                bytes = face.bytes;
            }
        for (const Face& face : faces_) {
            if (face.file == fallback) continue;
            ImFontConfig config;
            config.MergeMode = true;
            config.DstFont = face.font;
            config.GlyphRanges = ranges_.Data;
            // A fallback brings few glyphs, each about as wide as it is tall: no need to sample
            // them finer than a pixel across.
            config.OversampleH = 1;
            if (data == nullptr) {
                data = read_font(fallback, bytes);
                // A font that cannot be read leaves its characters drawn as "?".
                if (data == nullptr) break;
                atlas.AddFontFromMemoryTTF(data, bytes, face.size * scale_, &config);
                continue;
            }
            config.FontDataOwnedByAtlas = false;
            atlas.AddFontFromMemoryTTF(data, bytes, face.size * scale_, &config);
            // ImGui copies data that it does not own; the atlas holds this file already.
            ImFontConfig& added = atlas.ConfigData.back();
            if (added.FontData != data) {
                if (added.FontDataOwnedByAtlas) IM_FREE(added.FontData);
                added.FontData = data;
                added.FontDataOwnedByAtlas = false;
            }
        }
    }
}

bool FontAtlas::note_text(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    bool brought_new = false;
    while (at < end) {
        // Latin-1 is always in the atlas, ASCII first of all.
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, at, end);
        // ImGui's own text drawing stops at the same places.
        if (length <= 0 || c == 0) break;
        at += length;
        if (c > IM_UNICODE_CODEPOINT_MAX) c = IM_UNICODE_CODEPOINT_INVALID;
        if (asked_.GetBit(c)) continue;
        asked_.AddChar(static_cast<ImWchar>(c));
        brought_new = true;
    }
    pending_ = pending_ || brought_new;
    return brought_new;
}

bool FontAtlas::rebuild_if_needed() {
    if (!pending_) return false;
    pending_ = false;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ranges_.clear();
    asked_.BuildRanges(&ranges_);
    if (!fallbacks_added_) {
        add_fallbacks();
        fallbacks_added_ = true;
    }
    // The ranges moved: point every face of ours at them again.
    for (ImFontConfig& config : atlas.ConfigData)
        for (const Face& face : faces_)
            if (config.DstFont == face.font) config.GlyphRanges = ranges_.Data;
    // The fonts keep their places: only their glyphs and the atlas's pixels are made anew.
    atlas.Build();
    ++rebuilds_;
    return true;
}

}  // namespace mosaiko::toolkit
