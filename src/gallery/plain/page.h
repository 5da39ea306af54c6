#pragma once

// The text of index.html: header, one line per entry, footer. Links are made by link_to
// (site_text.h), so that they reach their files on any server.

#include <string>
#include <string_view>

namespace mosaiko {

// The three kinds of piece of index.html.
std::string page_header(std::string_view stylesheet);
// The header up to the stylesheet: every page this program writes begins with it.
inline constexpr std::string_view page_opening = "<!DOCTYPE html><html lang=\"en\">\n<head><style>\n";
std::string page_line(std::string_view image_dir, std::string_view file_name, std::string_view preview_dir,
                      std::string_view stem);
inline constexpr std::string_view page_footer = "</body></html>\n";

}  // namespace mosaiko
