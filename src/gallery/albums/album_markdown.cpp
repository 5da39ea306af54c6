#include "gallery/albums/album_markdown.h"

#include <cmark.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mosaiko {

namespace {

// cmark's safe rendering is its default since 0.29; asked for by name all the same, so that no
// build of it renders raw HTML. Invalid UTF-8 is replaced rather than passed into the page.
constexpr int options = CMARK_OPT_SAFE | CMARK_OPT_VALIDATE_UTF8;

struct NodeFree {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using Document = std::unique_ptr<cmark_node, NodeFree>;

// The nodes of `root` in document order (parents before their children), collected before any
// is changed: cmark's iterator may not walk a tree that changes under it.
std::vector<cmark_node*> nodes_of(cmark_node* root) {
    std::vector<cmark_node*> nodes;
    cmark_iter* iter = cmark_iter_new(root);
    while (cmark_iter_next(iter) != CMARK_EVENT_DONE)
        if (cmark_iter_get_event_type(iter) == CMARK_EVENT_ENTER) nodes.push_back(cmark_iter_get_node(iter));
    cmark_iter_free(iter);
    return nodes;
}

// Replaces raw HTML `node` with a node of `type` that holds the same characters as text.
void show_as_text(cmark_node* node, cmark_node_type type) {
    cmark_node* text = cmark_node_new(type);
    const char* literal = cmark_node_get_literal(node);
    cmark_node_set_literal(text, literal ? literal : "");
    cmark_node_replace(node, text);
    cmark_node_free(node);
}

void make_safe(cmark_node* root) {
    for (cmark_node* node : nodes_of(root)) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HTML_BLOCK: show_as_text(node, CMARK_NODE_CODE_BLOCK); break;
        case CMARK_NODE_HTML_INLINE: show_as_text(node, CMARK_NODE_TEXT); break;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE: {
            const char* url = cmark_node_get_url(node);
            if (url && !is_allowed_text_link(url)) cmark_node_set_url(node, "");
            break;
        }
        case CMARK_NODE_HEADING: {
            const int level = cmark_node_get_heading_level(node);
            cmark_node_set_heading_level(node, level < 6 ? level + 1 : 6);
            break;
        }
        default: break;
        }
    }
}

// The words of the text's first paragraph of its own (not one in a list or a quote), every run
// of white space one space.
std::string first_paragraph_words(cmark_node* root) {
    std::string words;
    for (cmark_node* node = cmark_node_first_child(root); node; node = cmark_node_next(node)) {
        if (cmark_node_get_type(node) != CMARK_NODE_PARAGRAPH) continue;
        for (cmark_node* inner : nodes_of(node)) {
            const cmark_node_type type = cmark_node_get_type(inner);
            if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) words += cmark_node_get_literal(inner);
            if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) words += ' ';
        }
        break;
    }
    std::string summary;
    for (const char c : words) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!space)
            summary += c;
        else if (!summary.empty() && summary.back() != ' ')
            summary += ' ';
    }
    if (!summary.empty() && summary.back() == ' ') summary.pop_back();
    return summary;
}

}  // namespace

bool is_allowed_text_link(std::string_view url) {
    std::string read;
    for (const char c : url)
        if (c != '\t' && c != '\n' && c != '\r') read += c;
    std::size_t start = 0;
    while (start < read.size() && static_cast<unsigned char>(read[start]) <= 0x20) ++start;
    const std::string_view address = std::string_view(read).substr(start);
    // A scheme is a letter, then letters, digits, "+", "-" or ".", up to a ":" before any "/",
    // "?" or "#"; anything else before the first ":" makes a relative address.
    std::string scheme;
    for (const char c : address) {
        if (c == ':') {
            return scheme == "http" || scheme == "https" || scheme == "mailto";
        }
        const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
        const bool scheme_char = letter || std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                                 c == '.';
        if (!scheme_char || (scheme.empty() && !letter)) return true;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return true;
}

AlbumMarkdown render_album_markdown(std::string_view markdown) {
    const Document document(cmark_parse_document(markdown.data(), markdown.size(), options));
    if (!document) return {};
    make_safe(document.get());
    AlbumMarkdown out;
    out.summary = first_paragraph_words(document.get());
    cmark_mem* memory = cmark_get_default_mem_allocator();
    char* html = cmark_render_html(document.get(), options);
    if (html) {
        out.html = html;
        memory->free(html);
    }
    return out;
}

}  // namespace mosaiko
