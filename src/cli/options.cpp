#include "cli/options.h"

// Index of this file, in order (it runs past 300 lines):
// - read_stylesheet: the stylesheet goes into the page unchanged, so it must be UTF-8 text like the page
// - not_empty: an empty name (a script's unset variable) would put the gallery's files in the working folder
// - folder_inside_destination: a folder name inside DESTINATION
// - listable_folder: the job empties the page before it lists the source
// - absolute: the window's chooser hands the job absolute paths
// - memory_size_check
// - add_picture_options: the options both kinds of gallery share
// - add_job_kind_flags: the flags that pick the kind of job
// - page_title: a title goes into every page as text, so it must be UTF-8 like the pages
// - page_language
// - add_album_options
// - apply_album_words
// - stylesheet_of_kind: what --stylesheet replaces
// - parse_options

#include <CLI/CLI.hpp>
#include <dirent.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files/console.h"
#include "files/paths.h"
#include "files/quoted.h"
#include "files/site_folders.h"
#include "gallery/albums/page_words.h"
#include "gallery/report/job_report.h"

namespace mosaiko::cli {

namespace {

// The stylesheet goes into the page unchanged, so it must be UTF-8 text like the page.
std::string read_stylesheet(const std::string& path) {
    // A folder opens like a file and reads as nothing; a pipe (`<(…)`) is welcome.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw CLI::ValidationError("--stylesheet", quoted_path(path) + " is a folder, not a text file");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw CLI::ValidationError("--stylesheet", "cannot open " + quoted_path(path) + ": " + std::strerror(errno));
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        throw CLI::ValidationError("--stylesheet", "cannot read " + quoted_path(path) + ": " + std::strerror(errno));
    std::string stylesheet = text.str();
    if (!is_valid_utf8(stylesheet))
        throw CLI::ValidationError("--stylesheet", quoted_path(path) + " is not UTF-8 text");
    return stylesheet;
}

// An empty name (a script's unset variable) would put the gallery's files in the working folder,
// or aim them at the root.
std::string not_empty(const std::string& text) { return text.empty() ? "must not be empty" : std::string(); }

// A folder name inside DESTINATION: one or more components, none of them "..", not absolute.
std::string folder_inside_destination(const std::string& text) {
    return text.empty() ? not_empty(text) : parse_folder_name(text).refusal;
}

// The job empties the page before it lists the source, so a SOURCE it could not list would cost
// an existing gallery its page: it is opened for listing here, before the job starts.
std::string listable_folder(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(path, ignored)) return quoted_path(path) + " is not an existing folder";
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return "cannot list " + quoted_path(path) + ": " + std::strerror(errno);
    ::closedir(folder);
    return {};
}

// The window's chooser hands the job absolute paths; the command line does the same, so both
// print the same lines, and without "." or "..", as a person would write them. "b/.." goes with
// its folder unless b is a symbolic link, whose ".." is the folder above where it leads: the path
// up to it is then resolved first, so that the folder named is the one the system would reach.
std::string absolute(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path full = fs::absolute(path, failed);
    if (failed || full.empty()) return path;
    fs::path clean = full.root_path();
    for (const fs::path& part : full.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            clean /= part;
            continue;
        }
        if (fs::is_symlink(clean, failed)) {
            clean = fs::canonical(clean, failed);
            if (failed) return full.string();  // a link that leads nowhere: the system's to refuse
        }
        clean = clean.parent_path();
    }
    // A trailing "/" as given: it asks for a folder.
    if (path.ends_with('/') && clean != clean.root_path()) clean /= "";
    return clean.string();
}

// "512M", "2G", "1.5GiB", "800000000": a number of bytes, with an optional binary unit (K, M, G, T,
// each 1024 times the one before, "B" and "iB" after it allowed); 0 when it reads as no amount.
std::uint64_t memory_size(const std::string& text) {
    std::size_t end = 0;
    double number = 0;
    try {
        number = std::stod(text, &end);
    } catch (const std::exception&) {
        return 0;
    }
    std::string unit = text.substr(end);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (unit.ends_with("IB"))
        unit.resize(unit.size() - 2);
    else if (unit.ends_with("B"))
        unit.resize(unit.size() - 1);
    const std::string units = "KMGT";
    double scale = 1;
    if (unit.size() == 1 && units.find(unit[0]) != std::string::npos)
        scale = std::ldexp(1.0, 10 * int(units.find(unit[0]) + 1));
    else if (!unit.empty())
        return 0;
    const double bytes = number * scale;
    if (!(bytes >= 1) || bytes > std::ldexp(1.0, 62)) return 0;
    return static_cast<std::uint64_t>(bytes);
}

