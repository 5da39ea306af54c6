#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gallery/steps/memory_budget.h"
#include "gallery/job.h"
#include "imaging/thumbnail.h"
#include "support/fixtures.h"
#include "support/raw_files.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

// A fake step's peaks, by piece: what take() asks of each piece, once.
struct FakePeaks {
    std::vector<std::uint64_t> bytes;
    std::vector<int> asked = std::vector<int>(bytes.size(), 0);
    BudgetedWork::Peak peak() {
        return [this](std::size_t piece) -> std::optional<std::uint64_t> {
            ++asked[piece];
            return bytes[piece];
        };
    }
};

}  // namespace

// A piece that does not fit yet is set aside and the next ones go on; it goes first once it fits.
TEST(MemoryBudget, APieceThatDoesNotFitWaitsWhileSmallerOnesGoOn) {
    FakePeaks fake{{40, 50, 30, 10}};
    BudgetedWork work(4, 100);
    const BudgetedWork::Taken first = *work.take(fake.peak());
    const BudgetedWork::Taken second = *work.take(fake.peak());
    const BudgetedWork::Taken third = *work.take(fake.peak());
    EXPECT_EQ(first.piece, 0u);
    EXPECT_EQ(first.bytes, 40u);
    EXPECT_EQ(second.piece, 1u);
    // 40 + 50 + 30 is above 100: piece 2 waits, piece 3 (10) goes on.
    EXPECT_EQ(third.piece, 3u);
    EXPECT_EQ(third.bytes, 10u);
    EXPECT_EQ(work.most_reserved(), 100u);
    EXPECT_TRUE(work.held_back());
    work.give_back(first);
    const BudgetedWork::Taken fourth = *work.take(fake.peak());
    EXPECT_EQ(fourth.piece, 2u);
    EXPECT_EQ(work.most_reserved(), 100u);  // 50 + 10 + 30
    EXPECT_EQ(fake.asked, (std::vector<int>{1, 1, 1, 1}));
}

TEST(MemoryBudget, PiecesThatFitAreNotHeldBack) {
    FakePeaks fake{{30, 30, 40}};
    BudgetedWork work(3, 100);
    std::vector<BudgetedWork::Taken> taken;
    for (int i = 0; i < 3; ++i) taken.push_back(*work.take(fake.peak()));
    EXPECT_EQ(taken[0].piece, 0u);
    EXPECT_EQ(taken[1].piece, 1u);
    EXPECT_EQ(taken[2].piece, 2u);
    EXPECT_EQ(work.most_reserved(), 100u);
    EXPECT_FALSE(work.held_back());
}

// A piece above the whole budget waits until nothing else is reserved, then runs alone.
TEST(MemoryBudget, APieceAboveTheWholeBudgetRunsAlone) {
    FakePeaks fake{{10, 500, 20}};
    BudgetedWork work(3, 100);
    const BudgetedWork::Taken small = *work.take(fake.peak());
    const BudgetedWork::Taken next = *work.take(fake.peak());  // 500 set aside, 20 taken
    EXPECT_EQ(next.piece, 2u);
    work.give_back(small);
    std::optional<BudgetedWork::Taken> large;
    std::thread waiting([&] { large = work.take(fake.peak()); });  // waits while 20 are reserved
    work.give_back(next);
    waiting.join();
    ASSERT_TRUE(large);
    EXPECT_EQ(large->piece, 1u);
    EXPECT_EQ(large->bytes, 500u);
    EXPECT_EQ(work.most_reserved(), 500u);  // nothing beside it: 520 had it not run alone
    work.give_back(*large);
}

// A piece whose asking did its work (a group known to be current) takes nothing from the budget.
TEST(MemoryBudget, APieceDoneWhileAskedReservesNothing) {
    BudgetedWork work(2, 100);
    int done_while_asked = 0;
    const BudgetedWork::Peak peak = [&](std::size_t piece) -> std::optional<std::uint64_t> {
        if (piece == 0) {
            ++done_while_asked;
            return std::nullopt;
        }
        return 60;
    };
    EXPECT_FALSE(work.take(peak));
    const std::optional<BudgetedWork::Taken> taken = work.take(peak);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->piece, 1u);
    EXPECT_EQ(done_while_asked, 1);
    EXPECT_EQ(work.most_reserved(), 60u);
}

