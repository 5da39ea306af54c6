/*
 * Checks the whole panel as a user meets it: input goes in through a PanelDriver, and results are
 * read from the frame's text, the recorded widgets, the record and, for finished jobs, the files
 * on disk. Parameterised tests cover the number boxes; the later tests run real jobs in temporary
 * folders. Those follow one order: choose the folders, edit the settings, draw a frame so that the
 * button's state is current, click "Generate site", then keep drawing until the panel drops the
 * job. Only then are the written files looked at, since the job works while frames go on being
 * drawn.
 */
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "panel/panel.h"
#include "panel_driver.h"
#include "state/job_end.h"
#include "support/temp_dir.h"
#include "pictures.h"

namespace {

using mosaiko::FolderPath;
using mosaiko::Store;

// The page line for the default folder names "img" and "prev", with image.jpg as the sample
// picture.
const std::string default_preview = R"(<a href="img/image.jpg"><img src="prev/image.webp"></a>)";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PanelTest, StartsWithTheDefaultsAndDrawingChangesNothing) {
    PanelDriver ui;
    std::string text;
    // Several frames are drawn so that a change made by drawing alone would show up in the record;
    // the text kept is the last frame's.
    for (int i = 0; i < 3; ++i) text = ui.frame();

    const Store defaults;
    EXPECT_EQ(ui.record.store.thumbnail_size, 500u);
    EXPECT_EQ(ui.record.store.quality, 65.0f);
    EXPECT_EQ(ui.record.store.image_dir, "img");
    EXPECT_EQ(ui.record.store.preview_dir, "prev");
    EXPECT_EQ(ui.record.store.stylesheet, defaults.stylesheet);
    EXPECT_EQ(ui.record.store.source, std::nullopt);
    EXPECT_EQ(ui.record.store.destination, std::nullopt);
    EXPECT_EQ(ui.record.found_files, std::nullopt);

    for (const char* shown :
         {"Select source", "Select destination", "Image path", "Preview path", "Thumbnail size", "Quality",
          "The html will look like", "Modify styling", "Generate site", "display: flex;"})
        EXPECT_TRUE(contains(text, shown)) << shown << " missing from:\n" << text;
    EXPECT_TRUE(contains(text, default_preview)) << text;
    // Before a choice the count has no value, which is different from a count of 0: that would be
    // shown as "Found 0 files".
    EXPECT_FALSE(contains(text, "Found")) << text;
    EXPECT_FALSE(ui.item("Generate site").enabled);
    EXPECT_FALSE(ui.drawn("progress"));
    EXPECT_FALSE(ui.record.job.has_value());
    // An idle panel asks for no frames of its own.
    EXPECT_EQ(ui.context.pending_repaint(), std::nullopt);
    EXPECT_EQ(ui.chooser_uses, 0);
}

// One number typed into one box. Both stored values are expected in each case, so a box that
// changed the other setting would fail too.
struct TypedValue {
    const char* box;
    const char* typed;
    std::uint32_t thumbnail_size;
    float quality;
};

void PrintTo(const TypedValue& value, std::ostream* out) { *out << value.typed << " into " << value.box; }

class TypedValueTest : public ::testing::TestWithParam<TypedValue> {};

TEST_P(TypedValueTest, IsClampedIntoTheSlidersRange) {
    const TypedValue& c = GetParam();
    PanelDriver ui;
    ui.type_into_number_box(c.box, c.typed);
    // Enter ends the editing, and the record is compared after that.
    ui.press(ImGuiKey_Enter);
    EXPECT_EQ(ui.record.store.thumbnail_size, c.thumbnail_size);
    EXPECT_EQ(ui.record.store.quality, c.quality);
}

