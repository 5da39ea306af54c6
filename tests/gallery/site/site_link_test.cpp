#include <gtest/gtest.h>

#include <string>

#include "gallery/site/site_text.h"

using namespace mosaiko;

namespace {

struct LinkCase {
    const char* path;  // raw, relative to the page
    const char* link;  // as it stands in the attribute value
};

}  // namespace

// A first segment with a colon would be read as a scheme ("javascript:" runs, "http:" leaves the
// site, "Trip: Paris" opens nothing): "./" keeps it a path. Colons past the first "/" are no
// scheme and stay, like every other byte of a path with no colon in its first segment.
TEST(LinkTo, NoNameReadsAsASchemeAndEveryNameReachesItsFile) {
    const LinkCase cases[] = {
        {"javascript:alert(1)", "./javascript:alert(1)"},
        {"javascript:alert(1)/index.html", "./javascript:alert(1)/index.html"},
        {"javascript:document.body.setAttribute('data-pwned',1)/index.html",
         "./javascript:document.body.setAttribute(&#39;data-pwned&#39;,1)/index.html"},
        {"JavaScript:x/prev/x.webp", "./JavaScript:x/prev/x.webp"},
        {"Trip: Paris/index.html", "./Trip: Paris/index.html"},
        {"Paris:Rome/prev/Paris:Rome.webp", "./Paris:Rome/prev/Paris:Rome.webp"},
        {"http:example.com/index.html", "./http:example.com/index.html"},
        {"a:b/javascript:x.jpg", "./a:b/javascript:x.jpg"},
        {" javascript:x/index.html", "./ javascript:x/index.html"},
        {"java\tscript:x/index.html", "./java%09script:x/index.html"},
        {"C:\\x/index.html", "./C:%5Cx/index.html"},
        {":/index.html", "./:/index.html"},
        {"a#b:c/index.html", "./a%23b:c/index.html"},
        {"img/a:b.jpg", "img/a:b.jpg"},
        {"img/javascript:x.jpg", "img/javascript:x.jpg"},
        {"../index.html", "../index.html"},
        {"../../assets/mosaiko-viewer.js", "../../assets/mosaiko-viewer.js"},
        {"a#b/index.html", "a%23b/index.html"},
        {"50%/index.html", "50%25/index.html"},
        {"x?y/index.html", "x%3Fy/index.html"},
        {"x&y/index.html", "x&amp;y/index.html"},
        {"<b>/index.html", "&lt;b&gt;/index.html"},
        {"say \"hi\"/it's.jpg", "say &quot;hi&quot;/it&#39;s.jpg"},
        {"café/index.html", "caf%C3%A9/index.html"},
        {"abc\u202Edef/index.html", "abc%E2%80%AEdef/index.html"},
        {"back\\slash/x.jpg", "back%5Cslash/x.jpg"},
        {"line\nfeed\x7F/x.jpg", "line%0Afeed%7F/x.jpg"},
        {"/x.jpg", "/x.jpg"},
        {"", ""},
    };
    for (const LinkCase& c : cases) EXPECT_EQ(link_to(c.path), c.link) << c.path;
}

// Text from a stranger's files (names, dates, words) as it stands in a page: markup characters as
// references, never tags; control characters a document may not hold as U+FFFD; nothing
// percent-encoded, since it is read, not followed.
TEST(HtmlText, MarkupAndControlCharactersCannotLeaveTheText) {
    const struct {
        const char* text;
        const char* html;
    } cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
        {"Tom's & Jerry's", "Tom&#39;s &amp; Jerry&#39;s"},
        {"50% #1 ?", "50% #1 ?"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\tb\nc", "a\tb\nc"},
        {"bell\x07"
         "del\x7F"
         "cr\r",
         "bell\xEF\xBF\xBD"
         "del\xEF\xBF\xBD"
         "cr\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string html;
        append_html_text(html, c.text);
        EXPECT_EQ(html, c.html) << c.text;
    }
}