// Workers that take, hold and give back, many at once: every piece runs once, and what is held
// at once never passes the budget, unless a piece above it runs alone.
TEST(MemoryBudget, ManyWorkersRunEveryPieceOnceWithinTheBudget) {
    constexpr std::uint64_t budget = 1000;
    std::vector<std::uint64_t> peaks;
    for (std::size_t i = 0; i < 400; ++i) peaks.push_back(i % 50 == 7 ? 1500 : (i * 37) % 600 + 1);
    BudgetedWork work(peaks.size(), budget);
    std::vector<std::atomic<int>> runs(peaks.size());
    std::mutex lock;
    std::uint64_t held = 0, most_held = 0;
    bool over_budget_beside_others = false;
    std::atomic<std::size_t> calls{0};
    const BudgetedWork::Peak peak = [&](std::size_t piece) -> std::optional<std::uint64_t> { return peaks[piece]; };
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            while (calls.fetch_add(1) < peaks.size()) {
                const BudgetedWork::Taken taken = *work.take(peak);
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    held += taken.bytes;
                    most_held = std::max(most_held, held);
                    if (held > budget && held != taken.bytes) over_budget_beside_others = true;
                }
                runs[taken.piece].fetch_add(1);
                std::this_thread::yield();
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    held -= taken.bytes;
                }
                work.give_back(taken);
            }
        });
    for (std::thread& worker : workers) worker.join();
    for (std::size_t i = 0; i < peaks.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "piece " << i;
    EXPECT_FALSE(over_budget_beside_others);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(work.most_reserved(), most_held);
    EXPECT_EQ(most_held, 1500u);
}

TEST(MemoryBudget, DefaultIsAGibibyteOrAQuarterOfTheMachinesMemory) {
    std::ifstream meminfo("/proc/meminfo");
    std::string name, unit;
    std::uint64_t kib = 0;
    ASSERT_TRUE(meminfo >> name >> kib >> unit);
    ASSERT_EQ(name, "MemTotal:");
    std::uint64_t expected = std::min<std::uint64_t>(std::uint64_t(1) << 30, kib * 1024 / 4);
    std::ifstream cgroup("/sys/fs/cgroup/memory.max");
    std::string limit;
    if (cgroup >> limit && limit != "max") expected = std::min<std::uint64_t>(expected, std::stoull(limit) / 4);
    EXPECT_EQ(default_memory_budget(), expected);
    EXPECT_EQ(memory_budget_of(512u << 20), 512u << 20);
}

TEST(MemoryBudget, AmountsAreSaidInMebibytesOrGibibytes) {
    EXPECT_EQ(memory_amount(std::uint64_t(1) << 30), "1.0 GiB");
    EXPECT_EQ(memory_amount(std::uint64_t(3) << 29), "1.5 GiB");
    EXPECT_EQ(memory_amount(std::uint64_t(200) << 20), "200 MiB");
    EXPECT_EQ(memory_amount((std::uint64_t(200) << 20) + 1), "201 MiB");
}

namespace {

std::uint64_t peak_of_file(const std::string& path, std::span<const RenditionRequest> requests) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    const std::uint64_t peak = renditions_peak_bytes(fd, std::filesystem::file_size(path), path, requests);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << path << ": the descriptor stays at the start";
    ::close(fd);
    return peak;
}

}  // namespace

