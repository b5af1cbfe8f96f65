/*
 * Parses HTML into a gumbo tree, offers its prose text to callers and writes the body back as
 * HTML. A Document owns both its source text and the tree; EachText and RenderBody only read them,
 * and both use CodeParent to decide which text is prose, so they offer the same body text.
 * Traversal and rendering use explicit stacks instead of recursion. UnescapeText works apart from
 * Document, borrowing the parser to decode character references.
 */
#include "utility/html/html.h"

#include <gumbo.h>

#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

namespace html {
namespace {

// The node must be an element or template, since this reads the element member of gumbo's union
// without a check.
const GumboNode* Child(const GumboNode* n, unsigned i) {
    return static_cast<const GumboNode*>(n->v.element.children.data[i]);
}

// Text and comment nodes keep other data in the same union, so the type is tested before a child
// list is read; they count as having no children.
unsigned ChildCount(const GumboNode* n) {
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE && n->type != GUMBO_NODE_DOCUMENT)
        return 0;
    return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children.length : n->v.element.children.length;
}

// The document node keeps its children in a different union member from elements. The index must
// be below ChildCount.
const GumboNode* DocChild(const GumboNode* n, unsigned i) {
    return n->type == GUMBO_NODE_DOCUMENT ? static_cast<const GumboNode*>(n->v.document.children.data[i])
                                          : Child(n, i);
}

bool IsElement(const GumboNode* n) {
    return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}

// Whitespace-only and CDATA nodes count as text too; otherwise rendering would lose the spacing
// between elements.
bool IsText(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

// The element's local name as the serializer writes it.
std::string TagName(const GumboNode* n) {
    const GumboElement& e = n->v.element;
    // Known HTML tags have a canonical name. Unknown and foreign ones need the source text,
    // because gumbo's tag value alone loses their spelling.
    if (e.tag != GUMBO_TAG_UNKNOWN && e.tag_namespace == GUMBO_NAMESPACE_HTML)
        return gumbo_normalized_tagname(e.tag);
    GumboStringPiece piece = e.original_tag;
    if (piece.data && piece.length > 0) {
        // Narrows the local copy of the piece from the whole tag to its name: "<my-tag id=1>"
        // becomes "my-tag".
        gumbo_tag_from_original_text(&piece);
        // Some SVG names are mixed case, such as foreignObject, and lower-casing would alter them;
        // gumbo's table gives the proper form.
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG)
            if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
        std::string name(piece.data, piece.length);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
    }
    // An element the parser inserted by itself has no source text, so its name can come just from
    // the tag value.
    return e.tag != GUMBO_TAG_UNKNOWN ? gumbo_normalized_tagname(e.tag) : "";
}

// Children written as they stand by the serializer.
bool RawTextParent(const GumboNode* p) {
    // Limited to the HTML namespace: a style element inside svg holds ordinary escaped text. A
    // null parent answers false.
    if (!IsElement(p) || p->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    switch (p->v.element.tag) {
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_PLAINTEXT:
            return true;
        default:
            return false;
    }
}

// Text that is code: raw text, and the scripts and style sheets of foreign content.
bool CodeParent(const GumboNode* p) {
    // Wider than RawTextParent. Text in an svg style is code and is not offered for replacement,
    // yet RenderBody still escapes it.
    if (RawTextParent(p)) return true;
    if (!IsElement(p)) return false;
    const std::string name = TagName(p);
    return name == "script" || name == "style";
}

// Elements that can have no content; RenderBody writes no end tag for them.
bool IsVoid(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_AREA:
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_BASEFONT:
        case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_COL:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_FRAME:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_KEYGEN:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
        case GUMBO_TAG_PARAM:
        case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK:
        case GUMBO_TAG_WBR:
            return true;
        default:
            return false;
    }
}

// The serializer's escaping: "&", the no-break space, "<" and ">" in text; in attribute values
// also the double quote.
void Escape(std::string& out, std::string_view s, bool attribute) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            // Attribute values are written between double quotes, so a bare quote would end the
            // value early.
            out += "&quot;";
        } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
            // The no-break space is two bytes in UTF-8, C2 A0; the extra increment skips the
            // second one.
            out += "&nbsp;";
            ++i;
        } else {
            out += c;
        }
    }
}

// Gumbo stores the prefix of a foreign attribute as a namespace, so it is put back here: "href" in
// the xlink namespace becomes "xlink:href". A plain "xmlns" must not turn into "xmlns:xmlns".
std::string AttributeName(const GumboAttribute* a) {
    switch (a->attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK:
            return std::string("xlink:") + a->name;
        case GUMBO_ATTR_NAMESPACE_XML:
            return std::string("xml:") + a->name;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
            return std::string(a->name) == "xmlns" ? "xmlns" : std::string("xmlns:") + a->name;
        default:
            return a->name;
    }
}

// Visits every node depth-first, a node before its children, without recursion (documents may
// nest deeply).
template <class F>
void Walk(const GumboNode* root, F&& f) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        // A false answer skips the children of this node alone; nodes already on the stack are
        // still visited.
        if (!f(n)) continue;
        // Pushed last to first, so the first child is popped next and document order is kept.
        for (unsigned i = ChildCount(n); i > 0; --i) stack.push_back(DocChild(n, i - 1));
    }
}

}  // namespace

