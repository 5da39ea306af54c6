/*
 * Reads a made site from disk and checks it. Links are pulled out of the pages by regular
 * expression as written, decoded to paths, and resolved against the folder of the page that holds
 * them; those that end outside the site or at no regular file are listed, and the assertion turns
 * that list into a test failure. Apart from this, a whole folder tree can be taken as a map from
 * names to descriptions, and two such maps compared.
 */
#include "support/site_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <regex>

#include "support/fixtures.h"

namespace mosaiko::test {

namespace fs = std::filesystem;

namespace {

// The URLs of a srcset value as a browser splits it: each runs to white space, a comma at its end
// belongs to the list, and what follows up to the next comma describes it.
void add_srcset_links(const std::string& value, std::vector<std::string>& links) {
    // In "a.jpg 1x, b.jpg 2x" the first URL ends at 5, the comma after its description is at 8,
    // and the search goes on from 9.
    std::size_t at = 0;
    while (at < value.size()) {
        at = value.find_first_not_of(" \t\n,", at);
        if (at == std::string::npos) break;
        // A last URL with nothing after it has no white space to find; the minimum turns npos into
        // the end of the value.
        const std::size_t end = std::min(value.find_first_of(" \t\n", at), value.size());
        std::string url = value.substr(at, end - at);
        while (url.ends_with(",")) url.pop_back();
        links.push_back(url);
        // Searching from the URL's end leaves commas inside a URL alone: "a,b.jpg 1x" gives
        // "a,b.jpg".
        const std::size_t comma = value.find(',', end);
        at = comma == std::string::npos ? value.size() : comma + 1;
    }
}

}  // namespace

std::vector<std::string> pictures_on(const std::string& page) {
    std::vector<std::string> pictures;
    const std::regex copy(R"re(data-original="img/([^"]+)")re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), copy); it != std::sregex_iterator(); ++it)
        pictures.push_back((*it)[1]);
    return pictures;
}

