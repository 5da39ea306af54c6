/*
 * Takes groups of entries through a thread pool, each group as one unit of work. In an update run
 * a group that is still current is answered from its record, while any other is stamped, processed
 * and then recorded as made or failed; without an update it is only processed. Workers share the
 * two atomic counters, which are read once the pool has returned, and each writes its result to
 * its own group's slot.
 */
#include "gallery/group_steps.h"

#include <algorithm>
#include <atomic>

#include "files/counted.h"
#include "gallery/stem_group.h"
#include "gallery/work_pool.h"

namespace mosaiko {

// The group must have at least one member, as the first one's stem names the thumbnail and the
// display picture. Names, sources and copies share one index per member, so a run without copies
// still puts an empty string in each place.
GroupPaths group_paths(const StepGroup& group) {
    GroupPaths paths;
    paths.album = group.album;
    paths.stem = group.members.front()->stem;
    paths.thumbnail = thumbnail_path_of(*group.inputs, group.members.front()->stem);
    if (group.inputs->display_size > 0) paths.display = display_path_of(*group.inputs, group.members.front()->stem);
    for (const ListedEntry* member : group.members) {
        paths.names.push_back(member->entry.file_name);
        paths.sources.push_back(member->entry.path);
        paths.copies.push_back(group.inputs->keep_copies ? copy_path_of(*group.inputs, member->entry.file_name) : "");
    }
    return paths;
}

namespace {

// A group known to be current: every member and the thumbnail are in place, as recorded.
GroupResult current_group(const RecordedGroup& recorded) {
    GroupResult result;
    result.made.assign(recorded.members.size(), true);
    result.thumbnail = true;
    result.facts = {recorded.thumbnail_width, recorded.thumbnail_height, recorded.taken_ms,
                    recorded.taken_offset_minutes, recorded.display_width, recorded.display_height};
    return result;
}

GroupResult result_of(const GroupOutcome& outcome) {
    return GroupResult{outcome.made, outcome.thumbnail_of.has_value(), outcome.facts};
}

}  // namespace

std::uint64_t run_groups(const std::vector<StepGroup>& groups, std::optional<UpdateRun>& update,
                         std::vector<GroupResult>* results, const std::atomic<int>* stop, std::uint64_t* skipped) {
    std::atomic<std::uint64_t> failed_steps{0};
    std::atomic<std::uint64_t> never_begun{0};
    // Sized before any worker starts, so that each can fill its slot without a lock; a group never
    // begun keeps its empty result.
    if (results != nullptr) results->assign(groups.size(), GroupResult{});
    run_on_pool(groups.size(), [&](std::size_t index) {
        const StepGroup& group = groups[index];
        // The stop is looked at only before a group begins, so one under way is finished. What is
        // counted is entries, not groups: a group of three adds 3.
        if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) {
            never_begun.fetch_add(group.members.size(), std::memory_order_relaxed);
            return;
        }
        const StepInputs& inputs = *group.inputs;
        GroupResult* result = results != nullptr ? &(*results)[index] : nullptr;
        if (!update) {
            const GroupOutcome outcome = process_stem_group(group.members, inputs);
            for (const std::string& diagnostic : outcome.diagnostics) inputs.report.failure(diagnostic);
            failed_steps.fetch_add(outcome.failed, std::memory_order_relaxed);
            if (result != nullptr) *result = result_of(outcome);
            return;
        }
        const GroupPaths paths = group_paths(group);
        if (update->is_current(index, paths)) {
            // Progress moves by entries: with an entry_count of 12, a current group of three adds
            // 1/12 three times, a quarter in all.
            for (std::size_t i = 0; i < group.members.size(); ++i)
                inputs.progress.add(1.0f / static_cast<float>(inputs.entry_count));
            if (result != nullptr) *result = current_group(*update->recorded(index));
            return;
        }
        // Stamped before the sources are read: a stamp taken afterwards could describe a file
        // changed in the meantime, not the one the pictures were made from.
        const std::vector<std::optional<SourceStamp>> before = stamp_sources(paths);
        const GroupOutcome outcome = process_stem_group(group.members, inputs);
        for (const std::string& diagnostic : outcome.diagnostics) inputs.report.failure(diagnostic);
        failed_steps.fetch_add(outcome.failed, std::memory_order_relaxed);
        // One failed step is enough for the whole group to be recorded as failed.
        if (outcome.failed == 0)
            update->record_made(index, paths, before, outcome.decoded, outcome.facts);
        else
            update->record_failed(index, paths);
        if (result != nullptr) *result = result_of(outcome);
    });
    if (skipped != nullptr) *skipped = never_begun.load();
    return failed_steps.load();
}

JobOutcome stopped_by_request(JobOutcome outcome, std::uint64_t never_begun) {
    // The min keeps the unsigned subtraction from wrapping: 12 entries with 5 never begun give 7
    // reached, and 15 never begun would give 0.
    const std::uint64_t reached = outcome.entries - std::min(outcome.entries, never_begun);
    outcome.kind = JobOutcome::Kind::stopped_early;
    outcome.reason = "after " + std::to_string(reached) + " of " + counted(outcome.entries, "picture") +
                     ", as asked; what was finished is kept, and the next run makes the rest";
    return outcome;
}

}  // namespace mosaiko
