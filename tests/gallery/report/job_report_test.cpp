// What a job tells its user, as the window sees it: every line on standard error bears the name of
// the program that runs the job, and the line below the button names the job's first failure, not
// a note that came before it, without that name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gallery/job.h"
#include "gallery/report/job_ending.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

TEST(JobReport, TheFirstFailureIsNamedBelowTheButtonAndNotesAreNot) {
    test::TempDir dir;
    const std::string source = dir / "source", destination = dir / "site";
    std::filesystem::create_directories(source);
    test::write_file(source + "/notes.txt", "not a picture, so left out and counted in the summary");
    test::write_png(dir / "elsewhere.png", test::pattern(8, 6, 3));
    std::filesystem::create_symlink(dir / "elsewhere.png", source + "/link.png");  // left out with a note
    test::write_file(source + "/broken.png", "not a picture");
    test::write_png(source + "/a.png", test::pattern(8, 6, 3));
    SiteJob job;
    job.settings.source = source;
    job.settings.destination = destination;
    job.progress = std::make_shared<ProgressCell>();
    job.choices.albums = true;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const JobOutcome outcome = run_job(job);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string failure = "entry \"" + source +
                                "/broken.png\": cannot decode the picture: PNG: not a PNG file (it does not begin "
                                "with the PNG signature 89 50 4E 47 0D 0A 1A 0A)";
    EXPECT_EQ(test::lines_of(err),
              (std::vector<std::string>{"mosaiko: listing \"" + source +
                                            "\": leaving out \"link.png\": a link to a file outside "
                                            "SOURCE",
                                        "mosaiko: " + failure}));
    EXPECT_EQ(outcome.left_out, 1u);
    EXPECT_EQ(outcome.kind, JobOutcome::Kind::failed);
    EXPECT_EQ(outcome.first_failure, failure);
    EXPECT_EQ(ending_line(outcome), "Done with 1 failure \u2014 the first: " + failure);
}

}  // namespace
}  // namespace mosaiko