// Numbers outside the range go to the nearer end: 5000 becomes 4000 and -20 becomes 1. "nan" is
// neither below nor above a bound, and the quality stays at its default of 65.
INSTANTIATE_TEST_SUITE_P(
    NumberBoxes, TypedValueTest,
    ::testing::Values(TypedValue{"thumbnail_size_box", "5000", 4000, 65.0f},
                      TypedValue{"thumbnail_size_box", "0", 1, 65.0f},
                      TypedValue{"thumbnail_size_box", "-20", 1, 65.0f},
                      TypedValue{"thumbnail_size_box", "1234", 1234, 65.0f}, TypedValue{"quality_box", "0", 500, 1.0f},
                      TypedValue{"quality_box", "1000", 500, 100.0f}, TypedValue{"quality_box", "42.5", 500, 42.5f},
                      TypedValue{"quality_box", "nan", 500, 65.0f}),
    [](const ::testing::TestParamInfo<TypedValue>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, and they must
        // differ within the suite. "-20" gives thumbnail_size_box_minus20 and "42.5" gives
        // quality_box_42_5; the box in front keeps the two "0" cases apart.
        std::string name = std::string(info.param.box) + "_";
        for (const char c : std::string(info.param.typed))
            name += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : c == '-' ? "minus" : "_";
        return name;
    });

// A way of getting the keyboard into the thumbnail size box. `enter` must leave the box in text
// editing, because the test types straight afterwards without another click.
struct TypingEntry {
    const char* name;
    void (*enter)(PanelDriver& ui);
};

void PrintTo(const TypingEntry& entry, std::ostream* out) { *out << entry.name; }

class TypingEntryTest : public ::testing::TestWithParam<TypingEntry> {};

// A user who never double-clicks still reaches the box's text.
TEST_P(TypingEntryTest, LetsTheNumberBoxTakeTyping) {
    PanelDriver ui;
    GetParam().enter(ui);
    ui.select_all_and_type("5000");
    ui.press(ImGuiKey_Enter);
    // 4000 is neither the default of 500 nor the typed 5000, so it can only come from text that
    // reached the box and was then clamped.
    EXPECT_EQ(ui.record.store.thumbnail_size, 4000u);
}

INSTANTIATE_TEST_SUITE_P(
    NumberBoxes, TypingEntryTest,
    ::testing::Values(TypingEntry{"double_click", [](PanelDriver& ui) { ui.double_click("thumbnail_size_box"); }},
                      TypingEntry{"ctrl_click", [](PanelDriver& ui) { ui.click("thumbnail_size_box", 0.5f, true); }},
                      TypingEntry{"tab_from_the_slider",
                                  [](PanelDriver& ui) {
                                      // Clicking the preview folder's editor gives a fixed
                                      // starting point: the first Tab goes on to the size slider,
                                      // the second to its number box.
                                      ui.click("##preview_dir");
                                      ui.press(ImGuiKey_Tab);
                                      ui.press(ImGuiKey_Tab);
                                  }}),
    [](const ::testing::TestParamInfo<TypingEntry>& info) { return std::string(info.param.name); });

// A drag across one number box, with the values before and after. The setting that is not dragged
// is expected to come out unchanged.
struct DraggedValue {
    const char* box;
    std::uint32_t thumbnail_size_before;
    float quality_before;
    float dx;
    std::uint32_t thumbnail_size;
    float quality;
};

void PrintTo(const DraggedValue& value, std::ostream* out) { *out << value.box << " by " << value.dx; }

class DraggedValueTest : public ::testing::TestWithParam<DraggedValue> {};

// The size moves by 1 per pixel, the quality by 0.1.
TEST_P(DraggedValueTest, FollowsTheMouseAndStopsAtTheRangesEnds) {
    const DraggedValue& c = GetParam();
    PanelDriver ui;
    // The starting values go straight into the record before the first frame, so no typing or
    // clamping comes before the drag.
    ui.record.store.thumbnail_size = c.thumbnail_size_before;
    ui.record.store.quality = c.quality_before;
    ui.drag(c.box, c.dx);
    EXPECT_EQ(ui.record.store.thumbnail_size, c.thumbnail_size);
    // Steps of 0.1 are not exact in floating point, hence the tolerance. The range's ends get
    // none: the quality may not pass them even by a rounding error.
    EXPECT_NEAR(ui.record.store.quality, c.quality, 1e-3f);
    EXPECT_GE(ui.record.store.quality, 1.0f);
    EXPECT_LE(ui.record.store.quality, 100.0f);
}

