// The first install: schema, version row and the first console administrator.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/dao/sys_version.h"
#include "app/form/input/admin_member.h"
#include "app/model/context.h"
#include "app/model/do/sys_version.h"
#include "app/service/admin/member.h"
#include "db/database.h"
#include "release/log.h"
#include "release/sqlscript.h"
#include "release/upgrade.h"
#include "release/version.h"
#include "utility/charset/charset.h"
#include "utility/datetime.h"
#include "utility/stringutil/stringutil.h"

namespace release {
namespace {

constexpr std::string_view kNameOption = "quillon_init_admin_name";
constexpr std::string_view kPasswordOption = "quillon_init_admin_password";
constexpr const char* kDefaultAdminName = "quillon";

// A variable that is unset and one that holds only white space both give an empty string, so Init
// takes either as not set.
std::string EnvTrimmed(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::string(stringutil::TrimSpace(v)) : std::string();
}

// A back-quote inside the name is doubled, as MySQL escapes it, so that it cannot end the quoted
// name early.
std::string BackQuoted(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        out += c;
        if (c == '`') out += '`';
    }
    return out + "`";
}

}  // namespace

InstallOptions ParseInstallOptions(int argc, const char* const* argv) {
    InstallOptions out;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        // An empty word, a lone dash and a double dash end the options just as a sub-command name
        // does.
        if (word.size() < 2 || word[0] != '-' || word == "--") break;
        word.remove_prefix(word[1] == '-' ? 2 : 1);
        std::string_view name = word, value;
        // Only the first equals sign parts name and value, so a password may hold more of them:
        // --quillon_init_admin_password=a=b gives a=b.
        size_t eq = word.find('=');
        bool inlineValue = eq != std::string_view::npos;
        if (inlineValue) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
        }
        std::string* target = name == kNameOption       ? &out.adminName
                              : name == kPasswordOption ? &out.adminPassword
                                                        : nullptr;
        if (!target) continue;  // another option (such as -h) takes no value
        if (!inlineValue) {
            // A name at the end of the line without a value leaves its field as it was. Otherwise
            // the next word is the value even when it begins with a dash.
            if (i + 1 >= argc) break;
            value = argv[++i];
        }
        *target = std::string(value);
    }
    return out;
}

InstallOptions ReadInstallOptions(int argc, const char* const* argv) {
    InstallOptions out = ParseInstallOptions(argc, argv);
    // An option given with an empty value counts as not given, so the environment still fills it.
    if (out.adminName.empty()) out.adminName = EnvTrimmed(kNameOption);
    if (out.adminPassword.empty()) out.adminPassword = EnvTrimmed(kPasswordOption);
    return out;
}

// The context and the database are held by reference and must outlive the checker.
Checker::Checker(model::Context& ctx, db::Database& db, InstallOptions options)
    : ctx_(ctx), db_(db), options_(std::move(options)) {}

bool Checker::CheckTableExist(std::string_view name) {
    try {
        // The name goes in as a bound value, and DATABASE() limits the search to the schema the
        // connection uses, so an equal table name in another schema does not count.
        db::Result r = db_.Query(
            "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES "
            "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
            {db::Value(std::string(name))}, &ctx_);
        return r.Rows() > 0;
    } catch (const std::exception& e) {
        // Taking a database that cannot be asked for an empty one would install it again.
        throw StopError("cannot look up the table " + std::string(name) + ": " + e.what());
    }
}

bool Checker::Init() {
    if (CheckTableExist("sys_version")) return false;
    Log("start init...");

    std::string name = options_.adminName;
    if (name.empty()) {
        Log("the system env quillon_init_admin_name is not set, use default admin user name : quillon");
        name = kDefaultAdminName;
    }
    std::string password = options_.adminPassword;
    // Noted before the password is filled in, since createAdmin shows only a generated one.
    bool generated = password.empty();
    if (generated) {
        Log("the system env quillon_init_admin_password is not set, a password was generated");
        password = generatePassword();
    }

    Log("init database...");
    executeSQL("storage/init/init.sql");
    Log("init database done");
    optimizeAllTables();
    Log("optimize database done");
    // Comes after the script and the table upkeep: when one of them fails with the table already
    // made, no row is written here, and the next start stops in Upgrade instead of running over a
    // half-made schema.
    saveSysVersion(ctx_, db_, CodeVersion());
    Log("save version:" + CodeVersion());
    createAdmin(name, password, generated);
    Log("create admin user done:" + name);
    return true;
}

