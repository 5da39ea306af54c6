#pragma once

// The one way a name reaches a page of the site: every href and src of the plain page and of the
// album pages, and the viewer's data attributes that name files, come from link_to; every other
// name, date or word from a stranger's files, as text or attribute value, from append_html_text.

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

// link_to's link as one candidate of a srcset, which ends a URL at white space and takes a comma
// after it as the list's: spaces and commas are percent-encoded as well.
std::string srcset_link_to(std::string_view relative_path);

// Appends `text` as text or an attribute value, HTML-escaped as in link_to (`&`, `<`, `>`, `"` and
// `'` as character references) but not percent-encoded. Control characters other than tab and line
// feed may not stand in an HTML document, and no character reference can stand for them: they
// show as U+FFFD, as a browser would show them.
void append_html_text(std::string& out, std::string_view text);

}  // namespace mosaiko
