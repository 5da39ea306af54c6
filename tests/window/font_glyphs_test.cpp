#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panel_driver.h"
#include "support/temp_dir.h"
#include "pictures.h"
#include "toolkit/fonts.h"

namespace {

using mosaiko::toolkit::FontFiles;

std::vector<ImWchar> characters(const std::string& text) {
    std::vector<ImWchar> out;
    for (const char* at = text.data(); at < text.data() + text.size();) {
        unsigned int c = 0;
        at += ImTextCharFromUtf8(&c, at, text.data() + text.size());
        out.push_back(static_cast<ImWchar>(c));
    }
    return out;
}

// The characters of `text` that `font` has no glyph for, as a readable list.
std::string missing_glyphs(const ImFont* font, const std::string& text) {
    std::string missing;
    for (const ImWchar c : characters(text))
        if (font->FindGlyphNoFallback(c) == nullptr) missing += " U+" + std::to_string(c);
    return missing;
}

// The fonts must be there for the test to mean anything: scripts/setup installs them.
FontFiles installed_fonts() {
    FontFiles files = mosaiko::toolkit::debian_font_files();
    for (const auto& file : {files.body, files.heading, files.monospace})
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file << " is missing (fonts-dejavu-core)";
    EXPECT_GE(files.fallbacks.size(), 2u) << "no CJK font found (fonts-droid-fallback)";
    return files;
}

struct ShownText {
    const char* name;
    std::string text;
    void (*enter)(PanelDriver& ui, const std::string& text);
    // Whether the page line, drawn in the monospace font, shows the text too: its links carry
    // the folder names percent-encoded, but why a name is refused quotes it as typed.
    bool in_preview_line;
};

void PrintTo(const ShownText& shown, std::ostream* out) { *out << shown.name; }

class PanelShownTextTest : public ::testing::TestWithParam<ShownText> {};

// ImGui bakes a fixed set of glyphs: a text with characters outside it brings one build of the
// atlas before the next frame, which the frame that showed the text asks for at once.
TEST_P(PanelShownTextTest, BringsItsGlyphsIntoTheFontsWithOneRebuild) {
    const ShownText& shown = GetParam();
    PanelDriver ui(installed_fonts());
    for (int i = 0; i < 3; ++i) ui.frame();
    ASSERT_EQ(ui.fonts->rebuilds(), 0);
    const ImFont* body = ui.context.fonts().body;
    ASSERT_NE(body, nullptr);
    ASSERT_FALSE(missing_glyphs(body, shown.text).empty()) << "the atlas has these glyphs from the start";
    ui.context.take_repaint();

    shown.enter(ui, shown.text);
    // The window draws the next frame without waiting for input.
    const auto repaint = ui.context.take_repaint();
    ASSERT_TRUE(repaint.has_value()) << "no frame asked for after the text arrived";
    EXPECT_LE(*repaint, mosaiko::toolkit::FrameContext::Clock::now());

    for (int i = 0; i < 5; ++i) ui.frame();
    EXPECT_EQ(ui.fonts->rebuilds(), 1);
    // The fonts stay where they were: the application holds them across frames.
    EXPECT_EQ(ui.context.fonts().body, body);
    EXPECT_EQ(missing_glyphs(body, shown.text), "") << "body font";
    if (shown.in_preview_line) {
        EXPECT_EQ(missing_glyphs(ui.context.fonts().monospace, shown.text), "") << "monospace";
    }
    // Once the glyphs are there, an idle window stays idle.
    EXPECT_EQ(ui.context.pending_repaint(), std::nullopt);
}

void choose_destination(PanelDriver& ui, const std::string& folder) {
    ui.chooser_answers = {folder};
    ui.click("Select destination");
    EXPECT_EQ(ui.record.store.destination, folder);
}

INSTANTIATE_TEST_SUITE_P(FolderNames, PanelShownTextTest,
                         ::testing::Values(ShownText{"destination_in_cyrillic_and_cjk", "/tmp/Фото/日本の写真",
                                                     choose_destination, false},
                                           ShownText{"destination_in_greek_and_cjk_extension_a", "/srv/Ελλάδα/㐀㐁",
                                                     choose_destination, false},
                                           ShownText{"typed_image_folder", "imgé日Фото",
                                                     [](PanelDriver& ui, const std::string& text) {
                                                         ui.type_into("##image_dir", text);
                                                         EXPECT_EQ(ui.record.store.image_dir, text);
                                                     },
                                                     false},
                                           ShownText{"typed_preview_folder", "预览 Ελληνικά",
                                                     [](PanelDriver& ui, const std::string& text) {
                                                         ui.type_into("##preview_dir", text);
                                                         EXPECT_EQ(ui.record.store.preview_dir, text);
                                                     },
                                                     false},
                                           ShownText{"refused_preview_folder", "/预览",
                                                     [](PanelDriver& ui, const std::string& text) {
                                                         ui.type_into("##preview_dir", text);
                                                         EXPECT_EQ(ui.record.store.preview_dir, text);
                                                     },
                                                     true},
                                           ShownText{"typed_stylesheet", "/* стиль 스타일 */",
                                                     [](PanelDriver& ui, const std::string& text) {
                                                         ui.type_into("stylesheet", text);
                                                         EXPECT_EQ(ui.record.store.stylesheet, text);
                                                     },
                                                     false},
                                           ShownText{"typed_album_stylesheet", "/* アルバム */",
                                                     [](PanelDriver& ui, const std::string& text) {
                                                         ui.click("Albums");
                                                         ui.type_into("stylesheet", text);
                                                         EXPECT_EQ(ui.record.store.album_stylesheet, text);
                                                     },
                                                     false}),
                         [](const ::testing::TestParamInfo<ShownText>& info) { return std::string(info.param.name); });

TEST(PanelFontsTest, RebuildsOnlyForCharactersNeverShownBefore) {
    PanelDriver ui(installed_fonts());
    // Latin-1 is there from the start.
    ui.type_into("##image_dir", "imgé ñ ß");
    for (int i = 0; i < 3; ++i) ui.frame();
    EXPECT_EQ(ui.fonts->rebuilds(), 0);

    ui.type_into("##image_dir", "Фото");
    for (int i = 0; i < 3; ++i) ui.frame();
    EXPECT_EQ(ui.fonts->rebuilds(), 1);
    // The same characters again, elsewhere and in another order.
    ui.type_into("##preview_dir", "тоФ");
    ui.chooser_answers = {"/home/Фото"};
    ui.click("Select destination");
    for (int i = 0; i < 3; ++i) ui.frame();
    EXPECT_EQ(ui.fonts->rebuilds(), 1);

    ui.type_into("##preview_dir", "тоФ日");
    for (int i = 0; i < 3; ++i) ui.frame();
    EXPECT_EQ(ui.fonts->rebuilds(), 2);
    EXPECT_EQ(missing_glyphs(ui.context.fonts().body, "Фото日"), "");
}

// Without a usable CJK font those characters stay "?", once: a character that no font has is not
// asked for again on every frame.
TEST(PanelFontsTest, WithoutACjkFontCjkStaysQuestionMarksAndTheWindowIdle) {
    mosaiko::test::TempDir temp;
    const std::filesystem::path not_a_font = temp.path() / "cjk-font.ttf";
    std::ofstream(not_a_font) << "not a font, though named like one\n";
    for (const std::filesystem::path& cjk : {std::filesystem::path("/nonexistent/cjk-font.ttf"), not_a_font}) {
        SCOPED_TRACE(cjk);
        FontFiles files = mosaiko::toolkit::debian_font_files();
        files.fallbacks = {files.body, cjk};
        PanelDriver ui(files);
        ui.chooser_answers = {"/tmp/Фото/日本"};
        ui.click("Select destination");
        for (int i = 0; i < 5; ++i) ui.frame();
        EXPECT_EQ(ui.fonts->rebuilds(), 1);
        const ImFont* body = ui.context.fonts().body;
        EXPECT_EQ(missing_glyphs(body, "Фото"), "");
        EXPECT_NE(missing_glyphs(body, "日"), "");
        EXPECT_EQ(body->FindGlyph(u'日')->Codepoint, u'?');
        ui.context.take_repaint();
        for (int i = 0; i < 3; ++i) ui.frame();
        EXPECT_EQ(ui.context.pending_repaint(), std::nullopt);
        EXPECT_EQ(ui.fonts->rebuilds(), 1);
    }
}

// With no font files at all the window still runs, on ImGui's own font.
TEST(PanelFontsTest, WithoutAnyFontFileTheBuiltInFontDrawsLatin1) {
    FontFiles files;
    files.body = files.heading = files.monospace = "/nonexistent/font.ttf";
    files.fallbacks = {"/nonexistent/cjk-font.ttf"};
    PanelDriver ui(files);
    ui.type_into("##image_dir", "imgé日");
    for (int i = 0; i < 3; ++i) ui.frame();
    const ImFont* body = ui.context.fonts().body;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(missing_glyphs(body, "imgé"), "");
    EXPECT_EQ(ui.record.store.image_dir, "imgé日");
}

}  // namespace
