#include "state/store.h"

#include "gallery/site_job.h"

namespace mosaiko {

const char* const default_stylesheet =
    "body {\n"
    "\tdisplay: flex;\n"
    "\tflex-direction: row;\n"
    "\tflex-wrap: wrap;\n"
    "}\n"
    "a {\n"
    "\tobject-fit: cover;\n"
    "\twidth: 300px;\n"
    "\talighn: center;\n"
    "}\n"
    "img {\n"
    "\twidth: 90%;\n"
    "\tmargin: auto;\n"
    "\tdisplay: block;\n"
    "\tpadding: 5px;\n"
    "}";

JobHandle Store::generate_site(ProgressHandle progress, bool update) const {
    SiteJob job{
        .stylesheet = stylesheet,
        .image_dir = image_dir,
        .preview_dir = preview_dir,
        .progress = std::move(progress),
        .destination = destination,
        .source = source,
        .quality = quality,
        .thumbnail_size = thumbnail_size,
        .update = update,
    };
    return start_site_job(std::move(job));
}

}  // namespace mosaiko
