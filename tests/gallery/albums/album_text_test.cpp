// An album's own words from its album.md: the title, cover and text lines it is read into, and the
// text as the page carries it: Markdown made into HTML, and anything that would be markup,
// script or a link out of the page's reach made harmless. The expected HTML is CommonMark's, as
// its specification writes each case.
#include <gtest/gtest.h>

#include <string>

#include "gallery/albums/album_markdown.h"
#include "gallery/albums/album_text.h"

using namespace mosaiko;

namespace {

TEST(AlbumText, ReadsTheTitleTheCoverAndTheText) {
    const struct {
        const char* file;
        const char* title;
        const char* cover;
        const char* html;
    } cases[] = {
        {"# Summer in Brittany\ncover: IMG_2041.jpg\n\nWe drove along the *coast*.\n", "Summer in Brittany",
         "IMG_2041.jpg", "<p>We drove along the <em>coast</em>.</p>\n"},
        // Blank lines before and between the parts, Windows line ends, a byte-order mark.
        {"\xEF\xBB\xBF\r\n# Trip  \r\n\r\ncover:  2019/a b.jpg  \r\n\r\nText\r\n", "Trip", "2019/a b.jpg",
         "<p>Text</p>\n"},
        {"# Only a title\n", "Only a title", "", ""},
        {"# Closed heading ##\nText", "Closed heading", "", "<p>Text</p>\n"},
        {"# C# and F#\n", "C# and F#", "", ""},
        {"Cover: x.jpg\nJust text, no title.", "", "x.jpg", "<p>Just text, no title.</p>\n"},
        {"Just text.\ncover: x.jpg", "", "", "<p>Just text.\ncover: x.jpg</p>\n"},
        // Only the first heading of the file is the title, and only a first-level one.
        {"## Not a title\nText", "", "", "<h3>Not a title</h3>\n<p>Text</p>\n"},
        {"#hashtag\n", "", "", "<p>#hashtag</p>\n"},
        // A title is plain text: the page escapes it as it escapes a folder's name.
        {"# Tom & <b>Jerry</b>\n", "Tom & <b>Jerry</b>", "", ""},
        // A second cover line is the text's, where its author sees it.
        {"# T\ncover: a.jpg\ncover: b.jpg\n", "T", "a.jpg", "<p>cover: b.jpg</p>\n"},
        // Control characters cannot stand in a page: they show as U+FFFD.
        {"# A\001B\nx\177y", "A\357\277\275B", "", "<p>x\357\277\275y</p>\n"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const AlbumText text = album_text_of(c.file);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.cover, c.cover);
        EXPECT_EQ(text.html, c.html);
    }
}

TEST(AlbumText, MarkdownBecomesTheTextsHtmlItsHeadingsBelowThePageTitle) {
    const struct {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"Two *weeks*, **three** `towns`.\nSame paragraph.\n\nNext one.",
         "<p>Two <em>weeks</em>, <strong>three</strong> <code>towns</code>.\nSame paragraph.</p>\n<p>Next one.</p>\n"},
        {"- Rennes\n- Brest\n\n1. one", "<ul>\n<li>Rennes</li>\n<li>Brest</li>\n</ul>\n<ol>\n<li>one</li>\n</ol>\n"},
        {"> quoted", "<blockquote>\n<p>quoted</p>\n</blockquote>\n"},
        {"# Day one\n###### Six", "<h2>Day one</h2>\n<h6>Six</h6>\n"},
        {"[map](https://example.org/map?a=1&b=2) [mail](mailto:us@example.org) [next](../2020/index.html)",
         "<p><a href=\"https://example.org/map?a=1&amp;b=2\">map</a> <a href=\"mailto:us@example.org\">mail</a> "
         "<a href=\"../2020/index.html\">next</a></p>\n"},
        {"line  \nbreak", "<p>line<br />\nbreak</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(render_album_markdown(c.markdown).html, c.html);
    }
}

// What a stranger's album.md could put in a page: raw HTML shows as the characters it is made
// of; a link or image keeps no address that runs script or loads a document made of the link
// itself; nothing escapes its attribute.
TEST(AlbumText, HostileMarkupShowsAsTextAndRunsNothing) {
    const struct {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"<script>alert(1)</script>", "<pre><code>&lt;script&gt;alert(1)&lt;/script&gt;\n</code></pre>\n"},
        {"Hi <script>alert(1)</script> there", "<p>Hi &lt;script&gt;alert(1)&lt;/script&gt; there</p>\n"},
        {"<img src=x onerror=alert(1)>", "<pre><code>&lt;img src=x onerror=alert(1)&gt;\n</code></pre>\n"},
        {"a <img src=x onerror=alert(1)> b", "<p>a &lt;img src=x onerror=alert(1)&gt; b</p>\n"},
        {"<div onclick=\"alert(1)\">\n*raw*\n</div>",
         "<pre><code>&lt;div onclick=&quot;alert(1)&quot;&gt;\n*raw*\n&lt;/div&gt;\n</code></pre>\n"},
        {"</main><!-- x -->", "<pre><code>&lt;/main&gt;&lt;!-- x --&gt;\n</code></pre>\n"},
        {"[x](javascript:alert(1))", "<p><a href=\"\">x</a></p>\n"},
        {"[x](JaVaScRiPt:alert(1))", "<p><a href=\"\">x</a></p>\n"},
        {"[x](&#106;avascript:alert(1))", "<p><a href=\"\">x</a></p>\n"},
        {"[x](<java\tscript:alert(1)>)", "<p><a href=\"\">x</a></p>\n"},
        {"[x](vbscript:msgbox)", "<p><a href=\"\">x</a></p>\n"},
        {"[x](data:text/html,<script>alert(1)</script>)", "<p><a href=\"\">x</a></p>\n"},
        {"[x](data:text/html;base64,PHNjcmlwdD4=)", "<p><a href=\"\">x</a></p>\n"},
        {"![i](data:image/svg+xml;base64,PHN2Zz4=)", "<p><img src=\"\" alt=\"i\" /></p>\n"},
        {"![i](data:image/png;base64,AAAA)", "<p><img src=\"\" alt=\"i\" /></p>\n"},
        {"[x](file:///etc/passwd)", "<p><a href=\"\">x</a></p>\n"},
        {"<javascript:alert(1)>", "<p><a href=\"\">javascript:alert(1)</a></p>\n"},
        {"[x](https://e.org/\"onmouseover=\"alert(1))",
         "<p><a href=\"https://e.org/%22onmouseover=%22alert(1)\">x</a></p>\n"},
        {"[x](https://e.org \"a\\\" onclick=\\\"b\")",
         "<p><a href=\"https://e.org\" title=\"a&quot; onclick=&quot;b\">x</a></p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(render_album_markdown(c.markdown).html, c.html);
    }
}

TEST(AlbumText, LinksKeepOnlyAddressesThatStayInTheirPlace) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.org/", true},
        {"HTTP://example.org/", true},
        {"mailto:a@b.c", true},
        {"../2020/index.html", true},
        {"#top", true},
        {"a/b:c", true},
        {"?q=a:b", true},
        {"2019-06:beach", true},
        {"", true},
        {"javascript:alert(1)", false},
        {" javascript:x", false},
        {"\x01javascript:x", false},
        {"java\tscript:x", false},
        {"java\nscript:x", false},
        {"JAVASCRIPT:x", false},
        {"data:image/png,x", false},
        {"vbscript:x", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/", false},
        {"blob:https://e.org/1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_text_link(c.url), c.allowed) << c.url;
}

TEST(AlbumText, TheFirstParagraphIsTheTilesSummaryInPlainText) {
    const struct {
        const char* file;
        const char* summary;
    } cases[] = {
        {"# T\n\nWe drove along the **coast**,\nfor [two weeks](https://e.org).\n\nThen home.",
         "We drove along the coast, for two weeks."},
        {"## Day one\n\n   Sun   and `rain`  <b>x</b>", "Sun and rain <b>x</b>"},
        {"# T\n- a list\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(album_text_of(c.file).summary, c.summary) << c.file;
}

}  // namespace