// In the first case 40 pixels take the size from 500 to 540, and the same distance takes the
// quality from 65 to 69. The long drags overshoot: 3990 + 100 stops at 4000, 98 + 10 at 100, and 3
// - 10 at 1.
INSTANTIATE_TEST_SUITE_P(NumberBoxes, DraggedValueTest,
                         ::testing::Values(DraggedValue{"thumbnail_size_box", 500, 65.0f, 40.0f, 540, 65.0f},
                                           DraggedValue{"thumbnail_size_box", 500, 65.0f, -40.0f, 460, 65.0f},
                                           DraggedValue{"thumbnail_size_box", 3990, 65.0f, 100.0f, 4000, 65.0f},
                                           DraggedValue{"thumbnail_size_box", 10, 65.0f, -100.0f, 1, 65.0f},
                                           DraggedValue{"quality_box", 500, 65.0f, 40.0f, 500, 69.0f},
                                           DraggedValue{"quality_box", 500, 65.0f, -40.0f, 500, 61.0f},
                                           DraggedValue{"quality_box", 500, 98.0f, 100.0f, 500, 100.0f},
                                           DraggedValue{"quality_box", 500, 3.0f, -100.0f, 500, 1.0f}),
                         [](const ::testing::TestParamInfo<DraggedValue>& info) {
                             // The first letter of the box's name tells which starting value
                             // belongs in the test's name: thumbnail_size_box_left_40_from_500,
                             // but quality_box_right_100_from_98. The sign of dx becomes a word,
                             // since a minus is not allowed there.
                             return std::string(info.param.box) + (info.param.dx < 0 ? "_left_" : "_right_") +
                                    std::to_string(int(std::abs(info.param.dx))) + "_from_" +
                                    std::to_string(info.param.box[0] == 't' ? int(info.param.thumbnail_size_before)
                                                                            : int(info.param.quality_before));
                         });

TEST(PanelTest, SlidersPulledToTheirEndsStoreTheBounds) {
    PanelDriver ui;
    // An ImGui slider jumps to where the mouse is pressed. Its grab has a width of its own, so a
    // point just inside the edge already means the end of the range, and still lies on the widget.
    ui.click("thumbnail_size_slider", 0.999f);
    EXPECT_EQ(ui.record.store.thumbnail_size, 4000u);
    ui.click("quality_slider", 0.001f);
    EXPECT_EQ(ui.record.store.quality, 1.0f);
    ui.click("thumbnail_size_slider", 0.001f);
    EXPECT_EQ(ui.record.store.thumbnail_size, 1u);
}

TEST(PanelTest, TabbingToWidgetsBelowTheWindowsEdgeLeavesThePanelUnscrolled) {
    PanelDriver ui;
    // Replaces the driver's 640 by 800 window with one too small for the panel.
    ImGui::GetIO().DisplaySize = ImVec2(320.0f, 240.0f);
    ui.frame();
    const float heading_top = ui.item("heading").min_y;
    // Without something below the edge there would be nothing to scroll to, and the test would
    // pass without proving anything.
    ASSERT_GT(ui.item("stylesheet").max_y, 240.0f) << "the window is tall enough to show everything";

    ui.click("##image_dir");
    // Through both sliders and number boxes to the stylesheet editor, which reaches below the
    // window's edge. Every frame is looked at: ImGui scrolls in the frame after the key press, and
    // a scroll undone a frame later still makes the panel jump.
    ImGuiIO& io = ImGui::GetIO();
    // The key is set by hand instead of through press(), which draws two frames and would let the
    // first go by unchecked.
    for (int tab = 1; tab <= 6; ++tab) {
        for (int i = 0; i < 4; ++i) {
            // Down in the first of the four frames only, so that each round is a new press and not
            // a key held on.
            io.KeysDown[ImGuiKey_Tab] = i == 0;
            ui.frame();
            ASSERT_EQ(ui.item("heading").min_y, heading_top) << "frame " << i << " after Tab press " << tab;
        }
    }
}