std::string memory_size_check(const std::string& text) {
    return memory_size(text) != 0 ? std::string() : "\"" + text + "\" is not an amount of memory such as 512M or 2G";
}

// The options both kinds of gallery share: the thumbnails' size and quality, the two folders.
void add_picture_options(CLI::App& app, Store& store) {
    app.add_option("--thumbnail-size", store.thumbnail_size, "Bound on a thumbnail's width and height, in pixels")
        ->check(CLI::Range(Store::min_thumbnail_size, Store::max_thumbnail_size))
        ->capture_default_str();
    app.add_option("--quality", store.quality, "WebP quality of the thumbnails")
        ->check(CLI::Range(double(Store::min_quality), double(Store::max_quality)))
        ->capture_default_str();
    app.add_option("--image-dir", store.image_dir, "Folder in DESTINATION for the copies")
        ->check(folder_inside_destination)
        ->capture_default_str();
    app.add_option("--preview-dir", store.preview_dir, "Folder in DESTINATION for the thumbnails")
        ->check(folder_inside_destination)
        ->capture_default_str();
}

// The flags that pick the kind of job: update, albums, prune, links followed.
void add_job_kind_flags(CLI::App& app, Options& options) {
    app.add_flag(
        "--update", options.choices.update,
        "Make only the entries whose thumbnail or copy would change; the gallery ends as a full run leaves it");
    app.add_flag("--albums", options.choices.albums,
                 "Make an album site: every folder of SOURCE with pictures becomes an album with its own page; "
                 "always updates what changed");
    app.add_flag("--prune", options.choices.prune,
                 "With --albums or --update: remove what an earlier run wrote for entries that are gone");
    app.add_flag("--follow-links", options.choices.follow_links,
                 "Follow symbolic links wherever they lead, also out of SOURCE (never into /proc, /sys, /dev or "
                 "DESTINATION); by default a link is followed only to what lies inside SOURCE");
}

// The words of the album site's options that are not numbers, read into the settings once parsed.
struct AlbumWords {
    std::string originals = "copy";
    std::string album_order = "name";
    std::string picture_order = "date";
    std::string title;
    std::string language = "en";
};

// A title goes into every page as text, so it must be UTF-8 like the pages; an empty one would
// leave the top page unnamed.
std::string page_title(const std::string& text) {
    if (text.empty()) return not_empty(text);
    return is_valid_utf8(text) ? std::string() : "is not UTF-8 text";
}

std::string page_language(const std::string& code) {
    return page_language_of(code) ? std::string() : "\"" + code + "\" is none of " + page_language_codes();
}

// The options only an album site has, which a plain gallery refuses.
struct AlbumOptions {
    std::vector<CLI::Option*> options;
    std::shared_ptr<AlbumWords> words = std::make_shared<AlbumWords>();
};

AlbumOptions add_album_options(CLI::App& app, Store& store) {
    AlbumOptions album;
    AlbumWords& words = *album.words;
    album.options.push_back(
        app.add_option("--display-size", store.display_size,
                       "With --albums: bound on the long edge of each picture's display image, the JPEG the "
                       "viewer shows, in pixels; 0 for none")
            ->check(CLI::Range(std::uint32_t{0}, Store::max_display_size))
            ->capture_default_str());
    album.options.push_back(
        app.add_option(
               "--originals", words.originals,
               "With --albums: \"copy\" puts a copy of every picture in the image folder for visitors to "
               "download; \"no-location\" copies them without their GPS position and serial numbers (a "
               "format that cannot be cleaned gets no copy); \"none\" gives visitors no originals, only display "
               "images and thumbnails, and films copied without their location")
            ->check(CLI::IsMember({"copy", "no-location", "none"}))
            ->capture_default_str());
    album.options.push_back(
        app.add_option("--sort-albums", words.album_order,
                       "With --albums: the order of each page's albums: by \"name\", or by the \"date\" of each "
                       "album's first picture, oldest first, or newest first (\"date-desc\")")
            ->check(CLI::IsMember({"name", "date", "date-desc"}))
            ->capture_default_str());
    album.options.push_back(
        app.add_option("--sort-pictures", words.picture_order,
                       "With --albums: the order of each page's pictures: by when they were taken, oldest first "
                       "(\"date\") or newest first (\"date-desc\"), or by \"name\"")
            ->check(CLI::IsMember({"date", "date-desc", "name"}))
            ->capture_default_str());
    album.options.push_back(
        app.add_option("--page-size", store.page_size,
                       "With --albums: the most pictures one page shows; an album of more gets more pages "
                       "(index.html, page-2.html, ...), each linking to the others")
            ->check(CLI::Range(std::uint32_t{1}, Store::max_page_size))
            ->capture_default_str());
    album.options.push_back(
        app.add_flag("--album-zip", store.album_zip,
                     "With --albums: give each album a download of all its pictures, album.zip beside its page, "
                     "linked with its size: the copies, or the display images of pictures that get none"));
    album.options.push_back(app.add_option("--title", words.title,
                                           "With --albums: the top page's title, by default the source folder's "
                                           "name (or the title its album.md gives)")
                                ->check(page_title));
    album.options.push_back(
        app.add_option("--language", words.language,
                       "With --albums: the language of the words the pages say of their own: " + page_language_codes())
            ->check(page_language)
            ->capture_default_str());
    return album;
}

