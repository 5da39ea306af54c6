/*
 * Chooses how to clean a file by the extension of its name alone. location_cleaning_of sorts names
 * into kinds; remove_picture_location changes a picture's bytes in place, while
 * film_location_edits collects edits for a film reached through its descriptor. Both answer
 * nothing on success and otherwise the reason for the failure. The picture extensions are spelled
 * out in two functions, which must agree: one added only to location_cleaning_of would be sorted
 * as a picture and then refused.
 */
#include <array>
#include <string_view>

#include "imaging/location/film_location_parts.h"
#include "imaging/location/location_parts.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

// RAW formats built on TIFF, whose GPS directory hangs off IFD0 as in any TIFF.
constexpr std::array<std::string_view, 15> tiff_based = {"tif", "tiff", "dng", "cr2", "nef", "nrw", "arw", "srf",
                                                         "sr2", "orf",  "rw2", "pef", "srw", "3fr", "iiq"};
// Formats that have no place for a location: nothing to take out.
constexpr std::array<std::string_view, 13> without_metadata = {"bmp", "qoi", "pbm", "pgm", "ppm", "pam",     "tga",
                                                               "dds", "ico", "cur", "hdr", "ff",  "farbfeld"};

template <std::size_t n>
bool among(const std::array<std::string_view, n>& list, std::string_view extension) {
    // The comparison is exact, so an extension matches only in the form the lists use: lower case,
    // without the dot.
    for (const std::string_view item : list)
        if (item == extension) return true;
    return false;
}

}  // namespace

LocationCleaning location_cleaning_of(std::string_view file_name) {
    const std::string extension = extension_of_name(file_name);
    if (extension == "jpg" || extension == "jpeg" || extension == "png" || extension == "webp" || extension == "heic" ||
        extension == "heif" || extension == "hif" || extension == "avif" || among(tiff_based, extension))
        return LocationCleaning::picture;
    if (extension == "mp4" || extension == "m4v" || extension == "mov" || extension == "qt" || extension == "3gp" ||
        extension == "mkv" || extension == "webm")
        return LocationCleaning::film;
    // Sorting has to come before cleaning: "bmp" gives nothing_to_clean here, but
    // remove_picture_location would answer it with a refusal, just as it does an unknown
    // extension.
    if (among(without_metadata, extension)) return LocationCleaning::nothing_to_clean;
    return LocationCleaning::impossible;
}

std::optional<std::string> remove_picture_location(std::span<std::uint8_t> file, std::string_view file_name) {
    const std::string extension = extension_of_name(file_name);
    if (extension == "jpg" || extension == "jpeg") return clean_jpeg(file);
    if (extension == "png") return clean_png(file);
    if (extension == "webp") return clean_webp(file);
    if (extension == "heic" || extension == "heif" || extension == "hif" || extension == "avif")
        return clean_heif(file);
    if (among(tiff_based, extension)) {
        // A RAW file's JPEG previews may carry EXIF of their own.
        if (std::optional<std::string> failed = clean_tiff(file)) return failed;
        return clean_embedded_app1(file, 8);
    }
    return "Mosaiko cannot remove the location from ." + extension + " files";
}

std::optional<std::string> film_location_edits(int fd, std::uint64_t file_size, std::string_view file_name,
                                               std::vector<ByteEdit>& edits) {
    const std::string extension = extension_of_name(file_name);
    const ByteSource source = ByteSource::of_descriptor(fd, file_size);
    // Must come before the test below: location_cleaning_of answers film for mkv and webm too, so
    // in the other order Matroska files would go to the reader of MP4 boxes.
    if (extension == "mkv" || extension == "webm") return matroska_location_edits(source, edits);
    if (location_cleaning_of(file_name) == LocationCleaning::film) return movie_location_edits(source, edits);
    return "Mosaiko cannot remove the location from ." + extension + " films";
}

}  // namespace mosaiko
