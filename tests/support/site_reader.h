#pragma once

// Reading a made site back as a visitor's browser would: its pages' links, decoded, and whether
// each reaches a file of the site.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mosaiko::test {

// Every href and src value of a page, and every URL of its srcset values, as written
// (percent-encoded, HTML-escaped).
std::vector<std::string> links_of(const std::string& page);

// The file names of an album page's picture tiles (each tile's copy in img/), in the page's order,
// as written.
std::vector<std::string> pictures_on(const std::string& page);

// A link as a browser asks a file system for it: "&amp;" and the other references of names
// back to characters, then "%20" and the like back to bytes, a leading "./" dropped.
std::string link_to_path(const std::string& link);

// Every link of every page (index.html, page-2.html, ...) under `site` that does not reach a file inside `site`:
// "PAGE: LINK" for each. Links with a fragment only or a scheme are reported too, since a site's
// pages link only its own files.
std::vector<std::string> unreachable_links(const std::filesystem::path& site);

// What a visitor gets from a made site: every link of every page under `site` reaches a file of
// it. Fails naming each link that does not, and when `site` holds no page at all (a check of
// nothing passes nothing). Use as EXPECT_TRUE(every_link_reaches_a_file(site)).
testing::AssertionResult every_link_reaches_a_file(const std::filesystem::path& site);

// Every file and folder under `top` with its permission bits and its contents ("folder" for
// folders, "-> TARGET" for links), to show that a run changed no byte and no mode, or that two
// runs made the same.
std::map<std::string, std::string> tree_of(const std::filesystem::path& top);

// How the tree `made` differs from `expected`, a line per name: "missing: x", "extra: y",
// "differs: z". Empty when they are the same.
std::vector<std::string> tree_differences(const std::map<std::string, std::string>& made,
                                          const std::map<std::string, std::string>& expected);

}  // namespace mosaiko::test
