/*
 * Supplies tests with connection settings, unique names, scratch databases and configuration
 * files. SQL run through ScratchDb::Exec is also handed to SettingsChanged, which looks for table
 * names in the text and drops cached copies: those of this process directly, those of servers
 * whose prefixes were added by renewing version keys in Redis. Configuration folders are listed
 * with the writer's pid and removed by an exit handler.
 */
#include "tests/support/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/mysql_conn.h"
#include "tests/support/settings_cache.h"
#include "utility/cfgutil/cfgutil.h"

namespace testsupport {
namespace {

std::string Env(const char* name, const std::string& dflt) {
    // A variable that is set but empty counts as unset.
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : dflt;
}

// Trailing line ends and blanks are cut, so a password file may end in a newline. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

std::string SourceDir() { return TARVO_SOURCE_DIR; }

std::string TarvoBinary() { return TARVO_BINARY; }

DbParams TestDbParams() {
    DbParams p;
    // A value that does not start with a number makes stoi throw.
    p.port = std::stoi(Env("TARVO_TEST_MYSQL_PORT", "13306"));
    p.pass = ReadFile(Env("TARVO_TEST_DB_PASSWORD_FILE", SourceDir() + "/var/secrets/db_password"));
    return p;
}

int TestRedisPort() { return std::stoi(Env("TARVO_TEST_REDIS_PORT", "16379")); }

std::string TestMysqlSocket() { return Env("TARVO_TEST_MYSQL_SOCKET", SourceDir() + "/var/run/mysqld.sock"); }

std::string TestRedisSocket() { return Env("TARVO_TEST_REDIS_SOCKET", SourceDir() + "/var/run/redis.sock"); }

std::string UniqueName(const std::string& prefix) {
    // Seeded once per process and then advanced by each call. A forked child inherits the same
    // state, but its pid keeps its names apart: prefix t_ in process 4321 gives something like
    // t_4321_k3x9ab.
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s = prefix + std::to_string(::getpid()) + "_";
    for (int i = 0; i < 6; ++i) s += digits[rng() % 36];
    return s;
}

MysqlConn MysqlConnect(const DbParams& p, const char* db, unsigned long flags) {
    MysqlConn m(mysql_init(nullptr));
    // Options take effect only when set before the connect.
    mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m.get(), p.host.c_str(), p.user.c_str(), p.pass.c_str(), db, p.port, nullptr, flags))
        throw std::runtime_error(std::string("test database: ") + mysql_error(m.get()));
    return m;
}

// Runs one string that may hold several statements. Success of mysql_real_query covers just the
// first one; errors of later statements come up while stepping through the results.
void MysqlRun(MYSQL* m, const std::string& sql) {
    // Reads the error from the connection at the moment of the throw, as in "Error 1062: Duplicate
    // entry ...".
    auto fail = [m] {
        return std::runtime_error(std::string("Error ") + std::to_string(mysql_errno(m)) + ": " + mysql_error(m));
    };
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw fail();
    do {
        // Each result has to be fetched and freed before the next can be asked for, or the client
        // library reports commands out of sync. Statements without rows give null here.
        if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    } while (mysql_next_result(m) == 0);
    // mysql_next_result ends the loop both with -1 (no more results) and with a positive value (a
    // statement failed); the error number tells them apart.
    if (mysql_errno(m)) throw fail();
}

