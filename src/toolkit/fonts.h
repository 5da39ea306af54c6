#pragma once

// The window's fonts: the files they come from and an atlas that grows with the characters the
// panel shows, so that folder names in any script are drawn without baking every script up front.

#include <imgui.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "toolkit/frame_context.h"

namespace mosaiko::toolkit {

// Where the window's fonts are found. A file that does not exist is left out: the font falls back
// to ImGui's built-in one, a missing fallback leaves its characters drawn as "?".
struct FontFiles {
    std::filesystem::path body;
    std::filesystem::path heading;
    std::filesystem::path monospace;
    // Merged into each of the three, in this order, for the characters that it lacks.
    std::vector<std::filesystem::path> fallbacks;
};

// The fonts of Debian's packages: DejaVu (fonts-dejavu-core), with DejaVu Sans behind the bold and
// monospace faces and then the CJK fonts found (fonts-droid-fallback, else fonts-noto-cjk).
FontFiles debian_font_files();

// The window's three fonts in the current ImGui context's atlas. ImGui 1.86 bakes a fixed set of
// glyphs into the atlas, so the set starts with Latin-1 and grows with the texts that the frames
// show: each frame notes its texts, and between frames the atlas is built again once a text has
// brought a character that was never asked for. The fallback fonts are read at the first such
// build, so that a window showing only Latin-1 never reads them.
class FontAtlas {
public:
    // Adds the fonts at `scale` times their logical size; the renderer builds the atlas when it
    // makes its texture.
    explicit FontAtlas(float scale, FontFiles files = debian_font_files());
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    const Fonts& fonts() const { return fonts_; }

    // Notes the characters of a text that this frame shows. Answers true when one of them is new,
    // so that the atlas must be built again before the next frame.
    bool note_text(std::string_view text);

    // Between frames (never between NewFrame and Render): builds the atlas again when noted texts
    // brought new characters. Answers whether it did; the renderer must then upload the atlas's
    // texture again.
    bool rebuild_if_needed();

    // How often the atlas has been built again for new characters.
    int rebuilds() const { return rebuilds_; }

private:
    // One of the three fonts: where it comes from and its logical size.
    struct Face {
        ImFont* font;
        std::filesystem::path file;
        float size;
        // The file's bytes, owned by the atlas; null for ImGui's built-in font.
        void* data;
        int bytes;
    };

    ImFont* add_font(const std::filesystem::path& file, float size);
    void add_fallbacks();

    FontFiles files_;
    float scale_;
    Fonts fonts_;
    std::vector<Face> faces_;
    // Every character asked for so far, whether a font has it or not: one that no font has must
    // not bring a build on every frame.
    ImFontGlyphRangesBuilder asked_;
    // The ranges that every font of the atlas is built with, made from `asked_`.
    ImVector<ImWchar> ranges_;
    bool pending_ = false;
    bool fallbacks_added_ = false;
    int rebuilds_ = 0;
};

}  // namespace mosaiko::toolkit
