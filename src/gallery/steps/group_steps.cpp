#include "gallery/steps/group_steps.h"

#include <algorithm>
#include <atomic>

#include "gallery/steps/memory_budget.h"
#include "gallery/steps/stem_group.h"
#include "gallery/steps/work_pool.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

GroupPaths group_paths(const StepGroup& group) {
    GroupPaths paths;
    paths.album = group.album;
    paths.stem = group.members.front()->stem;
    const StepInputs& inputs = *group.inputs;
    const ListedEntry& first = *group.members.front();
    paths.thumbnail = rendition_path_of(inputs, Rendition::thumbnail, first);
    if (inputs.renditions.makes(Rendition::display))
        paths.display = rendition_path_of(inputs, Rendition::display, first);
    if (inputs.renditions.makes(Rendition::small_thumbnail))
        paths.small_thumbnail = rendition_path_of(inputs, Rendition::small_thumbnail, first);
    if (inputs.renditions.makes(Rendition::web_film))
        for (const ListedEntry* member : group.members)
            if (is_film_name(member->entry.file_name))
                paths.web_film = rendition_path_of(inputs, Rendition::web_film, *member);
    for (const ListedEntry* member : group.members) {
        paths.names.push_back(member->entry.file_name);
        paths.sources.push_back(member->entry.path);
        const bool copied = inputs.renditions.copy_of(member->entry.file_name) != SiteRenditions::CopyKind::none;
        paths.copies.push_back(copied ? rendition_path_of(inputs, Rendition::copy, *member) : "");
    }
    return paths;
}

namespace {

// A group known to be current: every member and the thumbnail are in place, as recorded.
GroupOutcome current_group(const RecordedGroup& recorded) {
    GroupOutcome outcome;
    outcome.made.assign(recorded.members.size(), true);
    outcome.thumbnail = true;
    outcome.facts = recorded.facts;
    return outcome;
}

// One run of every group's steps, each group a piece of the budgeted work.
struct GroupRun {
    const std::vector<StepGroup>& groups;
    std::optional<UpdateRun>& update;
    const std::atomic<int>* stop;
    std::atomic<std::uint64_t> failed_steps{0};
    std::atomic<std::uint64_t> never_begun{0};
    // Per group, from when its peak is read until its steps end: its members' files, opened then,
    // and in an update run its paths and its sources' stamps, taken before they were opened.
    struct Prepared {
        std::vector<OpenedSource> files;
        std::optional<GroupPaths> paths;
        std::vector<std::optional<SourceStamp>> before;
    };
    std::vector<Prepared> prepared = std::vector<Prepared>(groups.size());

    bool stopping(std::size_t index) {
        if (stop == nullptr || stop->load(std::memory_order_relaxed) == 0) return false;
        never_begun.fetch_add(groups[index].members.size(), std::memory_order_relaxed);
        return true;
    }

    // What the group will hold at its peak, its members being made one after another; nothing
    // when it needs no decoding: never begun, or known to be current (whose result is then given).
    std::optional<std::uint64_t> peak_of(std::size_t index) {
        if (stopping(index)) return std::nullopt;
        const StepGroup& group = groups[index];
        Prepared& ready = prepared[index];
        if (update) ready.paths = group_paths(group);
        if (update && update->is_current(index, *ready.paths)) {
            for (std::size_t i = 0; i < group.members.size(); ++i)
                group.inputs->progress.add(1.0f / static_cast<float>(group.inputs->entry_count));
            if (group.outcome != nullptr) *group.outcome = current_group(*update->recorded(index));
            return std::nullopt;
        }
        if (update) ready.before = stamp_sources(*ready.paths);
        std::uint64_t peak = 0;
        for (const ListedEntry* member : group.members) {
            ready.files.push_back(open_source(*member));
            peak = std::max(peak, entry_peak_bytes(*member, ready.files.back(), *group.inputs));
        }
        return peak;
    }

    void make(std::size_t index) {
        // The files are closed once the steps end, or at once when they never begin.
        Prepared ready = std::move(prepared[index]);
        if (stopping(index)) return;
        const StepGroup& group = groups[index];
        const StepInputs& inputs = *group.inputs;
        GroupOutcome outcome = process_stem_group(group.members, inputs, &ready.files);
        for (const ReportEntry& diagnostic : outcome.diagnostics) inputs.report.tell(diagnostic);
        failed_steps.fetch_add(outcome.failed, std::memory_order_relaxed);
        if (update && outcome.failed == 0)
            update->record_made(index, *ready.paths, ready.before, outcome.decoded, outcome.facts);
        else if (update)
            update->record_failed(index, *ready.paths);
        if (group.outcome != nullptr) *group.outcome = std::move(outcome);
    }
};

}  // namespace

std::uint64_t run_groups(const std::vector<StepGroup>& groups, std::optional<UpdateRun>& update,
                         const std::atomic<int>* stop, std::uint64_t* skipped, MemoryUse* memory) {
    GroupRun run{groups, update, stop};
    for (const StepGroup& group : groups)
        if (group.outcome != nullptr) *group.outcome = GroupOutcome{};
    BudgetedWork work(groups.size(), memory_budget_of(memory != nullptr ? memory->budget : 0));
    run_on_pool(groups.size(), [&](std::size_t) {
        // A worker that waits, or ends a group while others wait, keeps none of its pictures'
        // memory, which counts against no reservation.
        const std::optional<BudgetedWork::Taken> taken =
            work.take([&](std::size_t index) { return run.peak_of(index); }, release_kept_memory);
        if (!taken) return;
        // Given back however the group ends, once its pictures are let go.
        struct GiveBack {
            BudgetedWork& work;
            const BudgetedWork::Taken& taken;
            ~GiveBack() {
                if (work.pressed()) release_kept_memory();
                work.give_back(taken);
            }
        } give_back{work, *taken};
        run.make(taken->piece);
    });
    if (skipped != nullptr) *skipped = run.never_begun.load();
    if (memory != nullptr) {
        memory->budget = work.budget();
        memory->most_reserved = work.most_reserved();
        memory->held_back = work.held_back();
    }
    return run.failed_steps.load();
}

std::optional<ReportEntry> memory_note(const MemoryUse& memory) {
    if (!memory.held_back) return std::nullopt;
    return note("some pictures waited for memory: the job used at most " + memory_amount(memory.most_reserved));
}

}  // namespace mosaiko
