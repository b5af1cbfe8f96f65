/*
 * Applies a Schema to settings kept as JSON text: the text is parsed, its secret members are
 * changed in place and the tree is written out again. Sealing, opening and masking share Walk and
 * differ in the callbacks they pass; KeepMaskedMembers has its own walk because it follows two
 * trees. A text that was masked for display has to pass through KeepMaskedMembers before
 * SealMembers, or the mask itself would be encrypted as the secret.
 */
#include "utility/secret/secret_json.h"

#include <nlohmann/json.hpp>

#include "utility/secret/secret.h"

namespace secret {
namespace {

using Json = nlohmann::ordered_json;

// The top level has an empty path, so its members get no leading dot.
std::string Join(const std::string& path, const std::string& name) { return path.empty() ? name : path + "." + name; }

// Calls f(member, value, path) for every secret member of j as `schema` declares it (lists of
// records element by element); undeclared(path, key) for every member the schema does not
// declare.
template <class F, class U>
void Walk(const Schema& schema, Json& j, const std::string& path, F& f, U& undeclared) {
    if (j.is_array()) {
        // Elements keep the path of their list, without an index: the member token of any element
        // in servers is "servers.token". A sealed value therefore still opens after its list is
        // reordered.
        for (auto& e : j) Walk(schema, e, path, f, undeclared);
        return;
    }
    if (!j.is_object()) return;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const Schema::Member* m = schema.Find(it.key());
        std::string at = Join(path, it.key());
        if (!m) {
            undeclared(at);
        } else if (m->secret) {
            // Secret is tested before nested, so a secret member reaches f whole and is not
            // descended into.
            f(*m, it.value(), at);
        } else if (m->nested) {
            Walk(*m->nested, it.value(), at, f, undeclared);
        }
    }
}

// With exceptions switched off, malformed text yields a discarded value, which callers must test
// for.
Json Parse(std::string_view text) { return Json::parse(text.begin(), text.end(), nullptr, false); }

// The associated data of a secret: where it belongs.
std::string Context(std::string_view setting, const std::string& path) { return std::string(setting) + "/" + path; }

}  // namespace

const Schema::Member* Schema::Find(std::string_view name) const {
    // Names must match exactly. The pointer refers into members and is valid only as long as the
    // schema is.
    for (const auto& m : members)
        if (m.name == name) return &m;
    return nullptr;
}

bool Schema::HasSecrets() const {
    for (const auto& m : members)
        if (m.secret || (m.nested && m.nested->HasSecrets())) return true;
    return false;
}

std::string SealMembers(const Schema& schema, std::string_view setting, std::string_view json) {
    Json j = Parse(json);
    if (j.is_discarded() || !j.is_structured() || schema.members.empty()) return std::string(json);
    auto seal = [&](const Schema::Member&, Json& v, const std::string& at) {
        // Null passes as it is, unlike numbers, objects and other values that are not text.
        if (v.is_null()) return;
        if (!v.is_string()) throw Refused(std::string(setting) + ": the secret " + at + " must be a text");
        const auto& s = v.get_ref<const std::string&>();
        // Without this refusal the text would be encrypted a second time and later open to cipher
        // text.
        if (IsEncrypted(s))
            throw Refused(std::string(setting) + ": the secret " + at + " is sent encrypted; send it in clear");
        // An empty secret stays empty, so a setting whose secrets are all blank can be stored
        // without a key.
        if (!s.empty()) v = Encrypt(s, Context(setting, at));
    };
    auto undeclared = [&](const std::string& at) {
        throw Refused(std::string(setting) + ": " + at + " is not a member of this setting");
    };
    Walk(schema, j, "", seal, undeclared);
    return j.dump();
}

Opened OpenMembers(const Schema& schema, std::string_view setting, std::string_view json) {
    Opened out;
    // With no secret to open, the text is returned as stored, without parsing or rewriting it.
    if (!schema.HasSecrets()) {
        out.text = json;
        return out;
    }
    Json j = Parse(json);
    if (j.is_discarded() || !j.is_structured()) {
        out.text = json;
        return out;
    }
    auto open = [&](const Schema::Member&, Json& v, const std::string& at) {
        // A secret stored in clear is passed through as it is.
        if (!v.is_string() || !IsEncrypted(v.get_ref<const std::string&>())) return;
        auto plain = Decrypt(v.get_ref<const std::string&>(), Context(setting, at));
        // Only the first failure is reported, but the walk goes on and opens the remaining
        // secrets.
        if (!plain && out.error.empty())
            out.error = std::string("the secret ") + at + " of the setting " + std::string(setting) +
                        (HasKey() ? " does not open with security.settingsKey (wrong key, or moved or changed)"
                                  : " cannot be opened: security.settingsKey is not set");
        // A failed secret becomes empty, so its cipher text does not reach the reader as if it
        // were the value.
        v = plain.value_or("");
    };
    auto ignore = [](const std::string&) {};
    Walk(schema, j, "", open, ignore);
    out.text = j.dump();
    return out;
}

std::string MaskMembers(const Schema& schema, std::string_view json) {
    Json j = Parse(json);
    if (j.is_discarded() || !j.is_structured()) return std::string(json);
    auto mask = [](const Schema::Member&, Json& v, const std::string&) {
        // Empty secrets stay empty, which lets the display tell an unset secret from a set one.
        if (v.is_string() && !v.get_ref<const std::string&>().empty()) v = std::string(kMask);
    };
    auto ignore = [](const std::string&) {};
    Walk(schema, j, "", mask, ignore);
    return j.dump();
}

std::string KeepMaskedMembers(const Schema& schema, std::string_view sent, std::string_view stored) {
    Json s = Parse(sent);
    if (s.is_discarded() || !s.is_structured()) return std::string(sent);
    Json old = Parse(stored);
    // Walks both trees side by side; a masked member without a stored twin becomes "".
    auto merge = [](auto& self, const Schema& sch, Json& cur, const Json* prev) -> void {
        if (cur.is_array()) {
            // List elements are paired by position: with three sent and two stored, the third has
            // no twin and its masked secrets become empty.
            for (size_t i = 0; i < cur.size(); ++i)
                self(self, sch, cur[i], prev && prev->is_array() && i < prev->size() ? &(*prev)[i] : nullptr);
            return;
        }
        if (!cur.is_object()) return;
        for (auto it = cur.begin(); it != cur.end(); ++it) {
            const Schema::Member* m = sch.Find(it.key());
            // Undeclared members are left in place here; SealMembers is what refuses them.
            if (!m) continue;
            const Json* twin = nullptr;
            if (prev && prev->is_object()) {
                auto p = prev->find(it.key());
                if (p != prev->end()) twin = &*p;
            }
            if (m->secret) {
                // Only the exact mask is replaced. Any other text is a new value, and an empty one
                // clears the secret. The stored text should already be opened, since SealMembers
                // refuses a value that is still encrypted.
                if (it.value().is_string() && it.value().get_ref<const std::string&>() == kMask)
                    it.value() = twin && twin->is_string() ? *twin : Json("");
            } else if (m->nested) {
                self(self, *m->nested, it.value(), twin);
            }
        }
    };
    // If the stored text does not parse there are no twins, and masked secrets become empty.
    merge(merge, schema, s, old.is_discarded() ? nullptr : &old);
    return s.dump();
}

}  // namespace secret
