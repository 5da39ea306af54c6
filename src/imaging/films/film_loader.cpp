// The film readers of a program that loads the film library when the first film turns up
// (film_library.h): the functions formats.h and film_input.h declare weakly, each passing the
// call on to the library, which the first call loads. Only such a program links this file.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "files/paths.h"
#include "imaging/films/film_input.h"
#include "imaging/films/film_readers.h"
#include "imaging/films/film_library.h"
#include "imaging/formats/shared_object_check.h"
#include "imaging/image.h"

namespace mosaiko {

namespace {

// Where the library lies, relative to the program's own folder: the build names it
// ("../lib/x86_64-linux-gnu/mosaiko/libmosaiko-film.so" on Debian), the same in the build tree
// (build/src/mosaiko-cli) and once installed (/usr/bin/mosaiko-cli).
constexpr const char* film_library_from_program = MOSAIKO_FILM_LIBRARY_FROM_PROGRAM;

struct LoadedLibrary {
    const FilmEntryPoints* entries = nullptr;  // null when it could not be loaded
    std::string failure;                       // then why, naming the library's file
};

// The library's file, from the root; empty when the program's folder is unknown. Only such a
// path reaches dlopen: a relative one would be taken from the working folder, and a bare name
// looked up in LD_LIBRARY_PATH, and either would run whatever library lies there.
std::string library_path() {
    const std::string folder = program_folder();
    if (folder.empty()) return "";
    const std::filesystem::path path = join_path(folder, film_library_from_program);
    return path.is_absolute() ? path.lexically_normal().string() : "";
}

LoadedLibrary load() {
    LoadedLibrary loaded;
    const std::string path = library_path();
    if (path.empty()) {
        loaded.failure =
            "cannot load the film library: the program's own folder is unknown (/proc/self/exe cannot be read)";
        return loaded;
    }
    // A library cut short would end the whole run with SIGBUS inside dlopen: it costs the films only.
    if (const std::string damage = shared_object_damage(path); !damage.empty()) {
        loaded.failure = "cannot load the film library: " + path + ": " + damage + ": reinstall Mosaiko";
        return loaded;
    }
    // Kept loaded for the life of the program: FFmpeg's libraries cannot be unloaded safely.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        loaded.failure = std::string("cannot load the film library: ") + dlerror();  // which names the file
        return loaded;
    }
    using EntryPoints = const FilmEntryPoints* (*)();
    const auto entry = reinterpret_cast<EntryPoints>(dlsym(library, film_entry_points_symbol));
    if (entry == nullptr) {
        loaded.failure = "cannot use the film library " + path + ": " + dlerror();
        return loaded;
    }
    loaded.entries = entry();
    return loaded;
}

// Loaded once, by the first worker that meets a film; the others wait for it.
const LoadedLibrary& film_library() {
    static const LoadedLibrary library = load();
    return library;
}

const FilmEntryPoints& entries() {
    const LoadedLibrary& library = film_library();
    if (library.entries == nullptr) throw ImagingError(library.failure);
    return *library.entries;
}

}  // namespace

void decode_quicktime_film(const ByteSource& film, Image& out) { entries().decode_quicktime(film, out); }
void decode_matroska_film(const ByteSource& film, Image& out) { entries().decode_matroska(film, out); }
void decode_avi_film(const ByteSource& film, Image& out) { entries().decode_avi(film, out); }
void check_quicktime_head(FileBytes head, std::uint64_t file_size) { entries().check_quicktime_head(head, file_size); }
void check_matroska_head(FileBytes head, std::uint64_t file_size) { entries().check_matroska_head(head, file_size); }
void check_avi_head(FileBytes head, std::uint64_t file_size) { entries().check_avi_head(head, file_size); }

bool film_plays_everywhere(const ByteSource& film, std::string_view extension) {
    return entries().plays_everywhere(film, extension);
}
void make_web_film(const ByteSource& film, std::string_view extension, std::uint32_t bound, int out_fd) {
    entries().make_web_film(film, extension, bound, out_fd);
}

// Asked only by an update run for a group that holds a film: loading the library costs a run of
// pictures alone time and memory it has no use for.
std::string film_library_versions() { return entries().versions(); }

}  // namespace mosaiko
