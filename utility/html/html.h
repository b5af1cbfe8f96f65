// HTML5 documents: parsing by the HTML5 tree-building rules (gumbo) and our own serializer of
// the body's contents. The library stays inside html.cpp.
//
//   html::Document doc("<p>Tom &amp; Jerry</p>");
//   doc.EachText([](const std::string& t) { ... });           // "Tom & Jerry"
//   std::string out = doc.RenderBody([](const std::string& t) -> std::optional<std::string> {
//       return "Tom et Jerry";                                  // "<p>Tom et Jerry</p>"
//   });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace html {

class Document {
public:
    // Parses the text as a whole document (a fragment lands in html, head and body as the
    // tree-building rules say). Throws std::runtime_error when the parser gives up.
    explicit Document(std::string_view text);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Calls fn with the data of every text node, depth-first, a node before its children.
    // Text whose parent is a raw-text element (script, style, xmp, iframe, noembed, noframes,
    // plaintext) is code, not prose, and is left out.
    void EachText(const std::function<void(const std::string&)>& fn) const;

    // Renders the children of the body element in order. `replace` is asked for the data of
    // every text node EachText would visit and answers its new data (plain text, escaped by
    // the serializer) or none to keep it. Throws std::runtime_error when there is no body.
    std::string RenderBody(
        const std::function<std::optional<std::string>(const std::string&)>& replace) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decodes the character references of a text as the parser does for text outside attributes
// ("&amp;lt;" is "&lt;", "&lt;b&gt;" is "<b>"); markup in the text stays text.
std::string UnescapeText(std::string_view text);

}  // namespace html