TEST(PanelTest, PreviewLineFollowsTheFolderNamesInTheFrameOfTheEdit) {
    PanelDriver ui;
    // type_into answers the text of the typing frame itself, so a page line that lagged one frame
    // behind would be caught here.
    std::string text = ui.type_into("##image_dir", "my pics");
    EXPECT_EQ(ui.record.store.image_dir, "my pics");
    EXPECT_TRUE(contains(text, R"(<a href="my pics/image.jpg"><img src="prev/image.webp"></a>)")) << text;

    text = ui.type_into("##preview_dir", "a&b");
    // The ampersand is escaped for HTML in the line only. The first folder's name is still "my
    // pics", so the two edits add up.
    EXPECT_TRUE(contains(text, R"(<a href="my pics/image.jpg"><img src="a&amp;b/image.webp"></a>)")) << text;
}

TEST(PanelTest, ProgressTextIsTheTruncatedPercentageOfTheClampedValue) {
    // Many float additions of 1/n can sum to a little more than 1.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0%"},    {0.5f, "50%"}, {0.999f, "99%"}, {1.0f, "100%"}, {std::nextafter(1.0f, 2.0f), "100%"},
        {1.03f, "100%"}, {-0.02f, "0%"}};
    // Truncated, not rounded: 0.999 is 99.9 percent and shows as "99%", so "100%" is not reached
    // early. Values past either end are clamped first, which turns 1.03 into "100%" and -0.02 into
    // "0%".
    for (const auto& [value, text] : cases) EXPECT_EQ(mosaiko::panel::progress_text(value), text) << value;
}

// A job whose end the test decides.
struct HeldJob {
    // Shared with the handle, so the test can still finish the job after the handle has moved into
    // the record. It must stay declared before `handle`, whose initialiser uses it.
    std::shared_ptr<mosaiko::JobEnd> end = std::make_shared<mosaiko::JobEnd>();
    mosaiko::JobHandle handle{end};
};

TEST(PanelTest, BarFollowsTheJobAndItsEndDropsTheHandle) {
    PanelDriver ui;
    ui.record.store.source = "/somewhere";
    ui.record.store.destination = "/elsewhere";
    HeldJob held;
    // Only the handle moves away; held.end stays here and decides when the job is over.
    ui.record.job.emplace(std::move(held.handle));

    ui.record.progress->add(0.999f);
    std::string text = ui.frame();
    EXPECT_TRUE(contains(text, "99%")) << text;
    EXPECT_TRUE(ui.drawn("progress"));
    EXPECT_FALSE(ui.item("Generate site").enabled);
    // The panel keeps polling the job while nothing else happens.
    const auto repaint = ui.context.take_repaint();
    // Without a wish for another frame, a window that waits for input would leave the bar standing
    // still.
    ASSERT_TRUE(repaint.has_value());
    EXPECT_LE(*repaint - mosaiko::toolkit::FrameContext::Clock::now(), std::chrono::milliseconds(100));

    // add() adds to what is there, so the earlier 0.999 has to go before a value just above 1 can
    // be tried.
    ui.record.progress->reset();
    ui.record.progress->add(std::nextafter(1.0f, 2.0f));
    text = ui.frame();
    EXPECT_TRUE(contains(text, "100%")) << text;
    ui.context.take_repaint();

    // One frame after the end must do everything together: drop the handle, set the progress back
    // to 0 and leave out the bar.
    held.end->finish({});
    text = ui.frame();
    EXPECT_FALSE(ui.record.job.has_value());
    EXPECT_EQ(ui.record.progress->read(), 0.0f);
    EXPECT_FALSE(ui.drawn("progress"));
    EXPECT_FALSE(contains(text, "100%")) << text;
    // The wish left by the running job was taken before the end, so this one comes from the frame
    // that dropped the handle. It is due at once, because the button has yet to be drawn enabled.
    const auto immediate = ui.context.take_repaint();
    ASSERT_TRUE(immediate.has_value());
    EXPECT_LE(*immediate, mosaiko::toolkit::FrameContext::Clock::now());

    ui.frame();
    EXPECT_TRUE(ui.item("Generate site").enabled);
    // The idle state is reached again: the extra frame enabled the button and asked for no further
    // one.
    EXPECT_EQ(ui.context.pending_repaint(), std::nullopt);
}

// The width and height from a WebP file's header, without decoding the pixels. A missing or
// unreadable file gives {0, 0}, which differs from the sizes the tests expect, so it shows as a
// failed comparison.
std::pair<int, int> webp_size(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &width, &height)) return {0, 0};
    return {width, height};
}

