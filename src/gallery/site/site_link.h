#pragma once

// The one way a page of the site links a file of the site: every href and src of the plain page
// and of the album pages, and the viewer's data attributes, come from link_to.

#include <string>
#include <string_view>

namespace mosaiko {

// A raw "/"-separated path relative to the page ("img/a#b.jpg", "Trip: Paris/index.html") as it
// stands inside a link's attribute value, reaching the file of that name on any server and from
// file://:
// - "%", "#", "?", the backslash, control characters and every byte past ASCII are
//   percent-encoded (browsers read a backslash as "/" and drop tabs and line breaks, and a page
//   read as windows-1252 would ask for "café.jpg" as "cafÃ©.jpg"); "/" stays a separator;
// - a path whose first segment holds ":" begins with "./", or a folder named "javascript:..."
//   or "http:example.com" would be read as a scheme: its link would run script or leave the
//   site, and "Trip: Paris" would open nothing. Every other path keeps its bytes;
// - then HTML-escaped.
std::string link_to(std::string_view relative_path);

// Appends `c` as an HTML document must carry it inside text or an attribute value: `&`, `<`,
// `>`, `"` and `'` as character references. Answers false, appending nothing, for any other byte.
bool append_html_reference(std::string& out, char c);

}  // namespace mosaiko
