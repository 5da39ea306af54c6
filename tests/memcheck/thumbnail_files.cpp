// Makes the thumbnail of every file named on the command line, one after another in one process,
// as a gallery step does (decode, fit into 500 pixels, bring to sRGB, encode as WebP). Run under
// valgrind's memcheck (tests/memcheck/run), it asks memcheck whether every sample of the decoded
// picture and of the fitted one was written, and hands the WebP file to write(2) on /dev/null,
// whose bytes memcheck checks too: a sample that a decoder never wrote shows as a report, wherever
// it sits in the picture, and the files that gave reports are named at the end. A file that fails
// to decode is no fault here; its reason is printed and the next file goes on.

#include <fcntl.h>
#include <unistd.h>

#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/readable_file.h"
#include "imaging/colour_profile.h"
#include "imaging/decode.h"
#include "imaging/encode.h"
#include "imaging/resampling/fit.h"
#include "imaging/resampling/resample.h"
#include "imaging/scratch.h"

namespace {

constexpr std::uint32_t thumbnail_size = 500;  // the job's default

void write_out(int sink, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(sink, bytes, size);
        if (done <= 0) return;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
}

void make_thumbnail(const std::string& path, mosaiko::Scratch& buffers, int sink) {
    using namespace mosaiko;
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    ReadableFile file;
    if (const MaybeFailure failed = open_regular_file(path, file)) throw ImagingError(failed->text());
    const Image* picture = &decode_picture_fitted(
        file.descriptor.get(), static_cast<std::uint64_t>(file.status.st_size), name, thumbnail_size, buffers);
    VALGRIND_CHECK_MEM_IS_DEFINED(picture->samples.data(), picture->byte_size());
    const Size target = fit_into_square(picture->width, picture->height, thumbnail_size);
    if (picture != &buffers.resized && target != Size{picture->width, picture->height}) {
        resample(*picture, target.width, target.height, buffers.resized);
        picture = &buffers.resized;
        VALGRIND_CHECK_MEM_IS_DEFINED(picture->samples.data(), picture->byte_size());
    }
    if (!buffers.decoded.icc_profile.empty())
        convert_to_srgb(picture == &buffers.resized ? buffers.resized : buffers.decoded, buffers.decoded.icc_profile);
    const EncodedPicture encoded = encode_webp(*picture, 65);
    write_out(sink, encoded.bytes.get(), encoded.size);
}

}  // namespace

int main(int argc, char** argv) {
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0) {
        std::perror("thumbnail_files: /dev/null");
        return 2;
    }
    int made = 0;
    std::vector<const char*> reported;
    for (int i = 1; i < argc; ++i) {
        const unsigned errors_before = VALGRIND_COUNT_ERRORS;
        mosaiko::Scratch buffers;
        try {
            make_thumbnail(argv[i], buffers, sink);
            ++made;
        } catch (const mosaiko::ImagingError& error) {
            std::printf("%s: %s\n", argv[i], error.what());
        }
        if (VALGRIND_COUNT_ERRORS != errors_before) reported.push_back(argv[i]);
    }
    std::printf("thumbnail_files: %d of %d files made into thumbnails\n", made, argc - 1);
    for (const char* file : reported) std::fprintf(stderr, "thumbnail_files: memcheck reported on %s\n", file);
    return 0;
}
