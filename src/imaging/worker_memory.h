#pragma once

// What each thread that makes pictures holds of its own, in one place: its scratch memory for
// pictures, the peak estimate running on it, what Little CMS holds for it, and what FFmpeg last
// said while it read a film. A worker makes one picture at a time, so each of these belongs to
// the picture in hand; none is shared, so none needs a lock.

#include <cstdint>
#include <string>

#include "imaging/image.h"
#include "imaging/scratch.h"

namespace mosaiko {

// What FFmpeg last logged at error level while this thread read a film, and the system's reason
// when the film's bytes themselves could not be read.
struct FilmLog {
    char last_message[512] = {};
    std::string read_failure;
};

struct WorkerMemory {
    Scratch scratch;
    FilmLog film_log;
};

// The calling thread's own, made at its first use and kept for the thread's life.
WorkerMemory& this_workers_memory();

// The peak estimate running on this thread, if one is. A plain value of its own, like the count
// below: those may still be asked for while the thread's other memory is being destroyed (Little
// CMS frees the transforms the program keeps as the program ends).
AdmittedBytes*& admitted_on_this_thread();
// What Little CMS's allocations on this thread hold.
std::int64_t& lcms_bytes_held_on_this_thread();

}  // namespace mosaiko
