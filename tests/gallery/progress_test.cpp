// The job's handle and its shares of the progress value, in process as the window uses them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "state/mosaiko.h"
#include "gallery/job.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

void wait_until_finished(const JobHandle& job) {
    while (!job.wait_for(std::chrono::seconds(60))) {
    }
}

struct ProgressCase {
    int entries;
    float expected;
};

}  // namespace

TEST(Progress, EveryCompletedEntryAddsItsShareBeforeFinishedTurnsTrue) {
    // 3 shares of 0.33333334 make exactly 1.0; 10 shares of 0.1 make 1.0000001.
    for (const ProgressCase c : {ProgressCase{3, 1.0f}, ProgressCase{10, 1.0000001f}, ProgressCase{1, 1.0f}}) {
        Gallery g;
        for (int i = 0; i < c.entries; ++i) write_png(g.in_source(std::to_string(i) + ".png"), pattern(16, 9, 3));

        Mosaiko record;
        record.store.source = g.source;
        record.store.destination = g.destination;
        CapturedStdout quiet;  // the job prints its lines on standard output
        record.job = start_job(record.store, record.progress);
        wait_until_finished(*record.job);
        EXPECT_TRUE(record.job->finished());
        // All shares are in, and the job has let go of its handle to the cell.
        EXPECT_EQ(record.progress->read(), c.expected) << c.entries << " entries";
        EXPECT_EQ(record.progress.use_count(), 1);
        EXPECT_EQ(record.job->outcome()->kind, JobOutcome::Kind::complete);
    }
}

TEST(Progress, FailedEntriesAddNothing) {
    Gallery g;
    write_png(g.source + "/good.png", pattern(16, 9, 3));
    write_file(g.source + "/bad.png", "not a png");
    auto progress = std::make_shared<ProgressCell>();
    Store store;
    store.source = g.source;
    store.destination = g.destination;
    CapturedStdout quiet;  // the job prints its lines on standard output
    const JobHandle job = start_job(store, progress);
    wait_until_finished(job);
    EXPECT_EQ(progress->read(), 0.5f);
    EXPECT_EQ(job.outcome()->kind, JobOutcome::Kind::failed);
    EXPECT_EQ(job.outcome()->failed_entries, 1u);
}

TEST(Progress, TheJobWorksOnItsOwnCopyOfTheSettings) {
    Gallery g;
    write_png(g.source + "/a.png", pattern(40, 20, 3));
    Mosaiko record;
    record.store.source = g.source;
    record.store.destination = g.destination;
    record.store.thumbnail_size = 100;
    CapturedStdout quiet;  // the job prints its lines on standard output
    record.job = start_job(record.store, record.progress);
    record.store.thumbnail_size = 7;
    record.store.preview_dir = "elsewhere";
    record.store.destination.reset();
    wait_until_finished(*record.job);
    EXPECT_EQ(webp_size(g.thumbnail("a")), (WebPSize{100, 50}));
    EXPECT_FALSE(exists(g.destination + "/elsewhere"));
}

TEST(Progress, NoDestinationEndsTheJobAtOnce) {
    Store store;
    auto progress = std::make_shared<ProgressCell>();
    const JobHandle job = start_job(store, progress);
    wait_until_finished(job);
    EXPECT_EQ(job.outcome()->kind, JobOutcome::Kind::stopped_early);
    EXPECT_EQ(progress->read(), 0.0f);
}