// Holds the source together with the tree, because the tree's original_tag pieces, which TagName
// reads, point into the text. The text must therefore stay unchanged for as long as the tree
// lives.
struct Document::Impl {
    std::string text;
    GumboOutput* out = nullptr;
    ~Impl() {
        if (out) gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
};

Document::Document(std::string_view text) : impl_(std::make_unique<Impl>()) {
    impl_->text.assign(text);
    // Parses the stored copy, not the caller's view, which may end sooner. If the check below
    // throws, impl_ still frees whatever was produced.
    impl_->out = gumbo_parse_with_options(&kGumboDefaultOptions, impl_->text.data(), impl_->text.size());
    if (!impl_->out || !impl_->out->document) throw std::runtime_error("the HTML parser gave up");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Document::~Document() = default;

void Document::EachText(const std::function<void(const std::string&)>& fn) const {
    Walk(impl_->out->document, [&](const GumboNode* n) {
        if (IsText(n) && !CodeParent(n->parent)) fn(n->v.text.text);
        return true;
    });
}

// Finds the body first, then writes its descendants with a stack of open elements. The tree is not
// changed, so it can be called repeatedly with different replacements.
std::string Document::RenderBody(
    const std::function<std::optional<std::string>(const std::string&)>& replace) const {
    const GumboNode* body = nullptr;
    Walk(impl_->out->document, [&](const GumboNode* n) {
        // Once the body is found, the nodes left on the stack are popped without descending into
        // them.
        if (body) return false;
        if (IsElement(n) && n->v.element.tag == GUMBO_TAG_BODY &&
            n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
            body = n;
            return false;
        }
        return true;
    });
    if (!body) throw std::runtime_error("the document has no body");

    std::string out;
    // Each frame is an element whose children are being written; index: the next child.
    struct Frame {
        const GumboNode* node;
        unsigned next;
        std::string name;
    };
    // The bottom frame is the body itself; its name stays empty because its own tags are not
    // written.
    std::vector<Frame> stack{{body, 0, ""}};
    while (!stack.empty()) {
        // This reference points into the stack, so it must not be used after the push_back below,
        // which may move the frames.
        Frame& top = stack.back();
        // All children are written: the end tag follows, except for the body's frame.
        if (top.next >= ChildCount(top.node)) {
            if (stack.size() > 1) out += "</" + top.name + ">";
            stack.pop_back();
            continue;
        }
        // The index advances before any descent, so the loop resumes at the next sibling when the
        // child's frame is popped.
        const GumboNode* n = Child(top.node, top.next++);
        if (IsText(n)) {
            const std::string data = n->v.text.text;
            // Escaping here would change the content: a parser does not decode "&lt;" inside a
            // script.
            if (RawTextParent(n->parent)) {
                out += data;
            } else if (auto repl = CodeParent(n->parent) ? std::nullopt : replace(data)) {
                // The replacement is plain text, so any markup in it shows up as text: "<b>" is
                // written as "&lt;b&gt;".
                Escape(out, *repl, false);
            } else {
                Escape(out, data, false);
            }
        } else if (n->type == GUMBO_NODE_COMMENT) {
            out += "<!--";
            out += n->v.text.text;
            out += "-->";
        } else if (IsElement(n)) {
            const GumboElement& e = n->v.element;
            std::string name = TagName(n);
            out += "<" + name;
            for (unsigned i = 0; i < e.attributes.length; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
                out += " " + AttributeName(a) + "=\"";
                Escape(out, a->value, true);
                out += "\"";
            }
            out += ">";
            // No frame is pushed for a void element, hence no end tag.
            if (e.tag_namespace == GUMBO_NAMESPACE_HTML && IsVoid(e.tag)) continue;
            // A leading line feed of these elements is dropped by the parser: keep it.
            if (e.tag_namespace == GUMBO_NAMESPACE_HTML &&
                (e.tag == GUMBO_TAG_PRE || e.tag == GUMBO_TAG_TEXTAREA || e.tag == GUMBO_TAG_LISTING) &&
                e.children.length > 0 && IsText(Child(n, 0)) && Child(n, 0)->v.text.text[0] == '\n')
                out += "\n";
            // The name travels with the frame so that the end tag matches the start tag.
            stack.push_back({n, 0, std::move(name)});
        }
    }
    return out;
}

std::string UnescapeText(std::string_view text) {
    // Without an ampersand there is no reference to decode, which spares a parse.
    if (text.find('&') == std::string_view::npos) return std::string(text);
    // A textarea's content is text with character references: the parser decodes them and
    // recognises no tag but the textarea's end, which the escaped "<" keeps out. The leading
    // "x" keeps the line feed that a textarea would drop.
    std::string doc = "<textarea>x";
    for (char c : text) {
        if (c == '<') {
            doc += "&lt;";
        } else {
            doc += c;
        }
    }
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, doc.data(), doc.size());
    if (!parsed) throw std::runtime_error("the HTML parser gave up");
    std::string out;
    bool inArea = false;
    Walk(parsed->document, [&](const GumboNode* n) {
        // Walk visits a node before its children, so the flag is set before the textarea's text
        // arrives.
        if (IsElement(n) && n->v.element.tag == GUMBO_TAG_TEXTAREA) inArea = true;
        if (inArea && IsText(n) && n->parent && IsElement(n->parent) &&
            n->parent->v.element.tag == GUMBO_TAG_TEXTAREA)
            out += n->v.text.text;
        return true;
    });
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    // Removes the guard character again: "&lt;b&gt;" was parsed as "x<b>" and comes back as "<b>".
    if (!out.empty() && out[0] == 'x') out.erase(0, 1);
    return out;
}

}  // namespace html
