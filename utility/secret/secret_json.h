// Secret members of settings kept as JSON texts. What is secret comes from the record a
// setting decodes into: its fields declared with rec::Field{...}.Secret(). A Schema is that
// record's shape (member names exactly as declared, which are secret, nested records); build
// one with SchemaOf<T>() (utility/secret/schema.h).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace secret {

struct Schema {
    struct Member {
        std::string name;
        bool secret = false;
        std::shared_ptr<const Schema> nested;  // a record, or the element of a list of records
    };
    std::vector<Member> members;

    const Member* Find(std::string_view name) const;
    bool HasSecrets() const;
};

// A settings text that may not be stored: a member the record does not declare, a secret that
// is not a text, a secret sent already encrypted. The message names the member.
class Refused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The text to store for the setting `setting`: every non-empty secret member encrypted, bound
// to the setting and the member's path ("azure.api_key"). A text that is not a JSON object or
// array is returned unchanged. Throws Refused (see above), SecretError when a secret must be
// encrypted and no key is configured.
std::string SealMembers(const Schema& schema, std::string_view setting, std::string_view json);

struct Opened {
    std::string text;   // the stored text with its secret members in clear
    std::string error;  // the first secret that did not open (it reads as ""), empty when none
};
// The stored text with every encrypted secret member opened.
Opened OpenMembers(const Schema& schema, std::string_view setting, std::string_view json);

// The text for display: every non-empty secret member reads as "******".
std::string MaskMembers(const Schema& schema, std::string_view json);
// A text sent back after display: secret members that still read "******" take their value
// from `stored` (the setting as read), so a masked secret is never written over the real one.
std::string KeepMaskedMembers(const Schema& schema, std::string_view sent, std::string_view stored);

}  // namespace secret
