/*
 * Reports what goes wrong while a request is bound, either by throwing BindError or by adding to a
 * list when the sink was given one. Paths are rebuilt from a chain of PathFrames that links each
 * record to its parent. ListFits and NotConvertible only word the failure, then pass it to Fail or
 * WrongType, which choose between throwing and collecting.
 */
#include "utility/record/bind.h"

namespace rec {

bool Presence::Has(std::string_view field) const {
    for (auto f : fields_) {
        if (SameKey(f, field)) return true;
    }
    return false;
}

namespace detail {

static void AppendPath(std::string& out, const PathFrame* at) {
    // The recursion reaches the root before anything is written, so outer names come first:
    // "shopping_list" at index 1 gives "shopping_list[1]".
    if (!at) return;
    AppendPath(out, at->parent);
    if (!out.empty() && !at->name.empty()) out += '.';
    out += at->name;
    if (at->index >= 0) {
        out += '[';
        out += std::to_string(at->index);
        out += ']';
    }
}

std::string PathText(const PathFrame* at, std::string_view field) {
    std::string out;
    AppendPath(out, at);
    if (!field.empty()) {
        if (!out.empty()) out += '.';
        out += field;
    }
    return out;
}

void BindSink::Fail(const PathFrame* at, std::string_view field, std::string_view rule, std::string message) {
    // When collecting, control returns to the caller, which must itself stop using the refused
    // value.
    if (!collect_) throw BindError(message);
    collect_->push_back({PathText(at, field), std::string(rule), std::move(message)});
}

bool BindSink::ListFits(const PathFrame* at, std::string_view field, const Json& v) {
    // Values that are not lists pass, since their type is judged elsewhere.
    if (!v.is_array() || v.size() <= options_.maxListElements) return true;
    Fail(at, field, {},
         PathText(at, field) + ": a list of more than " + std::to_string(options_.maxListElements) +
             " elements");
    return false;
}

void BindSink::NotConvertible(const PathFrame* at, std::string_view field, std::string_view what,
                              const Json& v) {
    DecodeResult r;
    r.expected = std::string(what);
    r.value = ShortText(v);
    r.error = "cannot decode " + r.expected + " from " + r.value;
    WrongType(at, field, r);
}

void BindSink::WrongType(const PathFrame* at, std::string_view field, const DecodeResult& r) {
    std::string message = PathText(at, field) + ": " + r.error;
    if (!collect_) {
        // The path down to the value: the field's, and a nested record's members in the error.
        std::string path = message.substr(0, message.rfind(": cannot decode "));
        throw BindError(message, std::move(path), r.expected, r.value);
    }
    // Names from inside the member stay in the message only.
    collect_->push_back({PathText(at, field), {}, std::move(message)});
}

}  // namespace detail
}  // namespace rec
