#pragma once

// The window's one panel, drawn anew every frame (Dear ImGui's immediate mode): the settings, the
// "Generate site" button, the running job's bar and then how it ended. It owns nothing: the
// application record lends it what it shows and edits.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "panel/folder_chooser.h"
#include "state/mosaiko.h"
#include "toolkit/frame_context.h"

namespace mosaiko::panel {

// The per-frame hook: one panel that fills the whole window, with the panel body inside.
void update(toolkit::FrameContext& context, Mosaiko& record, const FolderChooser& choose_folder);

// What asks the window's job to stop (see JobChoices::stop): set when the window closes during a
// job, which then finishes and records what is under way. Lives as long as the program, as the
// job's thread may.
std::atomic<int>& job_stop_request();

// Heading, folder grid, sliders, preview line, stylesheet editor, "Generate site" and, while a
// job runs, its progress bar; once it has ended, the line that says how.
// The "Albums" checkbox and the count of pictures it shows when it is on.
struct AlbumChoice {
    bool& on;
    std::optional<std::uint64_t>& found_pictures;
};
void panel_body(std::optional<std::uint64_t>& found_files, ProgressHandle& progress, Store& store,
                std::optional<JobHandle>& job, std::optional<std::string>& job_ending, toolkit::FrameContext& context,
                const FolderChooser& choose_folder, AlbumChoice albums);

// The line the plain page gets for a picture named image.jpg, without its line end, made as the
// job makes it; or, for folder names the job refuses, why it will stop.
std::string preview_line(const Store& store);

// The bar's text: the value brought into [0, 1], times 100, truncated, and a percent sign.
std::string progress_text(float value);

}  // namespace mosaiko::panel
