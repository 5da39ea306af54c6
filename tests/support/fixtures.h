#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/exif_block.h"
#include "support/temp_dir.h"
#include "imaging/image.h"
#include "imaging/scratch.h"
#include "imaging/thumbnail.h"

namespace mosaiko::test {

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// Decodes the picture file at `path` whole, the name picking the decoder.
void decode_file(const std::string& path, Image& out);
// The reason decode_file fails with for the file at `path`, or "(decoded without error)".
std::string decode_error(const std::string& path);
// Opens the picture file at `path` and decodes it fitted into a bound × bound square, as a step
// does (decode_picture_fitted on its descriptor); the name picks the decoder.
const Image& decode_file_fitted(const std::string& path, std::uint32_t bound, Scratch& scratch);
// Opens the picture file at `path` and makes its renditions through the imaging entry point, as a
// step does; the name picks the decoder.
MadePicture make_renditions_of_file(const std::string& path, std::span<const RenditionRequest> requests);

// 8-bit pixels, rows from the top, `channels` (3 or 4) per pixel.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 3;
    std::vector<std::uint8_t> samples;
};

// A picture with some structure (gradients and a seeded noise) so resampling has work to do.
Pixels pattern(std::uint32_t width, std::uint32_t height, int channels, unsigned seed = 1);
void write_png(const std::string& path, const Pixels& pixels);
// A baseline JPEG of the RGB samples; `icc_profile`, when given, goes into APP2 segments.
void write_jpeg(const std::string& path, const Pixels& pixels, int quality = 90,
                const std::vector<std::uint8_t>& icc_profile = {});
// A CMYK JPEG (libjpeg writes Adobe's marker) of the four samples of each pixel of `cmyk`, stored
// as given: Adobe's files hold them inverted, 255 for no ink.
void write_cmyk_jpeg(const std::string& path, const Pixels& cmyk, int quality = 90,
                     const std::vector<std::uint8_t>& icc_profile = {});

// Width and height of a WebP file; {0, 0} when it is not one.
struct WebPSize {
    int width = 0;
    int height = 0;
    bool operator==(const WebPSize&) const = default;
};
WebPSize webp_size(const std::string& path);

// A WebP file decoded by libwebp's plain decoder to 8-bit RGBA: an independent reading of what
// the system wrote. Empty (0 × 0) when the file is not a WebP picture.
Pixels read_webp(const std::string& path);

// The names of a folder's entries in the order the system lists them.
std::vector<std::string> listing_order(const std::string& folder);

// Permission bits of a file (following links), 07777 at most.
mode_t mode_of(const std::string& path);

// The user id that run_cli_unprivileged runs as: ours, or nobody's when we are root (whom no
// permission bits stop). Its folders must be that user's.
uid_t unprivileged_uid();
// Makes `top` and everything under it unprivileged_uid()'s, links themselves rather than what
// they lead to.
void give_to_unprivileged(const std::filesystem::path& top);

struct CliRun {
    int exit_status = -1;  // -1: ended by a signal, or killed after the time limit
    std::string out;
    std::string err;
};

// Where a program's standard output and standard error go.
enum class Output {
    collected,    // pipes that the run reads to the end
    closed,       // both closed, as in `program >&- 2>&-`
    broken_pipe,  // standard output a pipe nobody reads any more (`program | head -c 0`); standard error collected
};

struct RunOptions {
    Output output = Output::collected;
    // A run that has not ended by then is killed and reported with exit status -1, so that a
    // program that hangs fails its test instead of stalling the suite.
    int limit_seconds = 120;
    bool unprivileged = false;  // run as unprivileged_uid(), so that permission bits count
};

// Runs `program` (a path, or a name looked up in PATH) with `arguments` and no shell, standard
// input /dev/null and SIGPIPE at its default, and collects what it prints as `options` say.
CliRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                   const RunOptions& options = {});

// run_program for mosaiko-cli.
CliRun run_cli(const std::vector<std::string>& arguments, int limit_seconds = 120);
CliRun run_cli_unprivileged(const std::vector<std::string>& arguments);
// mosaiko-cli --albums --no-progress OPTIONS… SOURCE DESTINATION.
CliRun run_albums(std::vector<std::string> options, const std::string& source, const std::string& destination);
// With standard output and standard error closed, as a script started with `>&- 2>&-` runs it;
// answers its exit status.
int run_cli_without_output(const std::vector<std::string>& arguments);
// With standard output a pipe that nobody reads any more; collects standard error.
CliRun run_cli_into_broken_pipe(const std::vector<std::string>& arguments);

// A command line as a shell would take it back, each argument quoted where it needs to be: for
// messages.
std::string shell_words(const std::vector<std::string>& command);

// Runs a tool that makes fixtures (`command[0]` looked up in PATH: ImageMagick's convert, cwebp,
// webpmux, heif-enc, python3 …). Fails, naming the command and quoting what it printed, unless it
// exits with status 0. Use as ASSERT_TRUE(run_tool({...})).
testing::AssertionResult run_tool(const std::vector<std::string>& command);
// run_tool for ImageMagick's convert.
testing::AssertionResult convert(const std::vector<std::string>& arguments);

// What this process writes on standard output while one lives is kept from the test's report and
// handed over by take(). One at a time: it is GoogleTest's capture.
class CapturedStdout {
public:
    CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    ~CapturedStdout();
    std::string take();

private:
    bool taken_ = false;
};

std::vector<std::string> lines_of(const std::string& text);

// `text` with the time an album run's summary gives ("; 1.52 s)") written as "; … s)", so that a
// test can compare the whole line.
std::string with_run_time_masked(const std::string& text);

// The working folder of this process, and so of the programs it starts, for one scope: a link to
// /proc/self/cwd leads there, and relative arguments start there.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(before_, ignored);
    }

private:
    std::filesystem::path before_;
};

}  // namespace mosaiko::test
