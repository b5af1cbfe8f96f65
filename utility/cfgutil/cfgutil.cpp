#include "utility/cfgutil/cfgutil.h"

#include <yaml-cpp/yaml.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace cfgutil {
namespace {

struct State {
    std::mutex mu;
    std::string path = kDefaultPath;
    // The file as a tree of objects, arrays and scalar texts; replaced, never changed.
    std::shared_ptr<const nlohmann::json> root;
    struct timespec mtime{};
    off_t size = -1;
    std::string error;
};

State& S() {
    static State s;
    return s;
}

// Scalars stay texts here so that "007" reads back as written. Aliases are copied where they
// are used: an alias inside the node it names (a cycle) or aliases of aliases that multiply
// without end stop at a depth and a node count no configuration comes near.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxNodes = 1'000'000;

nlohmann::json FromYaml(const YAML::Node& n, int depth, size_t& nodes) {
    if (depth > kMaxDepth) throw std::runtime_error("nested too deeply (or an alias names a node that holds it)");
    if (++nodes > kMaxNodes) throw std::runtime_error("too many values (aliases multiply without end)");
    switch (n.Type()) {
        case YAML::NodeType::Scalar:
            return n.Scalar();
        case YAML::NodeType::Sequence: {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& e : n) a.push_back(FromYaml(e, depth + 1, nodes));
            return a;
        }
        case YAML::NodeType::Map: {
            nlohmann::json o = nlohmann::json::object();
            for (const auto& kv : n) o[kv.first.as<std::string>()] = FromYaml(kv.second, depth + 1, nodes);
            return o;
        }
        default:
            return nullptr;
    }
}

nlohmann::json FromYaml(const YAML::Node& root) {
    size_t nodes = 0;
    return FromYaml(root, 0, nodes);
}

std::shared_ptr<const nlohmann::json> Root() {
    State& s = S();
    std::lock_guard lk(s.mu);
    struct stat st{};
    if (::stat(s.path.c_str(), &st) != 0) {
        s.root.reset();
        s.size = -1;
        throw ConfigError(s.path + " is not exist");
    }
    bool same = s.size == st.st_size && s.mtime.tv_sec == st.st_mtim.tv_sec &&
                s.mtime.tv_nsec == st.st_mtim.tv_nsec;
    if (!same) {
        s.mtime = st.st_mtim;
        s.size = st.st_size;
        try {
            s.root = std::make_shared<const nlohmann::json>(FromYaml(YAML::LoadFile(s.path)));
            s.error.clear();
        } catch (const std::exception& e) {
            s.root.reset();
            s.error = e.what();
        }
    }
    if (!s.root) throw ConfigError(s.error);
    return s.root;
}

// Walks a dotted key one level at a time; nullptr when any level is missing.
const nlohmann::json* Lookup(const nlohmann::json& root, std::string_view key) {
    const nlohmann::json* cur = &root;
    size_t start = 0;
    while (true) {
        size_t dot = key.find('.', start);
        std::string part(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (!cur->is_object()) return nullptr;
        auto it = cur->find(part);
        if (it == cur->end()) return nullptr;
        cur = &*it;
        if (dot == std::string_view::npos) return cur;
        start = dot + 1;
    }
}

// Scalar texts become numbers and booleans where they read as such.
nlohmann::json Typed(const nlohmann::json& n) {
    if (n.is_string()) {
        const std::string& s = n.get_ref<const std::string&>();
        if (s == "true" || s == "false") return s == "true";
        if (!s.empty()) {
            try {
                size_t pos = 0;
                long long v = std::stoll(s, &pos);
                if (pos == s.size()) return v;
                double d = std::stod(s, &pos);
                if (pos == s.size()) return d;
            } catch (...) {
            }
        }
        return s;
    }
    if (n.is_array()) {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& e : n) a.push_back(Typed(e));
        return a;
    }
    if (n.is_object()) {
        nlohmann::json o = nlohmann::json::object();
        for (auto it = n.begin(); it != n.end(); ++it) o[it.key()] = Typed(it.value());
        return o;
    }
    return n;
}

}  // namespace

void SetPath(std::string path) {
    State& s = S();
    std::lock_guard lk(s.mu);
    s.path = std::move(path);
    s.root.reset();
    s.size = -1;
}

const std::string& Path() { return S().path; }

bool Exists() {
    struct stat st{};
    return ::stat(Path().c_str(), &st) == 0;
}

void Check() { Root(); }

std::string Get(std::string_view key) {
    auto root = Root();
    const nlohmann::json* n = Lookup(*root, key);
    if (!n || !n->is_string()) return {};
    return n->get<std::string>();
}

bool Has(std::string_view key) {
    auto root = Root();
    const nlohmann::json* n = Lookup(*root, key);
    return n && !n->is_null();
}

int64_t GetInt(std::string_view key, int64_t dflt) {
    std::string v = Get(key);
    if (v.empty()) return dflt;
    try {
        size_t pos = 0;
        long long r = std::stoll(v, &pos);
        return pos == v.size() ? r : dflt;
    } catch (...) {
        return dflt;
    }
}

double GetDouble(std::string_view key, double dflt) {
    std::string v = Get(key);
    if (v.empty()) return dflt;
    try {
        return std::stod(v);
    } catch (...) {
        return dflt;
    }
}

bool GetBool(std::string_view key, bool dflt) {
    std::string v = Get(key);
    if (v.empty()) return dflt;
    return !(v == "false" || v == "0" || v == "off" || v == "no" || v == "False" || v == "FALSE");
}

std::vector<std::string> GetStrings(std::string_view key) {
    auto root = Root();
    const nlohmann::json* n = Lookup(*root, key);
    std::vector<std::string> out;
    if (!n) return out;
    if (n->is_string()) {
        if (!n->get_ref<const std::string&>().empty()) out.push_back(n->get<std::string>());
    } else if (n->is_array()) {
        for (const auto& e : *n)
            if (e.is_string()) out.push_back(e.get<std::string>());
    }
    return out;
}

std::string GetJson(std::string_view key) {
    auto root = Root();
    const nlohmann::json* n = Lookup(*root, key);
    // A file is read as it is: bytes that are not UTF-8 come out replaced, never as a failure.
    return n ? Typed(*n).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
}

}  // namespace cfgutil