// What a step reserves comes from the picture's header: with a display image beside the
// thumbnail, at least its decoded samples and its file (and never the bound taken for a header
// that declares nothing), for headers in the head of the file and for those behind 40 KB of EXIF
// (a JPEG) or in the meta box (HEIF, AVIF); a picture fitted while it is read (a JPEG, a PNG, a
// PNM, a TIFF in strips) reserves what that holds, less than its picture, unless something has it
// read whole first: its orientation, interlacing.
TEST(MemoryBudget, APicturesPeakIsReadFromItsHeader) {
    TempDir root;
    write_png(root / "wide.png", Pixels{3000, 2000, 3, std::vector<std::uint8_t>(std::size_t(3000) * 2000 * 3, 40)});
    write_png(root / "clear.png", Pixels{3000, 2000, 4, std::vector<std::uint8_t>(std::size_t(3000) * 2000 * 4, 40)});
    ASSERT_TRUE(convert({root / "wide.png", "-interlace", "PNG", root / "interlaced.png"}));
    ASSERT_TRUE(convert({root / "wide.png", root / "scan.ppm"}));
    ASSERT_TRUE(convert({root / "wide.png", "-type", "TrueColor", "-compress", "LZW", root / "scan.tif"}));
    ASSERT_TRUE(convert(
        {root / "wide.png", "-type", "TrueColor", "-compress", "LZW", "-orient", "BottomRight", root / "turned.tif"}));
    write_jpeg(root / "plain.jpg", pattern(4000, 3000, 3));
    const std::string plain = read_file(root / "plain.jpg");
    write_file(root / "camera.jpg", jpeg_with_exif(plain, std::string("Exif\0\0", 6) + std::string(40000, '\0')));
    write_file(root / "turned.jpg", jpeg_with_exif(plain, exif_with_orientation(6)));
    // A camera's RAW file: a 4000 × 3000 mosaic with that picture as its JPEG preview.
    ASSERT_TRUE(run_tool({MOSAIKO_DEBIAN_PYTHON, MOSAIKO_DNG_FILES, root / "camera.dng", "4000", "3000",
                          "--jpeg-preview", root / "plain.jpg"}));
    // One LibRaw does not know, shown from the same JPEG preview.
    write_file(root / "camera.x3f", x3f_file({{2, 18, 4000, 3000, plain}}, 0));
    ASSERT_TRUE(convert({"-size", "2400x1800", "gradient:red-blue", root / "heif.jpg"}));
    ASSERT_TRUE(run_tool({"heif-enc", "-q", "50", root / "heif.jpg", "-o", root / "photo.heic"}));
    ASSERT_TRUE(run_tool({"heif-enc", "-A", "-q", "50", root / "heif.jpg", "-o", root / "photo.avif"}));
    struct Case {
        const char* name;
        std::uint64_t samples;  // of the decoded picture
        bool fused;             // fitted while decoded when it is the only rendition
    };
    const Case cases[] = {
        {"wide.png", 3000ull * 2000 * 3, true},    {"plain.jpg", 4000ull * 3000 * 3, true},
        {"clear.png", 3000ull * 2000 * 4, true},   {"interlaced.png", 3000ull * 2000 * 3, false},
        {"scan.ppm", 3000ull * 2000 * 3, true},    {"scan.tif", 3000ull * 2000 * 3, true},
        {"turned.tif", 3000ull * 2000 * 3, false}, {"camera.jpg", 4000ull * 3000 * 3, true},
        {"turned.jpg", 4000ull * 3000 * 3, false}, {"photo.heic", 2400ull * 1800 * 3, false},
        {"photo.avif", 2400ull * 1800 * 3, false}, {"camera.dng", 4000ull * 3000 * 3, true},
        {"camera.x3f", 4000ull * 3000 * 3, true},
    };
    const RenditionRequest with_display[] = {{500, 65}, {1024, 85, RenditionKind::display}};
    const RenditionRequest thumbnail[] = {{500, 65}};
    for (const Case& c : cases) {
        const std::string path = root / c.name;
        const std::uint64_t size = std::filesystem::file_size(path);
        const std::uint64_t whole = peak_of_file(path, with_display);
        EXPECT_GE(whole, c.samples + size) << c.name;
        EXPECT_LT(whole, 6 * c.samples + 3 * size + 20'000'000) << c.name;  // not 200,000,000
        const std::uint64_t alone = peak_of_file(path, thumbnail);
        if (c.fused)
            EXPECT_LT(alone, size + c.samples / 2) << c.name;
        else
            EXPECT_GE(alone, c.samples + size) << c.name;
    }
}