void apply_album_words(const AlbumWords& words, Store& store) {
    store.keep_originals = words.originals != "none";
    store.originals_without_location = words.originals == "no-location";
    store.album_order = words.album_order == "date"        ? Store::AlbumOrder::date
                        : words.album_order == "date-desc" ? Store::AlbumOrder::date_descending
                                                           : Store::AlbumOrder::name;
    store.picture_order = words.picture_order == "date-desc" ? Store::PictureOrder::date_descending
                          : words.picture_order == "name"    ? Store::PictureOrder::name
                                                             : Store::PictureOrder::date;
    if (!words.title.empty()) store.site_title = words.title;
    store.language = page_language_of(words.language).value_or(Store::PageLanguage::english);
}

// What --stylesheet replaces: the album pages' stylesheet with --albums, else the plain page's.
std::string& stylesheet_of_kind(Store& store, bool albums) {
    return albums ? store.album_stylesheet.emplace() : store.stylesheet;
}

}  // namespace

Request parse_options(int argc, char** argv) {
    CLI::App app{"Makes a static web gallery of the pictures in SOURCE inside DESTINATION: index.html, a WebP\n"
                 "thumbnail of every entry in the preview folder and a copy of every entry in the image folder.\n"
                 "With --albums, an album site of the whole folder tree instead: a page for every folder with\n"
                 "pictures, in the order they were taken, films and RAW files among them, and a display image of\n"
                 "each for the viewer; --prune removes what an earlier run made for pictures that are gone.",
                 "mosaiko-cli"};
    app.set_version_flag("--version", std::string("mosaiko-cli ") + MOSAIKO_VERSION);
    Options options;
    Store& store = options.store;
    std::string stylesheet_file;
    std::string source;
    std::string destination;
    bool no_progress = false;
    add_picture_options(app, store);
    app.add_option("--stylesheet", stylesheet_file, "UTF-8 text file whose text becomes the page's stylesheet");
    app.add_flag("--no-progress", no_progress, "Draw no progress bar, even on a terminal");
    add_job_kind_flags(app, options);
    std::string memory_limit;
    app.add_option("--memory-limit", memory_limit,
                   "The most memory the pictures being made may hold at once, as SIZE (512M, 2G): a picture waits "
                   "while others hold it, one larger than it all is made alone; by default 1G, or a quarter of the "
                   "machine's memory where that is less")
        ->type_name("SIZE")
        ->check(memory_size_check);
    const AlbumOptions album = add_album_options(app, store);
    app.add_option("SOURCE", source, "Folder whose entries make up the gallery")->required()->check(listable_folder);
    app.add_option("DESTINATION", destination, "Folder that receives the gallery")->required()->check(not_empty);

    try {
        app.parse(argc, argv);
        // "nan" reads as a number and passes the range check, since every comparison with it is false.
        if (std::isnan(store.quality)) throw CLI::ValidationError("--quality", "nan is not a quality from 1 to 100");
        if (options.choices.prune && !options.choices.albums && !options.choices.update)
            throw CLI::ValidationError("--prune",
                                       "needs --albums or --update: only a run that knows its record can prune");
        for (const CLI::Option* album_only : album.options)
            if (album_only->count() != 0 && !options.choices.albums)
                throw CLI::ValidationError(album_only->get_name(), "needs --albums: only an album site has albums");
        apply_album_words(*album.words, store);
        if (!stylesheet_file.empty())
            stylesheet_of_kind(store, options.choices.albums) = read_stylesheet(stylesheet_file);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        tell(job_failure(e.what()));
        print_diagnostic("Run with --help for more information.");
        return exit_usage;
    }
    store.source = absolute(source);
    store.destination = absolute(destination);
    options.show_progress = !no_progress;
    if (!memory_limit.empty()) options.choices.memory_limit = memory_size(memory_limit);
    return options;
}

}  // namespace mosaiko::cli
