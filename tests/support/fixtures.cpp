/*
 * Gives tests their input files, runs programs on them and reads back what came out. The picture
 * writers encode in memory and hand the bytes to write_file, while the decoding helpers pass a
 * path or an open descriptor to the imaging code. The helpers that start programs all lead to
 * run_program, which forks, collects output through pipes under a time limit and answers a CliRun;
 * run_tool turns that into a test result.
 */
#include "support/fixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spng.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <jpeglib.h>

#include "imaging/decode.h"

namespace mosaiko::test {

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    // An empty file inserts nothing and sets the fail bit of `text`, not of `file`; str() still
    // answers an empty string, so an empty file is no error.
    text << file.rdbuf();
    return text.str();
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void decode_file(const std::string& path, Image& out) {
    SampleBuffer file;
    // Without a slash rfind answers npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name: "a.png" stays as it is and "/tmp/a.png" gives "a.png" too.
    const auto slash = path.rfind('/');
    decode_picture(path, path.substr(slash + 1), out, file);
}

std::string decode_error(const std::string& path) {
    Image out;
    try {
        decode_file(path, out);
    } catch (const ImagingError& error) {
        return error.what();
    }
    return "(decoded without error)";
}

const Image& decode_file_fitted(const std::string& path, std::uint32_t bound, Scratch& scratch) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) throw std::runtime_error("cannot open " + path);
    try {
        // The descriptor is closed once the picture is made and also when decoding throws, so
        // tests that expect failures do not use up descriptors. make_renditions_of_file keeps the
        // same rule.
        const Image& picture =
            decode_picture_fitted(fd, static_cast<std::uint64_t>(status.st_size), path, bound, scratch);
        ::close(fd);
        return picture;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

MadePicture make_renditions_of_file(const std::string& path, std::span<const RenditionRequest> requests) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) throw std::runtime_error("cannot open " + path);
    try {
        MadePicture made = make_renditions(fd, static_cast<std::uint64_t>(status.st_size), path, requests);
        ::close(fd);
        return made;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// Red rises from left to right, green from top to bottom, and blue is noise. std::mt19937 gives a
// fixed sequence for a seed, so each run gets the same picture.
Pixels pattern(std::uint32_t width, std::uint32_t height, int channels, unsigned seed) {
    Pixels p{width, height, channels, std::vector<std::uint8_t>(std::size_t(width) * height * channels)};
    std::mt19937 noise(seed);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = &p.samples[(std::size_t(y) * width + x) * channels];
            // With a width of 40, x = 39 gives 39 * 255 / 39 = 255. The max keeps a picture one
            // pixel wide from dividing by zero; its only column is 0.
            px[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1));
            px[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, height - 1));
            px[2] = static_cast<std::uint8_t>(noise() & 0xFF);
            // Opaque and random alpha alternate like a chessboard. The extra draws move the noise
            // on, so from the second pixel a 4-channel picture takes its blue from other places in
            // the sequence than a 3-channel one with the same seed.
            if (channels == 4) px[3] = static_cast<std::uint8_t>((x + y) % 2 ? 255 : (noise() & 0xFF));
        }
    return p;
}

void write_png(const std::string& path, const Pixels& pixels) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = pixels.width;
    header.height = pixels.height;
    header.bit_depth = 8;
    header.color_type = pixels.channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx.get(), &header);
    if (spng_encode_image(ctx.get(), pixels.samples.data(), pixels.samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
        throw std::runtime_error("cannot encode PNG for " + path);
    std::size_t size = 0;
    int error = 0;
    // spng_get_png_buffer hands the finished file over to the caller, who must release it with
    // free(); the context no longer owns it.
    std::unique_ptr<void, void (*)(void*)> png(spng_get_png_buffer(ctx.get(), &size, &error), std::free);
    write_file(path, std::string(static_cast<const char*>(png.get()), size));
}

namespace {

// A baseline JPEG of `components` samples a pixel taken from `pixels` (the first ones of each
// pixel) in `colour_space`.
void write_jpeg_of(const std::string& path, const Pixels& pixels, int components, J_COLOR_SPACE colour_space,
                   int quality, const std::vector<std::uint8_t>& icc_profile) {
    // libjpeg needs this order: the error manager before the context is created, the source format
    // before jpeg_set_defaults, which picks the file's colour space from it, the quality after
    // those defaults, and the profile between the start and the first row. `pixels` must have at
    // least `components` channels.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Null and 0 make jpeg_mem_dest allocate the buffer itself and enlarge it as needed.
    // jpeg_finish_compress sets the final address and size, so both are read after it, and the
    // buffer is ours to free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = pixels.width;
    cinfo.image_height = pixels.height;
    cinfo.input_components = components;
    cinfo.in_color_space = colour_space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (!icc_profile.empty())
        jpeg_write_icc_profile(&cinfo, icc_profile.data(), static_cast<unsigned>(icc_profile.size()));
    std::vector<std::uint8_t> row(std::size_t(pixels.width) * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Channels past `components` are skipped: for an RGBA picture written as RGB, pixel 2 is
        // read from offset 8 of its row and put at offset 6 of `row`.
        for (std::uint32_t x = 0; x < pixels.width; ++x)
            for (int c = 0; c < components; ++c)
                row[x * components + c] =
                    pixels.samples[(std::size_t(cinfo.next_scanline) * pixels.width + x) * pixels.channels + c];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    write_file(path, std::string(reinterpret_cast<const char*>(buffer), size));
    std::free(buffer);
}

}  // namespace

void write_jpeg(const std::string& path, const Pixels& pixels, int quality,
                const std::vector<std::uint8_t>& icc_profile) {
    write_jpeg_of(path, pixels, 3, JCS_RGB, quality, icc_profile);
}

void write_cmyk_jpeg(const std::string& path, const Pixels& cmyk, int quality,
                     const std::vector<std::uint8_t>& icc_profile) {
    write_jpeg_of(path, cmyk, 4, JCS_CMYK, quality, icc_profile);
}

WebPSize webp_size(const std::string& path) {
    const std::string bytes = read_file(path);
    WebPSize size;
    // WebPGetInfo reads the headers alone, so a file with damaged picture data can still give its
    // size; read_webp decodes everything.
    if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &size.width, &size.height))
        return {};
    return size;
}

