#include "utility/secret/secret_json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>

#include "utility/secret/secret.h"

namespace secret {
namespace {

using Json = nlohmann::ordered_json;

template <class F>
void Walk(Json& j, F&& f) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.value().is_string() && IsSecretMember(it.key())) f(it.key(), it.value());
            else Walk(it.value(), f);
        }
    } else if (j.is_array()) {
        for (auto& e : j) Walk(e, f);
    }
}

template <class F>
std::string Transform(std::string_view text, F&& f) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_structured()) return std::string(text);
    Walk(j, f);
    return j.dump();
}

}  // namespace

bool IsSecretMember(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kNames{
        "app_secret", "access_key_secret", "secret_key", "client_secret", "api_key", "auth_token", "pwd", "password"};
    for (auto n : kNames)
        if (n == name) return true;
    return false;
}

std::string EncryptMembers(std::string_view json) {
    return Transform(json, [](const std::string&, Json& v) {
        const auto& s = v.get_ref<const std::string&>();
        if (!s.empty() && !IsEncrypted(s)) v = Encrypt(s);
    });
}

std::string DecryptMembers(std::string_view json) {
    return Transform(json, [](const std::string&, Json& v) {
        const auto& s = v.get_ref<const std::string&>();
        if (IsEncrypted(s)) v = Decrypt(s).value_or("");
    });
}

std::string MaskMembers(std::string_view json) {
    return Transform(json, [](const std::string&, Json& v) {
        if (!v.get_ref<const std::string&>().empty()) v = std::string(kMask);
    });
}

std::string KeepMaskedMembers(std::string_view sent, std::string_view stored) {
    Json s = Json::parse(sent.begin(), sent.end(), nullptr, false);
    if (s.is_discarded() || !s.is_structured()) return std::string(sent);
    Json old = Json::parse(stored.begin(), stored.end(), nullptr, false);
    // Walks both trees side by side; a masked member without a stored twin becomes "".
    std::function<void(Json&, const Json*)> merge = [&](Json& cur, const Json* prev) {
        if (cur.is_object()) {
            for (auto it = cur.begin(); it != cur.end(); ++it) {
                const Json* twin = nullptr;
                if (prev && prev->is_object()) {
                    auto p = prev->find(it.key());
                    if (p != prev->end()) twin = &*p;
                }
                if (it.value().is_string() && IsSecretMember(it.key()) && it.value().get_ref<const std::string&>() == kMask)
                    it.value() = twin && twin->is_string() ? *twin : Json("");
                else
                    merge(it.value(), twin);
            }
        } else if (cur.is_array()) {
            for (size_t i = 0; i < cur.size(); ++i)
                merge(cur[i], prev && prev->is_array() && i < prev->size() ? &(*prev)[i] : nullptr);
        }
    };
    merge(s, old.is_discarded() ? nullptr : &old);
    return s.dump();
}

}  // namespace secret
