/*
 * Runs the command line with chosen arguments and checks its exit status and what it prints:
 * status 2 for bad usage, 0 for help and version, 1 for a run in which one picture fails. Tests
 * that need files make them in a temporary folder of their own, so no test relies on another.
 * Messages are matched by a fragment, except where the spelling of whole paths is itself under
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

using namespace mosaiko::test;

struct UsageCase {
    std::vector<std::string> arguments;
    std::string named;  // what the message must name
};

TEST(Cli, BadUsageExitsWithTwoAndNamesTheArgument) {
    TempDir root;
    const std::string s = root / "s", d = root / "d";
    std::filesystem::create_directory(s);
    // The folder s exists, so a row that names it has to fail for something else. The value "nan"
    // has a row because it compares false with every number, so a range check made of plain < and
    // > tests would let it pass.
    const UsageCase cases[] = {
        {{"--thumbnail-size", "0", s, d}, "--thumbnail-size"},
        {{"--thumbnail-size", "4001", s, d}, "--thumbnail-size"},
        {{"--thumbnail-size", "big", s, d}, "--thumbnail-size"},
        {{"--quality", "0.5", s, d}, "--quality"},
        {{"--quality", "101", s, d}, "--quality"},
        {{"--stylesheet", root / "missing.css", s, d}, "missing.css"},
        {{"--stylesheet", root.path().string(), s, d}, "is a folder"},
        {{"--quality", "nan", s, d}, "--quality"},
        {{root / "no-such-source", d}, "SOURCE"},
        {{"--frobnicate", s, d}, "--frobnicate"},
        {{s}, "DESTINATION"},
        {{s, ""}, "DESTINATION: must not be empty"},
        {{"--image-dir", "", s, d}, "--image-dir: must not be empty"},
        {{"--preview-dir", "", s, d}, "--preview-dir: must not be empty"},
        {{"--memory-limit", "lots", s, d}, "--memory-limit"},
        {{"--memory-limit", "0", s, d}, "--memory-limit"},
        {{"--memory-limit", "2X", s, d}, "--memory-limit"},
        {{"--memory-limit", "-5M", s, d}, "--memory-limit"},
        {{}, "SOURCE"},
    };
    for (const auto& c : cases) {
        const CliRun run = run_cli(c.arguments);
        EXPECT_EQ(run.exit_status, 2) << c.named;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(Cli, StylesheetMustBeUtf8Text) {
    TempDir root;
    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, and
    // the quote after it cannot continue one.
    write_file(root / "latin1.css", "p { content: \"caf\xE9\"; }");
    std::filesystem::create_directory(root / "s");
    const CliRun run = run_cli({"--stylesheet", root / "latin1.css", root / "s", root / "d"});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find("not UTF-8"), std::string::npos) << run.err;
}

TEST(Cli, HelpAndVersionExitWithZero) {
    const CliRun help = run_cli({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("--thumbnail-size"), std::string::npos);
    EXPECT_NE(help.out.find("--follow-links"), std::string::npos);
    EXPECT_NE(help.out.find("--memory-limit SIZE"), std::string::npos);
    const CliRun version = run_cli({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_NE(version.out.find("mosaiko-cli"), std::string::npos);
}

// SOURCE and DESTINATION as a person would write them back: absolute, without "." or "..", and
// naming the folders the system reaches, through a link too.
TEST(Cli, PathsArePrintedAbsoluteWithoutDotsAndNameTheFoldersTheSystemReaches) {
    TempDir root;
    for (const char* folder : {"photos", "out", "site", "deep/inner", "deep/site"})
        std::filesystem::create_directories(root / folder);
    // The target is relative to the link's own folder, so link leads to deep/inner and
    // link/../site is deep/site. Dropping the dots as text would give site, which also exists, so
    // that mistake shows as a wrong path and not as a missing folder.
    std::filesystem::create_directory_symlink("deep/inner", root / "link");
    write_png(root / "photos/a.png", pattern(8, 8, 3));
    write_file(root / "photos/broken.png", "not a picture");
    // The temporary folder may itself lie behind a link, so the expected paths start from its
    // resolved name.
    const std::string top = std::filesystem::canonical(root.path()).string();
    struct Case {
        std::string source, destination;
        std::string site;  // where the gallery is made, as printed
    };
    const Case cases[] = {
        {"out/../photos", "./out/../site/", top + "/site/"},
        // "link/.." is the folder above the one the link leads to.
        {"photos/.", "link/../site", top + "/deep/site"},
    };
    const WorkingFolder here(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const CliRun run = run_cli({"--no-progress", c.source, c.destination});
        EXPECT_EQ(run.exit_status, 1) << run.err;  // the broken picture
        // A closing slash typed in the destination is kept when printed, so one is added only
        // where the case has none.
        const std::string slash = c.site.ends_with('/') ? "" : "/";
        EXPECT_TRUE(run.out.starts_with("Creating dir \"" + c.site + slash + "prev/\"\nCreating dir \"" + c.site +
                                        slash + "img/\"\n"))
            << run.out;
        EXPECT_TRUE(run.err.starts_with("mosaiko-cli: entry \"" + top + "/photos/broken.png\": ")) << run.err;
        EXPECT_TRUE(exists(c.site + slash + "index.html"));
    }
}
