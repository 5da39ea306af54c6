#pragma once

// The check that keeps the page from emptying a user's own file of the same name.

#include <string>

namespace mosaiko {

class SiteFolders;

// Whether writing the site's page at `page` would empty a file of the user's: one of the entries of
// `source_folder` (links followed) that does not begin as this program's pages do. A folder
// chosen as both source and destination may hold a page of its own owner's; a page that a
// previous run wrote there is rewritten as usual.
bool page_would_replace_a_source_file(const SiteFolders& site, const std::string& page,
                                      const std::string& source_folder);

}  // namespace mosaiko
