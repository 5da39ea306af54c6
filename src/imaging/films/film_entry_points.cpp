// The film library's one exported symbol (film_library.h); built into the loadable library only.
#include "imaging/films/film_input.h"
#include "imaging/films/film_readers.h"
#include "imaging/films/film_library.h"

extern "C" [[gnu::visibility("default")]] const mosaiko::FilmEntryPoints* mosaiko_film_entry_points() {
    static const mosaiko::FilmEntryPoints entries{
        mosaiko::decode_quicktime_film, mosaiko::decode_matroska_film,  mosaiko::decode_avi_film,
        mosaiko::check_quicktime_head,  mosaiko::check_matroska_head,   mosaiko::check_avi_head,
        mosaiko::film_library_versions, mosaiko::film_plays_everywhere, mosaiko::make_web_film,
    };
    return &entries;
}