ScratchDb::ScratchDb() : params_(TestDbParams()), name_(UniqueName("t_")) {
    // Connects without a default database, since the one named here does not exist yet. The
    // temporary connection lasts until the statement has run.
    MysqlRun(MysqlConnect(params_, nullptr).get(),
             "CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
}

ScratchDb::~ScratchDb() {
    // An exception leaving a destructor would end the process, so a failed drop is swallowed and
    // the database stays on the server.
    try {
        MysqlRun(MysqlConnect(params_, nullptr).get(), "DROP DATABASE IF EXISTS `" + name_ + "`");
    } catch (...) {
    }
}

void ScratchDb::Exec(const std::string& sql) const {
    try {
        // The connection closes after the call, so session variables, temporary tables and open
        // transactions do not carry over to the next Exec.
        MysqlRun(MysqlConnect(params_, name_.c_str(), CLIENT_MULTI_STATEMENTS).get(), sql);
    } catch (...) {
        SettingsChanged(sql);  // the statements before the failed one may have changed rows
        throw;
    }
    SettingsChanged(sql);
}

namespace {

// Folders of the configurations this process wrote, with the writer's pid; removed when the
// writer exits (a forked child, as in a death test, leaves its parent's folders alone).
std::vector<std::pair<pid_t, std::string>>& ConfigDirs() {
    // Never destroyed: the exit handler below still reads it after static destructors ran.
    static auto* dirs = new std::vector<std::pair<pid_t, std::string>>;
    // Entries are only added, never taken out, so a folder stays listed until the process ends.
    return *dirs;
}

// Runs as an exit handler, where nothing may throw: remove_all reports through the error code, and
// a folder that is already gone is no error.
void RemoveConfigDirs() {
    std::error_code ec;
    for (const auto& [pid, d] : ConfigDirs())
        if (pid == ::getpid()) std::filesystem::remove_all(d, ec);
}

}  // namespace

std::string WriteTestConfig(const std::string& dbName, const std::string& redisPrefix, const std::string& extraYaml,
                            const std::string& serverYaml) {
    DbParams p = TestDbParams();
    // The file holds the database password: a folder only this user can enter, a file only
    // this user can read, both gone when the process exits.
    std::string dir = (std::filesystem::temp_directory_path() / UniqueName("tarvo_cfg_")).string();
    // mkdir sets the mode as it creates the folder and fails if the name already exists, so a
    // folder made by someone else is never taken over.
    if (::mkdir(dir.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + dir);
    // A static initialiser runs once, so the handler is registered a single time however many
    // configurations are written.
    static const bool registered = [] { return std::atexit(RemoveConfigDirs) == 0; }();
    (void)registered;
    // Listed before the file is made, so the folder is removed even when creating the file fails.
    ConfigDirs().emplace_back(::getpid(), dir);
    std::string path = dir + "/config.yaml";
    // The file is created empty with its final mode first; the stream below then only truncates
    // and fills it, which leaves the mode as it is.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    ::close(fd);
    std::ofstream out(path);
    out << "server:\n"
        << "  address: \"127.0.0.1:0\"\n"
        << "  serverRoot: \"" << dir << "/public\"\n"
        // Totals counted on every call, unless the test sets the lists' short-lived counts.
        << (serverYaml.find("listCountTtl:") == std::string::npos ? "  listCountTtl: 0\n" : "")
        << serverYaml
        << "database:\n"
        << "  default:\n"
        << "    host: \"" << p.host << "\"\n"
        << "    port: " << p.port << "\n"
        << "    user: \"" << p.user << "\"\n"
        << "    pass: \"" << p.pass << "\"\n"
        << "    name: \"" << dbName << "\"\n"
        << "    maxOpen: 8\n"
        << "redis:\n"
        << "  default:\n"
        << "    address: \"127.0.0.1:" << TestRedisPort() << "\"\n"
        << "    prefix: \"" << redisPrefix << "\"\n"
        << "security:\n"
        << "  settingsKey: \"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\"\n"
        << extraYaml;
    // Flushes the text to disk before anyone is given the path.
    out.close();
    cfgutil::SetPath(path);
    return path;
}

}  // namespace testsupport

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

#include "app/com/ctxcache/ctxcache.h"
#include "app/service/redisservice/pool.h"
#include "utility/guid.h"

namespace testsupport {
namespace {

// Guards serverPrefixes.
std::mutex serverPrefixesMu;
std::vector<std::string> serverPrefixes;

}  // namespace

void AddServerPrefix(const std::string& redisPrefix) {
    std::lock_guard lk(serverPrefixesMu);
    serverPrefixes.push_back(redisPrefix);
}

void RemoveServerPrefix(const std::string& redisPrefix) {
    std::lock_guard lk(serverPrefixesMu);
    // Takes out one entry only: a prefix added twice needs two removals. An unknown prefix is
    // ignored.
    auto it = std::find(serverPrefixes.begin(), serverPrefixes.end(), redisPrefix);
    if (it != serverPrefixes.end()) serverPrefixes.erase(it);
}

// Judges by the text alone: any mention of a watched table counts, even in a SELECT or a string. A
// needless drop costs a reload, while a missed one would leave stale copies.
void SettingsChanged(std::string_view sql) {
    auto names = [&](std::string_view table) {
        auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
        // Accepts whole identifiers only: "shops" is found in "UPDATE `shops` SET" but not in
        // "shops_log" or "my_shops". After a partial hit the search goes on one character further,
        // so a later true match still counts.
        for (size_t at = sql.find(table); at != std::string_view::npos; at = sql.find(table, at + 1)) {
            size_t end = at + table.size();
            if ((at == 0 || !ident(sql[at - 1])) && (end == sql.size() || !ident(sql[end]))) return true;
        }
        return false;
    };
    // Platform settings written behind the store stay unseen, as they always were (their copies
    // are dropped by the store's own writes).
    bool context = std::any_of(ctxcache::WatchedTables().begin(), ctxcache::WatchedTables().end(),
                               [&](const std::string& t) { return t != "admin_configs" && names(t); });
    bool catalogue = std::any_of(ctxcache::CatalogueTables().begin(), ctxcache::CatalogueTables().end(),
                                 [&](const std::string& t) { return names(t); });
    if (!context && !catalogue) return;
    // This process's copies go even when no server prefix is registered.
    ctxcache::DropLocal();
    std::vector<std::string> prefixes;
    {
        // Works on a copy, so the lock is not held during the Redis calls.
        std::lock_guard lk(serverPrefixesMu);
        prefixes = serverPrefixes;
    }
    if (prefixes.empty()) return;
    // A pool of its own on the test port, independent of the default pool that DropRedisKeys uses.
    redisservice::Options o;
    o.port = TestRedisPort();
    o.poolSize = 1;
    redisservice::Pool pool(o);
    // XX: a server that has no token yet makes a new one on its next read.
    for (const auto& p : prefixes) {
        // A new random id replaces the old token, and KEEPTTL leaves the key's remaining lifetime
        // alone.
        if (context) pool.Command("SET", p + std::string(ctxcache::kVersionKey), utility::NewReqId(), "XX", "KEEPTTL");
        if (catalogue)
            pool.Command("SET", p + std::string(ctxcache::kCatalogueVersionKey), utility::NewReqId(), "XX", "KEEPTTL");
    }
}

void DropRedisKeys(const std::string& prefix) {
    auto pool = redisservice::DefaultPool();
    // The prefix becomes part of a glob pattern, so it must hold none of the characters * ? [ or a
    // backslash. An empty prefix would match every key in the database.
    auto keys = pool->Command("KEYS", prefix + "*");
    for (const auto& k : keys.elements) pool->Command("DEL", k.str);
}

}  // namespace testsupport
