#include "panel/panel.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "gallery/albums/album_page.h"
#include "gallery/job.h"
#include "gallery/plain/page.h"
#include "gallery/report/job_ending.h"
#include "gallery/site/site_layout.h"
#include "panel/folder_grid.h"
#include "panel/item_probe.h"
#include "panel/count_entries.h"
#include "panel/settings_sliders.h"

namespace mosaiko::panel {

std::atomic<int>& job_stop_request() {
    static std::atomic<int> request{0};
    return request;
}

namespace {

constexpr const char* heading = "Mosaiko gallery maker";
constexpr auto job_poll_interval = std::chrono::milliseconds(100);
constexpr int stylesheet_editor_lines = 4;

constexpr const char* panel_window_name = "Mosaiko##panel";

// Keyboard navigation scrolls a window to bring the focused widget into view, even one without a
// scroll bar that ignores the mouse wheel. ImGui 1.86 has no call to set the next window's scroll:
// Begin turns the window's scroll target into its scroll, so both are reset before it.
void keep_unscrolled(const char* window_name) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (window == nullptr) return;
    window->Scroll = ImVec2(0.0f, 0.0f);
    window->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
}

void start_block(ProgressHandle& progress, Store& store, bool albums, std::optional<JobHandle>& job,
                 std::optional<std::string>& job_ending) {
    const bool enabled = store.source.has_value() && store.destination.has_value() && !job.has_value();
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button("Generate site");
    record_item("Generate site");
    ImGui::EndDisabled();
    if (clicked) {
        job_ending.reset();
        ProgressHandle for_job = progress;
        job_stop_request().store(0);
        JobChoices choices;
        choices.albums = albums;
        choices.stop = &job_stop_request();
        job = start_job(store, std::move(for_job), choices);
    }
}

void follow_job(ProgressHandle& progress, std::optional<JobHandle>& job, std::optional<std::string>& job_ending,
                toolkit::FrameContext& context) {
    if (!job) return;
    if (!job->finished()) {
        const float value = shown_progress(progress->read());
        const std::string text = progress_text(value);
        ImGui::ProgressBar(value, ImVec2(-FLT_MIN, 0.0f), text.c_str());
        record_item("progress");
        // Nothing else wakes the window while the user just watches.
        context.request_repaint_after(job_poll_interval);
        return;
    }
    // A job that stopped early says why on standard error too, as the command line does; the
    // diagnostics of a failed one are there already.
    if (const std::optional<JobOutcome> outcome = job->outcome()) {
        tell_stop(*outcome);
        job_ending = ending_line(*outcome);
    }
    // Dropping the handle detaches the thread, which has already ended.
    job.reset();
    progress->reset();
    // This frame drew the button disabled; the next one shows it enabled.
    context.request_repaint();
}

// The text the editor holds: the album site's stylesheet while "Albums" is on (the built-in one
// until the user edits it), else the plain page's. Each keeps its edits while the other is shown,
// and each job takes the one of its kind.
std::string& edited_stylesheet(Store& store, bool albums) {
    if (!albums) return store.stylesheet;
    if (!store.album_stylesheet) store.album_stylesheet.emplace(album_stylesheet);
    return *store.album_stylesheet;
}

// Tab types a tab, as the stylesheet is indented with tabs; without it, Tab would move to the next
// field and select its text, which the next keystroke would replace. The album site's stylesheet
// has an editor of its own, with its own cursor and undo, so that a switch of the box never hands
// the edits of one text to the other.
void stylesheet_editor(std::string& stylesheet, bool albums) {
    ImGui::InputTextMultiline(
        albums ? "##album stylesheet" : "##stylesheet", &stylesheet,
        ImVec2(-FLT_MIN, ImGui::GetTextLineHeight() * stylesheet_editor_lines + ImGui::GetStyle().FramePadding.y * 2),
        ImGuiInputTextFlags_AllowTabInput);
    record_item("stylesheet");
}

}  // namespace

std::string preview_line(const Store& store) {
    const LayoutOrRefusal layout = site_layout_of(store);
    if (!layout.refusal.empty()) return "The job will stop: " + layout.refusal;
    std::string line = page_line(layout.layout.image, "image.jpg", layout.layout.preview, "image");
    line.pop_back();  // the line end
    return line;
}

std::string progress_text(float value) {
    const float shown = shown_progress(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(std::trunc(shown * 100.0f)));
    return text;
}

void panel_body(std::optional<std::uint64_t>& found_files, ProgressHandle& progress, Store& store,
                std::optional<JobHandle>& job, std::optional<std::string>& job_ending, toolkit::FrameContext& context,
                const FolderChooser& choose_folder, AlbumChoice albums) {
    ImGui::PushFont(context.fonts().heading);
    ImGui::TextUnformatted(heading);
    record_item("heading");
    ImGui::PopFont();

    if (ImGui::BeginTable("options", 2)) {
        ImGui::TableSetupColumn("buttons", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("values", ImGuiTableColumnFlags_WidthStretch);
        // The last job's ending is about the folders it was given: a folder chosen again ends it.
        const FolderChooser choose_and_forget_ending = [&]() -> std::optional<FolderPath> {
            std::optional<FolderPath> chosen = choose_folder();
            if (chosen) {
                job_ending.reset();
                albums.found_pictures.reset();
            }
            return chosen;
        };
        folder_grid(found_files, store.image_dir, store.preview_dir, store.destination, store.source,
                    choose_and_forget_ending, albums.on ? &albums.found_pictures : nullptr);
        ImGui::EndTable();
    }

    thumbnail_size_slider(store.thumbnail_size);
    quality_slider(store.quality);
    ImGui::Checkbox("Albums", &albums.on);
    record_item("Albums");
    // Counted once a source is known with the box on, not every frame: a tree costs a walk.
    if (albums.on && store.source && !albums.found_pictures) albums.found_pictures = count_pictures(*store.source);

    ImGui::TextUnformatted("The html will look like");
    ImGui::PushFont(context.fonts().monospace);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(preview_line(store).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();

    ImGui::TextUnformatted("Modify styling");
    stylesheet_editor(edited_stylesheet(store, albums.on), albums.on);
    ImGui::Separator();

    start_block(progress, store, albums.on, job, job_ending);
    follow_job(progress, job, job_ending, context);
    if (!job && job_ending) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(job_ending->c_str());
        ImGui::PopTextWrapPos();
        record_item("job ending");
    }

    // What this frame showed of the user's own texts, as it is after this frame's edits: folder
    // names and the stylesheet may be in any script.
    if (store.destination) context.show_text(*store.destination);
    if (job_ending) context.show_text(*job_ending);
    context.show_text(store.image_dir);
    context.show_text(store.preview_dir);
    context.show_text(edited_stylesheet(store, albums.on));
}

void update(toolkit::FrameContext& context, Mosaiko& record, const FolderChooser& choose_folder) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    // Content taller than the window is cut off, as in a plain panel without scrolling.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    keep_unscrolled(panel_window_name);
    ImGui::Begin(panel_window_name, nullptr, flags);
    ImGui::PopStyleVar(2);
    panel_body(record.found_files, record.progress, record.store, record.job, record.job_ending, context, choose_folder,
               AlbumChoice{record.albums, record.found_pictures});
    ImGui::End();
}

}  // namespace mosaiko::panel
