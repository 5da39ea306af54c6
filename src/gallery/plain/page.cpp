/*
 * Builds the text of index.html as strings, the opening with the stylesheet and then one line per
 * entry, and leaves the writing to the caller.
 */
#include "gallery/plain/page.h"

#include "gallery/site/site_text.h"

namespace mosaiko {

std::string page_header(std::string_view stylesheet) {
    std::string header(page_opening);
    header += stylesheet;
    header += "\n</style></head>\n<body>\n";
    return header;
}

std::string page_line(std::string_view image_dir, std::string_view file_name, std::string_view preview_dir,
                      std::string_view stem) {
    std::string line = "<a href=\"";
    // Folder and name are joined before the call, so link_to gets the whole path.
    line += link_to(std::string(image_dir) + '/' + std::string(file_name));
    line += "\"><img src=\"";
    line += link_to(std::string(preview_dir) + '/' + std::string(stem) + ".webp");
    line += "\"></a>\n";
    return line;
}

}  // namespace mosaiko