void Checker::executeSQL(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StopError("open " + path + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw StopError("read " + path + ": " + std::strerror(errno));
    try {
        // Each statement as text, so that any statement a script may hold runs as written.
        // The install step runs alone on its database, so the statements share one session.
        ExecuteSqlScript(text.str(), [this, &path](const std::string& statement) { db_.ExecScript(db::ScriptText(statement, path)); });
    } catch (const SqlScriptError& e) {
        throw StopError(e.what());
    }
}

void Checker::optimizeAllTables() {
    // All names go into one list, so each verb is sent as a single statement: tables a and b give
    // one REPAIR TABLE with both names, back-quoted and parted by a comma.
    std::string list;
    try {
        db::Result r = db_.Query(
            "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = DATABASE()", {}, &ctx_);
        for (size_t i = 0; i < r.Rows(); ++i) {
            if (!list.empty()) list += ", ";
            list += BackQuoted(r.At(i, 0).text);
        }
    } catch (const std::exception& e) {
        throw StopError(e.what());
    }
    // Without a table name the statement would be a syntax error.
    if (list.empty()) return;
    list += ";";
    for (const char* verb : {"REPAIR", "OPTIMIZE"}) {
        try {
            // Table names come from the server's own catalogue, each back-quoted.
            db_.ExecScript(db::ScriptText(std::string(verb) + " TABLE " + list, "information_schema"));
        } catch (const std::exception& e) {
            throw StopError(std::string(verb) + " TABLE error:" + list + " " + e.what());
        }
    }
}

// Earlier rows stay as they are; Upgrade reads the row with the highest id, so the version saved
// last counts.
void saveSysVersion(model::Context& ctx, db::Database& db, const std::string& version) {
    do_::SysVersion row;
    row.Version = version;
    row.CreateTime = utility::DateTime::Now();
    try {
        db.Model(dao::SysVersion.Meta(), ctx).Insert(row);
    } catch (const std::exception& e) {
        throw StopError(std::string("记录升级信息失败:") + e.what());
    }
}

void Checker::createAdmin(const std::string& name, const std::string& password, bool generated) {
    try {
        // A new account through the account edit, which also makes its first shop through the
        // shop service (default view, and with server.mainDomain its domain and warehouse).
        input::AdminMemberEditInp in;
        in.Username = name;
        in.Password = password;
        in.Role = 1;
        service::admin::Member().Edit(ctx_, in);
    } catch (const std::exception& e) {
        throw StopError(e.what());
    }
    // Standard output only: a generated password is shown here once and nowhere else; a given
    // one is never shown.
    std::string login = "login user name: " + name;
    if (generated) login += " , password: " + password;
    std::printf(
        "=============================important=================================\n"
        "%s\n"
        "please change password after sign in\n"
        "=======================================================================\n",
        login.c_str());
    std::fflush(stdout);
}

std::string Checker::generatePassword() {
    static constexpr std::string_view alphabet = charset::kAlphanumeric;  // 0-9, A-Z, a-z
    // Bytes of 248 or more are dropped, so that each of the 62 characters is equally likely.
    constexpr unsigned limit = 256 - 256 % alphabet.size();
    std::string out;
    unsigned char buf[32];
    while (out.size() < 8) {
        // The call may fill less than the buffer, so just the first n bytes are read; when too few
        // of them pass the limit, the outer loop draws again.
        ssize_t n = getrandom(buf, sizeof buf, 0);
        if (n < 0) {
            // A signal interrupted the call before anything was drawn, so it is made again.
            if (errno == EINTR) continue;
            throw StopError(std::string("secure random source: ") + std::strerror(errno));
        }
        // With 62 characters the limit is 248, four full rounds of the alphabet. Byte 200 gives
        // index 200 % 62 = 14, the letter E; bytes 248 to 255 would favour the first eight
        // characters.
        for (ssize_t i = 0; i < n && out.size() < 8; ++i)
            if (buf[i] < limit) out += alphabet[buf[i] % alphabet.size()];
    }
    return out;
}

}  // namespace release
