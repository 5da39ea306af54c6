// What is published is what was read: an entry's copy holds exactly the bytes its thumbnail was
// decoded from, whatever happens to the entry's name after it was read, and an entry that changes
// while it is read fails instead of publishing a mix of two versions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "gallery/steps/process_entry.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"
#include "support/job_in_process.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;
using test::Gallery;

// What happens to the entry "a.png" right after the step has read it.
struct AfterRead {
    const char* what;
    bool entry_is_link;  // "a.png" is a symbolic link to the picture, else the picture itself
    std::function<void(const Gallery&, const std::string& entry)> change;
    bool entry_fails;
};

// The test's change, run by the step's hook; the hook is a plain function pointer.
std::function<void(const std::string&)> pending_change;
void run_pending_change(const std::string& path) {
    if (pending_change && path.ends_with("/a.png")) pending_change(path);
}

// Replaces the file at `path` by a new file holding `bytes`, as an editor or an attacker does.
void rename_over(const std::string& path, const std::string& bytes) {
    test::write_file(path + ".new", bytes);
    fs::rename(path + ".new", path);
}

const std::string secret = "the contents of a file the gallery must never publish\n";

TEST(PublishedBytes, TheCopyHoldsWhatWasDecodedOrTheEntryFails) {
    const std::vector<AfterRead> cases = {
        {"nothing happens", false, [](const Gallery&, const std::string&) {}, false},
        {"the link is pointed at another file", true,
         [](const Gallery& g, const std::string& entry) {
             const std::string other = g.root / "secret.txt";
             ASSERT_EQ(::symlink(other.c_str(), (entry + ".link").c_str()), 0);
             fs::rename(entry + ".link", entry);
         },
         false},
        {"another file is renamed over the entry", false,
         [](const Gallery&, const std::string& entry) { rename_over(entry, secret); }, false},
        {"the entry grows", false,
         [](const Gallery&, const std::string& entry) {
             const int fd = ::open(entry.c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "x", 1), 1);
             ::close(fd);
         },
         true},
        {"the entry is rewritten in place with its size kept and its time moved", false,
         [](const Gallery&, const std::string& entry) {
             const int fd = ::open(entry.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "\x89", 1, 0), 1);
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
             ASSERT_EQ(::futimens(fd, times), 0);
             ::close(fd);
         },
         true},
    };
    for (const AfterRead& c : cases) {
        SCOPED_TRACE(c.what);
        Gallery g;
        // A link to a picture of the source folder, which a gallery publishes (a link out of it fails).
        const std::string picture = c.entry_is_link ? g.in_source("picture.png") : g.root / "picture.png";
        test::write_png(picture, test::pattern(40, 30, 3));
        test::write_file(g.root / "secret.txt", secret);
        if (c.entry_is_link)
            ASSERT_EQ(::symlink(picture.c_str(), g.in_source("a.png").c_str()), 0);
        else
            fs::copy_file(picture, g.in_source("a.png"));
        const std::string read_bytes = test::read_file(picture);

        pending_change = [&](const std::string& path) { c.change(g, path); };
        after_entry_read_hook = run_pending_change;
        testing::internal::CaptureStderr();
        const test::JobRun run = test::run_job_in_process({g.source, g.destination});
        const std::string err = testing::internal::GetCapturedStderr();
        after_entry_read_hook = nullptr;
        pending_change = nullptr;

        if (c.entry_fails) {
            EXPECT_EQ(run.outcome.kind, JobOutcome::Kind::failed);
            EXPECT_NE(err.find("a.png\": cannot use the entry: it changed while it was read"), std::string::npos)
                << err;
            EXPECT_FALSE(test::exists(g.copy("a.png")));
        } else {
            EXPECT_EQ(run.outcome.kind, JobOutcome::Kind::complete) << err;
            EXPECT_EQ(test::read_file(g.copy("a.png")), read_bytes);
            EXPECT_EQ(test::webp_size(g.thumbnail("a")), (test::WebPSize{500, 375}));
        }
    }
}

}  // namespace
}  // namespace mosaiko
