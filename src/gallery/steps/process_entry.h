#pragma once

// One entry's step, run on a pool worker: its WebP thumbnail, then its copy. The stages (open
// the thumbnail, decode, fit, bring to sRGB, encode, write, copy) each answer a Failure, and the
// step answers the first one as its single diagnostic, which its caller hands to the job's report.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gallery/record/content_hash.h"
#include "gallery/report/job_report.h"
#include "gallery/steps/listed_entry.h"
#include "files/site_folders.h"
#include "files/source_bounds.h"
#include "files/readable_file.h"
#include "files/source_files.h"
#include "gallery/site/picture_facts.h"
#include "gallery/site/renditions.h"
#include "gallery/site/site_layout.h"
#include "state/progress_cell.h"
#include "state/store.h"

namespace mosaiko {

// What a step borrows, read-only, from its job.
struct StepInputs {
    const SiteFolders& site;  // the destination, which every file of the step is written through
    std::string folder;       // the album's site folder in it ("" for the top, and a plain gallery)
    const SiteLayout& layout;
    const Store& settings;
    ProgressCell& progress;
    std::uint64_t entry_count;
    const SourceFiles& source_files;
    JobReport& report;           // where the job's diagnostics go, which the step's caller hands on
    const SourceBounds& bounds;  // where the entries' files may lie, links resolved
    SiteRenditions renditions;   // what the site makes of each entry
    // Whether each step prints its thumbnail's line ("File { fd: … }") on standard output, as the
    // plain gallery does; an album site's run says nothing per picture.
    bool announce_files = true;
};

// A thumbnail that a step wrote whole: where it is (relative to the destination) and what it holds.
struct WrittenThumbnail {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// What became of one entry's step: nothing when it made both files, else its one diagnostic, an
// entry failure (`entry "…": cannot decode the picture: …`).
using StepFailure = std::optional<ReportEntry>;

// An entry's file opened before its step begins, so that the job's memory budget reads its header
// through the very descriptor the step then decodes (each file is opened once): the file, or why
// it could not be opened.
struct OpenedSource {
    ReadableFile file;
    MaybeFailure failure;
};
OpenedSource open_source(const ListedEntry& listed);

// Makes the entry's WebP thumbnail in the preview folder, its display image when the inputs ask
// for one (from the same decoding, put in place whole), and its copy in the image folder, then
// adds one share to the progress. On failure it answers its one diagnostic; it never throws. When `written` is given and the thumbnail was written whole
// (even if the copy then failed), it receives the thumbnail's path and bytes. When
// `decoded_content` is given and the step succeeded, it receives the hash of the bytes the
// picture was decoded from, and `facts` what a page needs to know of it.
// When `opened` is given, the step decodes the file opened there instead of opening it.
StepFailure process_entry(ListedEntry listed, const StepInputs& inputs, WrittenThumbnail* written = nullptr,
                          ContentHash* decoded_content = nullptr, PictureFacts* facts = nullptr,
                          OpenedSource* opened = nullptr);

// What the entry's step will hold at its peak, read from the header of its file, `opened`
// (renditions_peak_bytes): what the job's memory budget reserves for it before the step begins.
// 0 when the file could not be opened or lies where entries may not, which the step then reports.
std::uint64_t entry_peak_bytes(const ListedEntry& listed, const OpenedSource& opened, const StepInputs& inputs);

// Called, when set, on the worker of each step right after the entry's file was read and decoded
// and before anything is written from it, with the entry's path: the tests change the entry at
// that moment. Null in the programs.
extern void (*after_entry_read_hook)(const std::string& path);

// Where a step writes its entry's rendition `kind`, relative to the destination.
std::string rendition_path_of(const StepInputs& inputs, Rendition kind, const ListedEntry& listed);

}  // namespace mosaiko