std::vector<std::string> links_of(const std::string& page) {
    std::vector<std::string> links;
    // The backslash before the last quote keeps the raw string from ending at the group's closing
    // parenthesis.
    const std::regex link(R"((?:href|src|data-original|srcset)="([^"]*)\")");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
        // The whole match begins with the attribute's name, which tells a list of URLs from a
        // single one.
        if (std::string((*it)[0]).starts_with("srcset"))
            add_srcset_links((*it)[1], links);
        else
            links.push_back((*it)[1]);
    }
    return links;
}

namespace {

// An attribute's value as the browser reads it: character references back to characters.
std::string html_unescaped(const std::string& value) {
    std::string text = value;
    // "&amp;" comes last, so that "&amp;lt;" becomes the text "&lt;" and not "<".
    for (const auto& [reference, character] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        for (std::size_t at; (at = text.find(reference)) != std::string::npos;)
            text.replace(at, std::string(reference).size(), character);
    return text;
}

// Whether a browser reads the reference as one with a scheme ("javascript:", "http:"): its
// first segment holds a ":" after a letter and scheme characters.
bool has_scheme(const std::string& reference) {
    // Cutting at the first "/", "?" or "#" lets "img/a:b.jpg" pass as a plain path, while
    // "a:b.jpg" counts as having a scheme.
    return std::regex_search(reference.substr(0, reference.find_first_of("/?#")),
                             std::regex("^[A-Za-z][A-Za-z0-9+.-]*:"));
}

}  // namespace

std::string link_to_path(const std::string& link) {
    // References go first, as in a browser: "%26amp;" holds none, so it ends as "&amp;" and not as
    // "&".
    const std::string text = html_unescaped(link);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            // Both digits are skipped after decoding, so "%2520" becomes "%20" and is not decoded
            // a second time.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    if (out.starts_with("./")) out.erase(0, 2);
    return out;
}

std::vector<std::string> unreachable_links(const fs::path& site) {
    std::vector<std::string> unreachable;
    // The top is resolved too, so that it can be compared as a prefix with resolved targets even
    // when the site is reached through a symbolic link. This throws when the site does not exist.
    const fs::path top = fs::canonical(site);
    for (const auto& item : fs::recursive_directory_iterator(top)) {
        // An album's first page, and its later ones.
        if (!std::regex_match(item.path().filename().string(), std::regex(R"(index\.html|page-[0-9]+\.html)")) ||
            !item.is_regular_file())
            continue;
        const std::string page = fs::relative(item.path(), top).string();
        for (const std::string& link : links_of(read_file(item.path()))) {
            const std::string path = link_to_path(link);
            // The scheme is looked for before percent-decoding, because "a%3Ab.jpg" names a file
            // and its colon starts no scheme.
            const bool scheme = has_scheme(html_unescaped(link));
            // A link starting with "/" replaces the page's folder here and is looked up from the
            // file system's root.
            const fs::path target = item.path().parent_path() / path;
            std::error_code error;
            const fs::path resolved = fs::canonical(target, error);
            // The "/" after the top keeps "/tmp/site2/x" from passing as inside "/tmp/site". As
            // the target is resolved, a symbolic link or ".." that leads out of the site is caught
            // as well.
            if (scheme || path.empty() || path.front() == '#' || error || !fs::is_regular_file(resolved) ||
                resolved.string().rfind(top.string() + "/", 0) != 0)
                unreachable.push_back(page + ": " + link);
        }
    }
    return unreachable;
}

testing::AssertionResult every_link_reaches_a_file(const fs::path& site) {
    std::error_code error;
    std::size_t pages = 0;
    for (auto it = fs::recursive_directory_iterator(site, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->path().filename() == "index.html" && it->is_regular_file()) ++pages;
    // The error is looked at before the count, since a walk that broke off says nothing about the
    // number of pages. Both checks come before the links are read, so a missing site gives a
    // failure message instead of an exception.
    if (error) return testing::AssertionFailure() << "cannot read the site " << site << ": " << error.message();
    if (pages == 0) return testing::AssertionFailure() << "the site " << site << " holds no page";
    const std::vector<std::string> unreachable = unreachable_links(site);
    if (unreachable.empty()) return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << unreachable.size() << " links of the site " << site << " reach no file of it:";
    for (const std::string& link : unreachable) failure << "\n  " << link;
    return failure;
}

std::map<std::string, std::string> tree_of(const fs::path& top) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(top)) {
        const std::string name = fs::relative(item.path(), top).string();
        struct stat status {};
        // lstat describes a symbolic link itself, so a dangling one is still recorded. An entry
        // that cannot be examined gets the error as its description, and the walk goes on.
        if (::lstat(item.path().c_str(), &status) != 0) {
            tree[name] = std::string("cannot be read: ") + std::strerror(errno);
            continue;
        }
        char mode[8];
        // The mask keeps the set-user-ID, set-group-ID and sticky bits too. A file holding "hi"
        // with mode 0644 is recorded as "mode 0644: hi".
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        std::string what = std::string("mode ") + mode + ": ";
        if (S_ISLNK(status.st_mode))
            what += "-> " + fs::read_symlink(item.path()).string();
        else if (S_ISDIR(status.st_mode))
            what += "folder";
        else
            what += read_file(item.path());
        tree[name] = what;
    }
    return tree;
}

std::vector<std::string> tree_differences(const std::map<std::string, std::string>& made,
                                          const std::map<std::string, std::string>& expected) {
    // Descriptions include mode and kind, so a changed permission alone makes a name differ.
    // Missing and differing names come first, extra ones after them.
    std::vector<std::string> differences;
    for (const auto& [name, content] : expected) {
        const auto found = made.find(name);
        if (found == made.end())
            differences.push_back("missing: " + name);
        else if (found->second != content)
            differences.push_back("differs: " + name);
    }
    for (const auto& [name, content] : made)
        if (!expected.contains(name)) differences.push_back("extra: " + name);
    return differences;
}

}  // namespace mosaiko::test
