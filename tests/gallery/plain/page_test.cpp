/*
 * Checks the text building blocks of a plain gallery's page by comparing whole strings, without
 * touching the file system. A picture's file name gives a stem, and the page line links the
 * picture under its full name while showing the thumbnail named after the stem. The header, those
 * lines and the footer together make up the page. Joining paths is checked on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "gallery/plain/page.h"
#include "files/paths.h"

using namespace mosaiko;

struct StemCase {
    const char* name;
    const char* stem;
};

// Only the last dot counts, and a dot in first place cuts nothing: ".profile" stays whole, while
// ".." has its last dot at index 1 and so keeps ".".
TEST(Stem, TakesEverythingBeforeTheLastDotUnlessItLeads) {
    const StemCase cases[] = {
        {"photo.jpg", "photo"},
        {"archive.tar.gz", "archive.tar"},
        {".profile", ".profile"},
        {".cover.png", ".cover"},
        {"README", "README"},
        {"notes.", "notes"},
        {"", ""},
        {"..", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(stem_of(c.name), c.stem) << c.name;
}

struct LineCase {
    const char* file_name;
    const char* line;
};

// Names pass through two layers. Bytes that would end or alter the link's path, control characters
// and bytes past ASCII are percent-encoded: "é" is C3 A9 in UTF-8 and becomes %C3%A9. Characters
// special to HTML become references instead, and spaces stay as they are. A bare "#" or "?" would
// start a fragment or a query, and a bare "%" could be read as an escape.
TEST(PageLine, EscapesAndEncodesTheInsertedNames) {
    const LineCase cases[] = {
        {"cat.jpg", R"(<a href="img/cat.jpg"><img src="prev/cat.webp"></a>)"},
        {"a&b.jpg", R"(<a href="img/a&amp;b.jpg"><img src="prev/a&amp;b.webp"></a>)"},
        {"say \"hi\" it's.png",
         R"(<a href="img/say &quot;hi&quot; it&#39;s.png"><img src="prev/say &quot;hi&quot; it&#39;s.webp"></a>)"},
        {"<b>.png", R"(<a href="img/&lt;b&gt;.png"><img src="prev/&lt;b&gt;.webp"></a>)"},
        {".hidden", R"(<a href="img/.hidden"><img src="prev/.hidden.webp"></a>)"},
        {"archive.tar.gz", R"(<a href="img/archive.tar.gz"><img src="prev/archive.tar.webp"></a>)"},
        {"Ærø – café.jpg",
         R"(<a href="img/%C3%86r%C3%B8 %E2%80%93 caf%C3%A9.jpg"><img src="prev/%C3%86r%C3%B8 %E2%80%93 caf%C3%A9.webp"></a>)"},
        {"写真🐈.png",
         R"(<a href="img/%E5%86%99%E7%9C%9F%F0%9F%90%88.png"><img src="prev/%E5%86%99%E7%9C%9F%F0%9F%90%88.webp"></a>)"},
        {"del\x7F.png", R"(<a href="img/del%7F.png"><img src="prev/del%7F.webp"></a>)"},
        {"holiday #1.jpg", R"(<a href="img/holiday %231.jpg"><img src="prev/holiday %231.webp"></a>)"},
        {"100%.png", R"(<a href="img/100%25.png"><img src="prev/100%25.webp"></a>)"},
        {"why?.png", R"(<a href="img/why%3F.png"><img src="prev/why%3F.webp"></a>)"},
        {"a\\b.png", R"(<a href="img/a%5Cb.png"><img src="prev/a%5Cb.webp"></a>)"},
        {"tab\there\nnext.jpg", R"(<a href="img/tab%09here%0Anext.jpg"><img src="prev/tab%09here%0Anext.webp"></a>)"},
        {"holiday", R"(<a href="img/holiday"><img src="prev/holiday.webp"></a>)"},
    };
    // The expected lines are kept without their line feed, which is added here; the thumbnail's
    // ".webp" comes from page_line, not from the stem.
    for (const auto& c : cases)
        EXPECT_EQ(page_line("img", c.file_name, "prev", stem_of(c.file_name)), std::string(c.line) + "\n")
            << c.file_name;
}

TEST(PageLine, EscapesTheFolderNamesToo) {
    EXPECT_EQ(page_line("a&b", "x.jpg", "<p>", "x"), "<a href=\"a&amp;b/x.jpg\"><img src=\"&lt;p&gt;/x.webp\"></a>\n");
    // An empty folder name still gets its slash, which makes the link start at the server's root.
    EXPECT_EQ(page_line("", "x.jpg", "", "x"), "<a href=\"/x.jpg\"><img src=\"/x.webp\"></a>\n");
    EXPECT_EQ(page_line("bilder-ø", "x.jpg", "vorschau-ü", "x"),
              "<a href=\"bilder-%C3%B8/x.jpg\"><img src=\"vorschau-%C3%BC/x.webp\"></a>\n");
    // A colon in a folder name would make it a scheme; in a file name it follows a "/" and is none.
    EXPECT_EQ(page_line("a:b", "x.jpg", "p:q", "x"), "<a href=\"./a:b/x.jpg\"><img src=\"./p:q/x.webp\"></a>\n");
    EXPECT_EQ(page_line("img", "javascript:x.jpg", "prev", "javascript:x"),
              "<a href=\"img/javascript:x.jpg\"><img src=\"prev/javascript:x.webp\"></a>\n");
}

// The stylesheet is not escaped, because browsers do not decode character references inside a
// style element. A stylesheet that ends in a line feed keeps it and gets the header's own one
// behind it.
TEST(PageHeader, InsertsTheStylesheetUnchangedFollowedByOneLineFeed) {
    const std::string open = "<!DOCTYPE html><html lang=\"en\">\n<head><style>\n";
    const std::string close = "\n</style></head>\n<body>\n";
    EXPECT_EQ(page_header("a {}\nb {}"), open + "a {}\nb {}" + close);
    EXPECT_EQ(page_header(""), open + close);
    EXPECT_EQ(page_header("a & <b>\n"), open + "a & <b>\n" + close);
    EXPECT_EQ(page_footer, "</body></html>\n");
}

// A slash at the end of the second part is kept, and a second part that starts with one replaces
// the first altogether, even when it is just "/".
TEST(JoinPath, PutsOneSeparatorAndLetsAbsoluteComponentsWin) {
    EXPECT_EQ(join_path("/srv/gallery", "prev/"), "/srv/gallery/prev/");
    EXPECT_EQ(join_path("/srv/gallery/", "index.html"), "/srv/gallery/index.html");
    EXPECT_EQ(join_path("/srv/gallery", "/abs/"), "/abs/");
    EXPECT_EQ(join_path("/srv/gallery", "/"), "/");
    EXPECT_EQ(join_path("/", "x"), "/x");
}