Pixels read_webp(const std::string& path) {
    const std::string bytes = read_file(path);
    int width = 0, height = 0;
    std::unique_ptr<std::uint8_t, void (*)(void*)> rgba(
        WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height), WebPFree);
    if (!rgba) return {0, 0, 4, {}};
    const std::size_t size = std::size_t(width) * height * 4;
    return {std::uint32_t(width), std::uint32_t(height), 4, std::vector<std::uint8_t>(rgba.get(), rgba.get() + size)};
}

std::vector<std::string> listing_order(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot list " + folder);
    while (const dirent* entry = ::readdir(dir)) {
        // The name is copied at once, as the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

mode_t mode_of(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) throw std::runtime_error("cannot stat " + path + ": " + std::strerror(errno));
    return file.st_mode & 07777;
}

namespace {
constexpr uid_t nobody = 65534;
}  // namespace

uid_t unprivileged_uid() { return ::geteuid() == 0 ? nobody : ::geteuid(); }

void give_to_unprivileged(const std::filesystem::path& top) {
    const auto give = [](const std::filesystem::path& path) {
        if (::lchown(path.c_str(), unprivileged_uid(), gid_t(-1)) != 0)
            throw std::runtime_error("cannot give " + path.string() + " away: " + std::strerror(errno));
    };
    give(top);
    // The iterator does not enter folders through symbolic links by default, so the walk stays
    // below `top`.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) give(entry.path());
}

namespace {

// Does one read per call, after poll has reported something, so it does not block and a busy
// stream cannot starve the other. An interrupted read leaves `open` set for the next round; end of
// file or another error clears it.
void drain(int fd, std::string& into, bool& open) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return;
    if (got <= 0)
        open = false;
    else
        into.append(buffer, static_cast<std::size_t>(got));
}

// `program` itself when it names a path, else the first executable of that name in PATH.
std::string find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    // An empty PATH entry stands for the working folder: in "/usr/bin::/bin" the second one turns
    // "tool" into "./tool".
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return program;  // execv fails, and the run reports exit status 127
}

// Both ends of a pipe, or none when it is not wanted.
struct Pipe {
    // -1 marks an end that does not exist. There is no destructor: run_program closes the ends
    // itself, at the moments its reading depends on.
    int read = -1, write = -1;
    explicit Pipe(bool wanted) {
        if (!wanted) return;
        int ends[2];
        // O_CLOEXEC leaves the started program only the dup2 copies. It also keeps the ends from a
        // program that another thread starts meanwhile, whose inherited write end would hold off
        // end of file.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
        read = ends[0];
        write = ends[1];
    }
};

}  // namespace

