#include "utility/cfgutil/cfgutil.h"

#include <yaml-cpp/yaml.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace cfgutil {
namespace {

// One reading of the file: its tree (null when it did not parse, with the reason) and the size
// and modification time it was read at. Replaced, never changed.
struct Snapshot {
    std::string path;
    struct timespec mtime {};
    off_t size = -1;
    std::shared_ptr<const nlohmann::json> root;  // the file as a tree of objects, arrays and scalar texts
    std::string error;
};

struct State {
    std::mutex mu;
    std::string path = kDefaultPath;
    std::shared_ptr<const Snapshot> snap;  // the latest reading; none before the first or after a failed stat
    std::atomic<uint64_t> generation{1};   // counts the readings (and the path changes)
};

State& S() {
    static State s;
    return s;
}

// Each thread keeps the reading it last used, so that a read of an unchanged file costs one stat
// and no lock shared with the other threads.
struct ThreadCopy {
    uint64_t generation = 0;
    std::shared_ptr<const Snapshot> snap;
};
thread_local ThreadCopy tCopy;
// Open RequestScopes of this thread, and whether its copy was checked against the file in them.
thread_local int tScopes = 0;
thread_local bool tChecked = false;

bool SameFile(const Snapshot& snap, const struct stat& st) {
    return snap.size == st.st_size && snap.mtime.tv_sec == st.st_mtim.tv_sec &&
           snap.mtime.tv_nsec == st.st_mtim.tv_nsec;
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

const nlohmann::json& Tree(const Snapshot& snap) {
    if (!snap.root) throw ConfigError(snap.error);
    return *snap.root;
}

// The file's tree as it is now: parsed again when its size or modification time changed. The
// reference holds until this thread's next call.
const nlohmann::json& Root() {
    State& s = S();
    struct stat st {};
    if (tCopy.snap && tCopy.generation == s.generation.load(std::memory_order_acquire)) {
        if (tScopes > 0 && tChecked) return Tree(*tCopy.snap);
        if (::stat(tCopy.snap->path.c_str(), &st) == 0 && SameFile(*tCopy.snap, st)) {
            tChecked = tScopes > 0;
            return Tree(*tCopy.snap);
        }
    }

    std::lock_guard lk(s.mu);
    if (::stat(s.path.c_str(), &st) != 0) {
        if (s.snap) s.generation.fetch_add(1, std::memory_order_release);
        s.snap.reset();
        tCopy = {};
        throw ConfigError(s.path + " is not exist");
    }
    if (!s.snap || !SameFile(*s.snap, st)) {
        auto snap = std::make_shared<Snapshot>();
        snap->path = s.path;
        snap->mtime = st.st_mtim;
        snap->size = st.st_size;
        try {
            snap->root = std::make_shared<const nlohmann::json>(FromYaml(YAML::LoadFile(s.path)));
        } catch (const std::exception& e) {
            snap->error = e.what();
        }
        s.snap = std::move(snap);
        s.generation.fetch_add(1, std::memory_order_release);
    }
    tCopy.generation = s.generation.load(std::memory_order_relaxed);
    tCopy.snap = s.snap;
    tChecked = tScopes > 0;
    return Tree(*tCopy.snap);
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
    s.snap.reset();
    s.generation.fetch_add(1, std::memory_order_release);
}

const std::string& Path() { return S().path; }

bool Exists() {
    struct stat st{};
    return ::stat(Path().c_str(), &st) == 0;
}

void Check() { Root(); }

RequestScope::RequestScope() {
    if (tScopes++ == 0) tChecked = false;
}

RequestScope::~RequestScope() {
    if (--tScopes == 0) tChecked = false;
}

std::string Get(std::string_view key) {
    const nlohmann::json* n = Lookup(Root(), key);
    if (!n || !n->is_string()) return {};
    return n->get<std::string>();
}

bool Has(std::string_view key) {
    const nlohmann::json* n = Lookup(Root(), key);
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
    const nlohmann::json* n = Lookup(Root(), key);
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
    const nlohmann::json* n = Lookup(Root(), key);
    // A file is read as it is: bytes that are not UTF-8 come out replaced, never as a failure.
    return n ? Typed(*n).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
}

}  // namespace cfgutil