// Draws frames until the panel has dropped the job, as the window does while the user waits.
void frames_until_job_dropped(PanelDriver& ui) {
    // A steady clock is used because changes to the system time do not move it. The limit turns a
    // job that hangs into a failed test.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ui.record.job && std::chrono::steady_clock::now() < give_up) {
        ui.frame();
        // A short pause leaves the processor to the job instead of drawing frames without a break.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A failed ASSERT leaves only this helper, so the calling test goes on to its own checks.
    ASSERT_FALSE(ui.record.job.has_value()) << "the job did not end within a minute";
}

TEST(PanelTest, GenerateSiteStartsAJobWithTheSettingsOfThatMoment) {
    mosaiko::test::TempDir temp;
    const auto source = temp.folder("source");
    make_picture(source / "wide.png", 80, 40);
    make_picture(source / "tall.jpg", 30, 60);
    const auto destination = temp.folder("destination");

    PanelDriver ui;
    ui.chooser_answers = {source.string(), destination.string()};
    ui.click("Select source");
    ui.click("Select destination");
    ui.type_into_number_box("thumbnail_size_box", "20");
    ui.type_into("##image_dir", "copies");
    ui.frame();
    // The extra frame before this brings the button's recorded state up to date with both folders
    // and the edits.
    ASSERT_TRUE(ui.item("Generate site").enabled);

    // Keeps what the job prints out of the test's output. GoogleTest allows one capture of a
    // stream at a time, so each must be fetched before the next begins.
    testing::internal::CaptureStdout();
    ui.click("Generate site");
    ASSERT_TRUE(ui.record.job.has_value());
    ui.frame();
    EXPECT_FALSE(ui.item("Generate site").enabled);
    // Edits while the job runs change the record, not the job.
    ui.type_into_number_box("thumbnail_size_box", "10");
    ui.type_into("##image_dir", "later");
    EXPECT_EQ(ui.record.store.image_dir, "later");
    frames_until_job_dropped(ui);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(ui.record.progress->read(), 0.0f);
    // "copies" was the folder name at the click. "later", typed while the job was running, must
    // not have been created.
    EXPECT_TRUE(std::filesystem::exists(destination / "copies" / "wide.png"));
    EXPECT_TRUE(std::filesystem::exists(destination / "copies" / "tall.jpg"));
    EXPECT_FALSE(std::filesystem::exists(destination / "later"));
    // The bound of 20 applies to the longer side: 80x40 shrinks by 4 to 20x10, and 30x60 by 3 to
    // 10x20. The 10 typed during the job would have given 10x5 for the first.
    EXPECT_EQ(webp_size(destination / "prev" / "wide.webp"), std::make_pair(20, 10));
    EXPECT_EQ(webp_size(destination / "prev" / "tall.webp"), std::make_pair(10, 20));

    // The next job takes the edited settings.
    ui.frame();
    ASSERT_TRUE(ui.item("Generate site").enabled);
    testing::internal::CaptureStdout();
    ui.click("Generate site");
    frames_until_job_dropped(ui);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(destination / "later" / "wide.png"));
    // Same preview path as before, so the second job must have replaced the 20x10 file with one
    // made for the bound of 10.
    EXPECT_EQ(webp_size(destination / "prev" / "wide.webp"), std::make_pair(10, 5));
}