// The child sets up its streams and user and becomes the program; the parent reads the pipes until
// they end, then waits for the exit status. Reading comes first because a program blocked on a
// full pipe would never exit.
CliRun run_program(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options) {
    // A broken pipe needs the pipe but not the reading: `out` is opened for it, yet `collect_out`
    // is false, so run.out stays empty.
    const bool collect_out = options.output == Output::collected;
    const bool collect_err = options.output != Output::closed;
    const Pipe out(options.output != Output::closed);
    const Pipe err(collect_err);
    if (options.output == Output::broken_pipe) ::close(out.read);  // the reader is gone before the program starts
    // Built before the fork: the child of a threaded process may only make async-signal-safe calls.
    const std::string path = find_program(program);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const bool drop_privileges = options.unprivileged && ::geteuid() == 0;

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (child == 0) {
        // The test runner may ignore SIGPIPE; programs must cope with the default.
        ::signal(SIGPIPE, SIG_DFL);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        if (out.write >= 0) ::dup2(out.write, STDOUT_FILENO);
        if (err.write >= 0) ::dup2(err.write, STDERR_FILENO);
        if (options.output == Output::closed) {
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
        }
        // The user id goes last: after setuid the process may no longer change its groups. A
        // program left with root's rights would pass over permission bits, so a failure ends the
        // child with 126.
        if (drop_privileges && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    // While the parent held a write end itself, its reads would never see end of file.
    if (out.write >= 0) ::close(out.write);
    if (err.write >= 0) ::close(err.write);

    CliRun run;
    bool out_open = collect_out, err_open = collect_err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.limit_seconds);
    bool killed = false;
    const auto kill_when_late = [&] {
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    };
    while (out_open || err_open) {
        // poll skips an entry with a negative descriptor, so a finished stream drops out. The 200
        // ms limit lets the deadline be checked even when the program prints nothing.
        pollfd fds[2] = {{out_open ? out.read : -1, POLLIN, 0}, {err_open ? err.read : -1, POLLIN, 0}};
        if (::poll(fds, 2, 200) > 0) {
            // Any event counts, not only POLLIN: a hang-up with no data left marks the end of a
            // stream, and drain then reads 0 bytes.
            if (fds[0].revents) drain(out.read, run.out, out_open);
            if (fds[1].revents) drain(err.read, run.err, err_open);
        }
        kill_when_late();
    }
    if (collect_out) ::close(out.read);
    if (collect_err) ::close(err.read);
    int status = 0;
    // Its output streams are shut, but the program may still run (or keep running with them closed).
    for (pid_t ended = 0; (ended = ::waitpid(child, &status, WNOHANG)) == 0 || (ended < 0 && errno == EINTR);) {
        kill_when_late();
        ::poll(nullptr, 0, 20);
    }
    run.exit_status = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return run;
}

CliRun run_cli(const std::vector<std::string>& arguments, int limit_seconds) {
    return run_program(MOSAIKO_CLI, arguments, {.limit_seconds = limit_seconds});
}

CliRun run_albums(std::vector<std::string> options, const std::string& source, const std::string& destination) {
    options.insert(options.begin(), {"--albums", "--no-progress"});
    options.push_back(source);
    options.push_back(destination);
    return run_cli(options);
}

CliRun run_cli_unprivileged(const std::vector<std::string>& arguments) {
    return run_program(MOSAIKO_CLI, arguments, {.unprivileged = true});
}

int run_cli_without_output(const std::vector<std::string>& arguments) {
    return run_program(MOSAIKO_CLI, arguments, {.output = Output::closed}).exit_status;
}

CliRun run_cli_into_broken_pipe(const std::vector<std::string>& arguments) {
    return run_program(MOSAIKO_CLI, arguments, {.output = Output::broken_pipe});
}

std::string shell_words(const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& word : command) {
        if (!line.empty()) line += ' ';
        // An empty word must be quoted, or it would vanish from the line.
        const bool plain = !word.empty() &&
                           word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                  "0123456789-_./:=+,%@") == std::string::npos;
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        // A quote cannot be escaped inside single quotes, so each one closes them, adds \' and
        // opens them again: it's becomes 'it'\''s'.
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

testing::AssertionResult run_tool(const std::vector<std::string>& command) {
    if (command.empty()) return testing::AssertionFailure() << "run_tool: no command";
    const CliRun run = run_program(command[0], std::vector<std::string>(command.begin() + 1, command.end()));
    if (run.exit_status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << shell_words(command) << "\nended with exit status " << run.exit_status
                                       << (run.exit_status == 127 ? " (not found?)" : "") << "\nstandard output:\n"
                                       << run.out << "\nstandard error:\n"
                                       << run.err;
}

testing::AssertionResult convert(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"convert"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_tool(command);
}

CapturedStdout::CapturedStdout() { testing::internal::CaptureStdout(); }

CapturedStdout::~CapturedStdout() {
    // Ends a capture that nobody fetched, so that standard output works again and the next capture
    // can start.
    if (!taken_) testing::internal::GetCapturedStdout();
}

std::string CapturedStdout::take() {
    // GoogleTest's capture is gone once fetched, so take() may be called once per object; the flag
    // stops the destructor from fetching again.
    taken_ = true;
    return testing::internal::GetCapturedStdout();
}

std::string with_run_time_masked(const std::string& text) {
    static const std::regex run_time(R"(; [0-9]+\.[0-9]{2} s\))");
    return std::regex_replace(text, run_time, "; … s)");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline adds no empty line, but an empty line between others is kept: "a\n\nb\n"
    // gives "a", "" and "b", and an empty text gives none.
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace mosaiko::test
