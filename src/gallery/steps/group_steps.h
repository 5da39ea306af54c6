#pragma once

// Every group's steps on the work pool, for a plain gallery and an album site alike: a group of
// entries that share a stem (and an album) is one piece of work, so that two steps never write
// one thumbnail at once. An update run skips the groups whose files are known to be what this run
// would write, and records the groups it made.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gallery/steps/listed_entry.h"
#include "gallery/steps/process_entry.h"
#include "gallery/steps/stem_group.h"
#include "gallery/record/update_run.h"

namespace mosaiko {

// One group of entries that share a stem, with the inputs of its album's steps.
struct StepGroup {
    std::string album;                  // the album's folder below the source; "" in a plain gallery
    std::vector<ListedEntry*> members;  // in listing order
    const StepInputs* inputs;
    GroupOutcome* outcome = nullptr;  // where what became of the group goes, when its job keeps it
};

// The files a group's steps write.
GroupPaths group_paths(const StepGroup& group);

// The memory budget of a job's steps (memory_budget.h), and how the steps kept to it.
struct MemoryUse {
    std::uint64_t budget = 0;         // in bytes; 0: the default budget
    std::uint64_t most_reserved = 0;  // the most bytes the steps had reserved at once
    bool held_back = false;           // whether a step waited for the budget
};

// Runs every group's steps on the pool and answers how many steps failed. A failed step does not
// stop the others: every entry still gets its thumbnail and copy. Each group's outcome goes where
// the group says.
// When `stop` turns non-zero no further group is begun: the groups under way finish, and
// `skipped`, when given, receives how many entries were never begun.
// Before a group's pictures are decoded, what its largest will hold is reserved from the job's
// budget (`memory`'s, or the default one), the groups that do not fit yet waiting while the next
// ones go on; `memory`, when given, receives how the steps kept to it.
std::uint64_t run_groups(const std::vector<StepGroup>& groups, std::optional<UpdateRun>& update,
                         const std::atomic<int>* stop = nullptr, std::uint64_t* skipped = nullptr,
                         MemoryUse* memory = nullptr);

// The note of a job whose steps waited for the budget, or nothing when none did.
std::optional<ReportEntry> memory_note(const MemoryUse& memory);

}  // namespace mosaiko
