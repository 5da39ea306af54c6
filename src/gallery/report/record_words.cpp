/*
 * Words two messages about an update run's files, both built with note, so that a JobReport prints
 * them without keeping them as a failure.
 */
#include "gallery/report/record_words.h"

#include "files/counted.h"
#include "files/quoted.h"

namespace mosaiko {

ReportEntry pruned_note(std::uint64_t removed, std::uint64_t kept) {
    std::string line = "prune: removed " + counted(removed, "file");
    // A zero count drops the clause: 3 and 0 give "prune: removed 3 files".
    if (kept != 0) line += ", kept " + counted(kept, "file") + " that changed after being written";
    return note(line);
}

ReportEntry files_of_other_settings_note(std::uint64_t files, const std::string& destination) {
    return note("update: " + counted(files, "file") + " that earlier runs made with other settings stay in " +
                quoted_path(destination) + "; run again with --prune to remove them");
}

}  // namespace mosaiko
