#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mosaiko::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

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

// Width and height of a WebP file; {0, 0} when it is not one.
struct WebPSize {
    int width = 0;
    int height = 0;
    bool operator==(const WebPSize&) const = default;
};
WebPSize webp_size(const std::string& path);

// The names of a folder's entries in the order the system lists them.
std::vector<std::string> listing_order(const std::string& folder);

struct CliRun {
    int exit_status = -1;
    std::string out;
    std::string err;
};
// Runs mosaiko-cli with `arguments`, standard input closed, and collects what it prints. A run
// that has not ended after `limit_seconds` is killed and reported with exit status -1, so a job
// that hangs fails its test instead of stalling the suite.
CliRun run_cli(const std::vector<std::string>& arguments, int limit_seconds = 120);

// The user id that run_cli_unprivileged runs as: ours, or nobody's when we are root (whom no
// permission bits stop). Its folders must be that user's.
uid_t unprivileged_uid();
// run_cli as unprivileged_uid(), so that permission bits count.
CliRun run_cli_unprivileged(const std::vector<std::string>& arguments);

// Runs mosaiko-cli with standard output and standard error closed, as a script started with
// `>&- 2>&-` runs it; answers its exit status.
int run_cli_without_output(const std::vector<std::string>& arguments);

// Runs mosaiko-cli with standard output a pipe that nobody reads any more, as in
// `mosaiko-cli … | head -c 0`; collects what it prints on standard error. A run ended by a
// signal has exit status -1.
CliRun run_cli_into_broken_pipe(const std::vector<std::string>& arguments);

std::vector<std::string> lines_of(const std::string& text);

}  // namespace mosaiko::test