namespace {

// Three 6000 × 6000 RGB PNGs, 108,000,000 bytes of samples each once decoded: interlaced, read
// whole; or not, fitted as they are read.
void write_large_pictures(const std::filesystem::path& source, bool interlaced = true) {
    std::filesystem::create_directories(source);
    Pixels flat{6000, 6000, 3, std::vector<std::uint8_t>(std::size_t(6000) * 6000 * 3, 90)};
    write_png(source / "a.png", flat);
    if (interlaced) {
        ASSERT_TRUE(convert({source / "a.png", "-interlace", "PNG", source / "a.png"}));
    }
    std::filesystem::copy_file(source / "a.png", source / "b.png");
    std::filesystem::copy_file(source / "a.png", source / "c.png");
}

constexpr std::uint64_t large_picture_samples = std::uint64_t(6000) * 6000 * 3;
constexpr std::uint64_t two_hundred_mib = std::uint64_t(200) << 20;  // less than two such pictures

}  // namespace

// Under a budget that cannot hold two of them, the job holds one large picture at a time, makes
// every thumbnail, and its last line says that pictures waited.
TEST(MemoryBudget, LargePicturesAreMadeOneAtATimeUnderASmallBudget) {
    TempDir root;
    write_large_pictures(root / "s");
    for (const char* destination : {"d", "e"}) std::filesystem::create_directory(root / destination);

    SiteJob job;
    job.settings.source = root / "s";
    job.settings.destination = root / "d";
    job.progress = std::make_shared<ProgressCell>();
    job.choices.memory_limit = two_hundred_mib;
    JobOutcome outcome;
    {
        CapturedStdout out;
        outcome = run_job(std::move(job));
    }
    EXPECT_EQ(outcome.kind, JobOutcome::Kind::complete);
    EXPECT_GE(outcome.most_reserved_bytes, large_picture_samples);
    EXPECT_LE(outcome.most_reserved_bytes, two_hundred_mib);
    for (const char* thumbnail : {"a.webp", "b.webp", "c.webp"})
        EXPECT_EQ(webp_size(root / ("d/prev/" + std::string(thumbnail))), (WebPSize{500, 500})) << thumbnail;

    const CliRun run = run_cli({"--no-progress", "--memory-limit", "200M", root / "s", root / "e"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one worker never waits";
    const std::string note = "mosaiko-cli: some pictures waited for memory: the job used at most ";
    ASSERT_NE(run.err.find(note), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note), run.err.rfind(note)) << "said once";
    const std::string last_line = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    EXPECT_TRUE(last_line.starts_with(note)) << run.err;
    EXPECT_TRUE(last_line.ends_with(" MiB\n")) << last_line;
}

// Fitted as they are read, the same pictures not interlaced reserve what that holds, not their
// samples: under the same budget all three may be made at once.
TEST(MemoryBudget, PicturesFittedAsTheyAreReadReserveTheirRowsNotTheirSamples) {
    TempDir root;
    write_large_pictures(root / "s", false);
    std::filesystem::create_directory(root / "d");
    SiteJob job;
    job.settings.source = root / "s";
    job.settings.destination = root / "d";
    job.progress = std::make_shared<ProgressCell>();
    job.choices.memory_limit = two_hundred_mib;
    JobOutcome outcome;
    {
        CapturedStdout out;
        outcome = run_job(std::move(job));
    }
    EXPECT_EQ(outcome.kind, JobOutcome::Kind::complete);
    EXPECT_GT(outcome.most_reserved_bytes, 0u);
    // Each holds its file (a flat picture compresses to little), the resampler's rows and the
    // thumbnail; three of them far less than one picture's 108,000,000 bytes of samples.
    EXPECT_LT(outcome.most_reserved_bytes, std::uint64_t(6000) * 6000 * 3 / 2);
    for (const char* thumbnail : {"a.webp", "b.webp", "c.webp"})
        EXPECT_EQ(webp_size(root / ("d/prev/" + std::string(thumbnail))), (WebPSize{500, 500})) << thumbnail;
}

// Under the default budget, pictures of ordinary size never wait.
TEST(MemoryBudget, SmallPicturesUnderTheDefaultBudgetSayNothingOfMemory) {
    TempDir root;
    std::filesystem::create_directories(root / "s");
    std::filesystem::create_directories(root / "d");
    for (int i = 0; i < 12; ++i) write_png(root / ("s/p" + std::to_string(i) + ".png"), pattern(64, 48, 3, i));
    const CliRun run = run_cli({"--no-progress", root / "s", root / "d"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err.find("waited for memory"), std::string::npos) << run.err;
}
