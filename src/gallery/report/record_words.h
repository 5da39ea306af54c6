#pragma once

// What an update run says of the files it removed or kept, in the report's words: the numbers with
// their nouns are written here, as the job's summary writes its own (job_ending.h).

#include <cstdint>
#include <string>

#include "gallery/report/job_report.h"

namespace mosaiko {

// "prune: removed 3 files, kept 1 file that changed after being written".
ReportEntry pruned_note(std::uint64_t removed, std::uint64_t kept);

// "update: 4 files that earlier runs made with other settings stay in "/srv/site"; run again with
// --prune to remove them", `destination` quoted as every path is.
ReportEntry files_of_other_settings_note(std::uint64_t files, const std::string& destination);

}  // namespace mosaiko