// The text of a file the job wrote.
std::string file_text(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty text; the helpers below then answer with a
    // message in brackets, which shows up in the failed comparison.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The line below "The html will look like", as the frame drew it.
std::string shown_page_line(const std::string& frame_text) {
    const std::string label = "The html will look like\n";
    const auto at = frame_text.find(label);
    // Answered as text, not thrown, so that the failing comparison prints the whole frame.
    if (at == std::string::npos) return "(no page line in: " + frame_text + ")";
    const auto begin = at + label.size();
    // If the frame's text ends without another newline, the length becomes huge and substr simply
    // takes the rest.
    return frame_text.substr(begin, frame_text.find('\n', begin) - begin);
}

// The page's line that names `file_name`, without its line end.
std::string page_line_of(const std::string& page, const std::string& file_name) {
    std::istringstream lines(page);
    // The first matching line wins, so the name should be one that appears nowhere earlier in the
    // page. getline has already removed the newline.
    for (std::string line; std::getline(lines, line);)
        if (contains(line, file_name)) return line;
    return "(no line for " + file_name + " in: " + page + ")";
}

// Runs the job the button starts and draws frames until the panel has dropped it.
void generate_site(PanelDriver& ui) {
    // The last edit or choice may have changed whether the button is enabled; item() sees that
    // only after another frame.
    ui.frame();
    ASSERT_TRUE(ui.item("Generate site").enabled);
    testing::internal::CaptureStdout();
    // Both streams are captured, as a job that stops writes its reason to standard error.
    testing::internal::CaptureStderr();
    ui.click("Generate site");
    frames_until_job_dropped(ui);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

// A pair of folder names as the user types them, with the escaped line they must lead to.
struct FolderNames {
    const char* image_dir;
    const char* preview_dir;
    const char* line;  // the page's line for image.jpg
};

// The line the window shows is the one the job writes into index.html, for folder names that a
// link must encode (a byte past ASCII, "#" and "%" would otherwise reach other files, "&" starts a
// character reference).
TEST(PanelTest, PageLineShownIsTheLineOfThePageTheJobWrites) {
    const FolderNames cases[] = {
        {"café", "p-café", R"(<a href="caf%C3%A9/image.jpg"><img src="p-caf%C3%A9/image.webp"></a>)"},
        {"a#b", "p-a#b", R"(<a href="a%23b/image.jpg"><img src="p-a%23b/image.webp"></a>)"},
        {"50%", "p-50%", R"(<a href="50%25/image.jpg"><img src="p-50%25/image.webp"></a>)"},
        {"x&y", "p-x&y", R"(<a href="x&amp;y/image.jpg"><img src="p-x&amp;y/image.webp"></a>)"},
    };
    for (const FolderNames& c : cases) {
        SCOPED_TRACE(c.image_dir);
        mosaiko::test::TempDir temp;
        const auto source = temp.folder("source");
        make_picture(source / "image.jpg", 20, 10);
        const auto destination = temp.folder("destination");
        PanelDriver ui;
        ui.chooser_answers = {source.string(), destination.string()};
        ui.click("Select source");
        ui.click("Select destination");
        ui.type_into("##image_dir", c.image_dir);
        // Taken from the frame of the second edit, when both names are in place and before a job
        // has run.
        const std::string shown = shown_page_line(ui.type_into("##preview_dir", c.preview_dir));

        generate_site(ui);
        // On disk the folder keeps the typed name, such as "a#b"; only the link to it is encoded,
        // as "a%23b".
        ASSERT_TRUE(std::filesystem::exists(destination / c.image_dir / "image.jpg"));
        EXPECT_EQ(shown, page_line_of(file_text(destination / "index.html"), "image.jpg"));
        // The comparison above would also hold if window and job made the same mistake; the
        // written-out line rules that out.
        EXPECT_EQ(shown, c.line);
    }
}

// Folder names that give no page: the line says why the job will stop, in the job's words.
TEST(PanelTest, PageLineForRefusedFolderNamesSaysWhyTheJobWillStop) {
    mosaiko::test::TempDir temp;
    const auto source = temp.folder("source");
    const auto destination = temp.folder("destination");
    PanelDriver ui;
    ui.chooser_answers = {source.string(), destination.string()};
    ui.click("Select source");
    ui.click("Select destination");
    ui.type_into("##image_dir", "");
    // Both folder names are now empty. The reason expected below speaks of the preview folder
    // alone.
    const std::string shown = shown_page_line(ui.type_into("##preview_dir", ""));
    const std::string reason = R"(the preview folder name "" is refused: it names no folder inside the destination)";
    EXPECT_EQ(shown, "The job will stop: " + reason);

    generate_site(ui);
    // The same reason stands behind two different openings: "The job will stop: " before the job
    // and "Stopped: " after it.
    EXPECT_EQ(ui.record.job_ending, "Stopped: " + reason);
    EXPECT_FALSE(std::filesystem::exists(destination / "index.html"));
}

// The text between <style> and </style> of a page.
std::string stylesheet_of_page(const std::string& page) {
    // The newlines belong to the markers, so they are not part of the answer. For
    // "<style>\na\n</style>" begin is 0 and end is 9, and 9 - 0 - 8 leaves the one character "a".
    const std::string open = "<style>\n", close = "\n</style>";
    const auto begin = page.find(open);
    const auto end = page.find(close);
    if (begin == std::string::npos || end == std::string::npos) return "(no stylesheet in: " + page + ")";
    return page.substr(begin + open.size(), end - begin - open.size());
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
};

// With "Albums" on, the editor holds the album site's stylesheet: a comment typed at its end
// reaches the album site after the grid and the colour schemes, not in their place. Off again,
// the editor holds the plain page's stylesheet, untouched, and on again the edited one.
TEST(PanelTest, AlbumSiteGetsTheAlbumStylesheetAsEditedAndEachKindKeepsItsOwn) {
    mosaiko::test::TempDir temp;
    // Points the cache into the temporary folder for all three jobs. Declared after `temp`, it is
    // destroyed first, so the variable is gone before the folder is.
    const ScopedVariable cache("XDG_CACHE_HOME", temp / "cache");
    const auto source = temp.folder("source");
    make_picture(source / "a.png", 40, 20);
    const auto albums = temp.folder("albums"), plain = temp.folder("plain"), albums_again = temp.folder("albums again");
    PanelDriver ui;
    // Taken in the order of the clicks: the source once, then a new destination before each of the
    // three jobs, so that their pages can be compared.
    ui.chooser_answers = {source.string(), albums.string(), plain.string(), albums_again.string()};
    ui.click("Select source");
    ui.click("Select destination");

    // The click's own frame must already show the other stylesheet. "flex-wrap: wrap;" serves as
    // the mark of the plain page's, "color-scheme: light dark;" as that of the album site's.
    std::string text = ui.click("Albums");
    EXPECT_TRUE(contains(text, "color-scheme: light dark;")) << text;
    EXPECT_FALSE(contains(text, "flex-wrap: wrap;")) << text;
    ui.click("stylesheet");
    // The click puts the cursor somewhere in the middle of the text; Ctrl+End takes it to the very
    // end, where the comment belongs.
    ui.press(ImGuiKey_End, true);
    ui.type("\n/* mine */");
    generate_site(ui);
    const std::string album_css = stylesheet_of_page(file_text(albums / "index.html"));
    for (const char* rule : {"display: grid;", "grid-template-columns:", "@media (prefers-color-scheme: dark) {",
                             "\t--tile: #1e2023;", ".cover {"})
        EXPECT_TRUE(contains(album_css, rule)) << rule << " missing from:\n" << album_css;
    // The closing brace right before the comment shows that the last rule is still whole and that
    // nothing follows the typed text.
    EXPECT_TRUE(album_css.ends_with("}\n/* mine */")) << album_css;

    text = ui.click("Albums");
    EXPECT_TRUE(contains(text, "flex-wrap: wrap;")) << text;
    ui.click("Select destination");
    generate_site(ui);
    // A newly made Store holds the untouched default, so a comment that had leaked over from the
    // album stylesheet would show here.
    EXPECT_EQ(stylesheet_of_page(file_text(plain / "index.html")), Store{}.stylesheet);

    ui.click("Albums");
    ui.click("Select destination");
    generate_site(ui);
    // The whole stylesheet is compared with the first album page's, typed comment included, so the
    // edit has survived the switch to plain and back.
    EXPECT_EQ(stylesheet_of_page(file_text(albums_again / "index.html")), album_css);
}

// One way for a job to end, with how it is brought about and what must then be read. The texts may
// contain SOURCE and DESTINATION, which the test replaces with the real folders.
struct Ending {
    const char* what;
    std::vector<std::string> pictures;  // made in the source folder; "broken.png" is not a picture
    bool destination_removed;           // after it was chosen
    std::string line_begins;            // what the line below the button says
    std::string stderr_has;             // on standard error, with the window's name; "" when nothing is asked
};

// After a job ends, one line below the button says how, in the command line's words; a stopped
// job says it on standard error too. The line goes when a folder is chosen again.
TEST(PanelTest, TheLineBelowTheButtonSaysHowTheJobEnded) {
    const std::vector<Ending> endings = {
        {"every picture made", {"a.png", "b.png"}, false, "Done: 2 pictures", ""},
        {"a picture failed",
         {"a.png", "broken.png"},
         false,
         "Done with 1 failure \u2014 the first: entry \"SOURCE/broken.png\": cannot decode the picture: PNG",
         "mosaiko: entry \"SOURCE/broken.png\": cannot decode the picture: PNG"},
        {"the destination vanished",
         {"a.png"},
         true,
         "Stopped: cannot open the destination folder \"DESTINATION\": No such file or directory",
         "mosaiko: stopped: cannot open the destination folder"},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        mosaiko::test::TempDir temp;
        const auto source = temp.folder("source");
        const auto destination = temp.folder("destination");
        for (const std::string& name : ending.pictures) {
            if (name == "broken.png")
                std::ofstream(source / name) << "not a picture";
            else
                make_picture(source / name, 20, 10);
        }
        PanelDriver ui;
        // The third answer is for the last click of the round, which chooses the source again to
        // clear the line.
        ui.chooser_answers = {source.string(), destination.string(), source.string()};
        ui.click("Select source");
        ui.click("Select destination");
        // The folder is still empty at this point, which std::filesystem::remove requires. The
        // panel keeps the chosen path, so the button stays usable and the job itself meets the
        // missing folder.
        if (ending.destination_removed) std::filesystem::remove(destination);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ui.click("Generate site");
        frames_until_job_dropped(ui);
        // The job may have been dropped in the last frame drawn by the helper, whose text is not
        // returned; another frame gives the text with the line in it.
        const std::string text = ui.frame();
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();

        // The temporary folders' paths are known only now, so the words are exchanged here, in
        // copies. Only the first occurrence of each is replaced, which suffices as no text has one
        // twice.
        std::string expected = ending.line_begins, expected_err = ending.stderr_has;
        for (std::string* text : {&expected, &expected_err})
            for (const auto& [name, path] :
                 {std::pair{"SOURCE", source.string()}, {"DESTINATION", destination.string()}})
                if (const auto at = text->find(name); at != std::string::npos)
                    text->replace(at, std::string(name).size(), path);
        ASSERT_TRUE(ui.drawn("job ending"));
        ASSERT_TRUE(ui.record.job_ending.has_value());
        // Compared from the start but not to the end: whatever the decoder adds after "PNG" is
        // left open.
        EXPECT_EQ(ui.record.job_ending->substr(0, expected.size()), expected);
        EXPECT_TRUE(contains(text, expected)) << text;
        // An empty expectation would be found in any output, so the check is left out for it.
        if (!expected_err.empty()) {
            EXPECT_TRUE(contains(err, expected_err)) << err;
        }

        // Choosing a folder again clears it.
        ui.click("Select source");
        ui.frame();
        EXPECT_FALSE(ui.drawn("job ending"));
        EXPECT_FALSE(ui.record.job_ending.has_value());
    }
}

// The stylesheet is indented with tabs: Tab in its editor types one, and the keyboard stays there
// (moving on would select the next field's text, which the next keystroke would replace).
TEST(PanelTest, TabInTheStylesheetEditorTypesATab) {
    PanelDriver ui;
    ui.frame();
    // A copy, since the editor changes the stored text in place.
    const std::string before = ui.record.store.stylesheet;
    ui.click("stylesheet");
    ui.press(ImGuiKey_Tab);
    ui.frame();
    // One character more in all and one tab more: the tab was inserted, and no selected text was
    // replaced by it.
    EXPECT_EQ(ui.record.store.stylesheet.size(), before.size() + 1);
    EXPECT_EQ(std::count(ui.record.store.stylesheet.begin(), ui.record.store.stylesheet.end(), '\t'),
              std::count(before.begin(), before.end(), '\t') + 1);
    // The folder name stays at its default, so the key press did not reach that field.
    EXPECT_EQ(ui.record.store.image_dir, "img");
}

}  // namespace
