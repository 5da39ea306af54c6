/*
 * Plays the choice of a source and a destination folder through a PanelDriver over real temporary
 * folders, and checks the stored paths, the file count and whether "Generate site" is enabled.
 * Each test queues its chooser answers before clicking, because a use of the chooser takes the
 * next answer from the front of the queue. The text that a click returns is compared as well as
 * the record, so that what the user reads and what is stored are held to one another.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "panel_driver.h"
#include "support/temp_dir.h"
#include "pictures.h"

namespace {

class FolderGridTest : public ::testing::Test {
protected:
    mosaiko::test::TempDir temp;
    PanelDriver ui;
};

TEST_F(FolderGridTest, SourceCountsEveryEntryAgainOnEachChoice) {
    const auto source = temp.folder("pictures");
    for (const char* name : {"a.png", "b.jpg", "c.png"}) make_picture(source / name, 8, 8);
    std::filesystem::create_directory(source / "sub");
    // Subfolders and dot files are counted like pictures: three pictures, "sub" and ".hidden" make
    // 5.
    std::ofstream(source / ".hidden") << "x";
    const auto empty = temp.folder("empty");

    ui.chooser_answers = {source.string(), empty.string(), source.string()};
    // The count shows in the very frame of the click.
    EXPECT_NE(ui.click("Select source").find("Found 5 files"), std::string::npos);
    EXPECT_EQ(ui.record.found_files, 5u);
    EXPECT_EQ(ui.record.store.source, source.string());

    EXPECT_NE(ui.click("Select source").find("Found 0 files"), std::string::npos);
    EXPECT_EQ(ui.record.found_files, 0u);

    // The folder is chosen a second time with one more entry in it; 6 instead of 5 shows that it
    // was listed anew.
    std::ofstream(source / "added.txt") << "x";
    EXPECT_NE(ui.click("Select source").find("Found 6 files"), std::string::npos);
    EXPECT_EQ(ui.record.found_files, 6u);
}

TEST_F(FolderGridTest, CancelledChoicesEmptyTheFolderButKeepTheCount) {
    const auto source = temp.folder("source");
    make_picture(source / "a.png", 8, 8);
    const auto destination = temp.folder("destination");
    // A std::nullopt answer is a chooser closed without a choice.
    ui.chooser_answers = {source.string(), destination.string(), std::nullopt, std::nullopt};

    ui.click("Select source");
    // item() answers from the latest frame, so one more frame is drawn to see the button state
    // that follows from the new record.
    ui.frame();
    EXPECT_FALSE(ui.item("Generate site").enabled);
    const std::string chosen = ui.click("Select destination");
    EXPECT_NE(chosen.find(destination.string()), std::string::npos);
    ui.frame();
    EXPECT_TRUE(ui.item("Generate site").enabled);

    const std::string after_cancel = ui.click("Select source");
    // Cancelling clears the stored path, while the count of the earlier choice, 1, stays both in
    // the record and on screen.
    EXPECT_EQ(ui.record.store.source, std::nullopt);
    EXPECT_EQ(ui.record.found_files, 1u);
    EXPECT_NE(after_cancel.find("Found 1 files"), std::string::npos);
    EXPECT_FALSE(ui.item("Generate site").enabled);

    const std::string destination_cancelled = ui.click("Select destination");
    EXPECT_EQ(ui.record.store.destination, std::nullopt);
    EXPECT_EQ(destination_cancelled.find(destination.string()), std::string::npos);
    EXPECT_EQ(ui.chooser_uses, 4);
}

TEST_F(FolderGridTest, UnlistableSourceKeepsTheCountAndSaysWhyOnce) {
    const auto source = temp.folder("source");
    const auto missing = temp.path() / "no such folder";
    ui.chooser_answers = {source.string(), missing.string()};
    ui.click("Select source");
    // The empty folder gives a known count of 0, which the failed listing below must leave as it
    // is.
    ASSERT_EQ(ui.record.found_files, 0u);

    ::testing::internal::CaptureStderr();
    ui.click("Select source");
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ui.record.store.source, missing.string());
    EXPECT_EQ(ui.record.found_files, 0u);
    // A single newline means a single line, which must hold both the folder's name and the
    // system's reason.
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
    EXPECT_NE(diagnostics.find("no such folder"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("No such file or directory"), std::string::npos) << diagnostics;
}

}  // namespace
