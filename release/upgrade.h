// Install and upgrade: every process, before its command runs, makes the database match the
// code. A database without the table `sys_version` gets the install script, the code version
// and the first console administrator; an installed one gets the patch script when the
// operator's version service names the code version as the one that follows the stored one, or,
// with no version service set (`operator.baseUrl` empty), when the stored version is one minor
// version behind the code (the step the shipped patch makes).
// Processes starting together take turns through the Redis lock "system_upgrade_<UTC date>".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace model {
class Context;
}
namespace db {
class Database;
}

namespace release {

// A failure that ends the install step; the text is the message the process stops with.
class StopError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first-install options: empty when not given.
struct InstallOptions {
    std::string adminName;
    std::string adminPassword;
};

// The options `quillon_init_admin_name` and `quillon_init_admin_password` among the leading
// options of the command line ("--name=value", "--name value", one dash also serves); parsing
// stops at the first word that is not an option, such as a sub-command name.
InstallOptions ParseInstallOptions(int argc, const char* const* argv);

// The options, else the environment variables of the same names (trimmed of white space).
InstallOptions ReadInstallOptions(int argc, const char* const* argv);

// The installer, on one context and one database.
class Checker {
public:
    Checker(model::Context& ctx, db::Database& db, InstallOptions options);

    // Installs when the schema has no `sys_version` table: runs storage/init/init.sql,
    // repairs and optimises every table, records the code version and creates the first
    // administrator. Answers whether it installed. Throws StopError.
    bool Init();
    // Whether the current schema holds a table of that name. A failing look-up throws
    // StopError (it must not be taken for an empty database).
    bool CheckTableExist(std::string_view name);
    // REPAIR TABLE, then OPTIMIZE TABLE, of every table of the schema.
    void optimizeAllTables();
    // Runs a script file by the install rules (release::ExecuteSqlScript).
    void executeSQL(const std::string& path);
    // Creates the console administrator (role 1) and its first shop, then shows the login on
    // standard output: the password only when it was generated.
    void createAdmin(const std::string& name, const std::string& password, bool generated);
    // 8 characters drawn uniformly from 0-9, A-Z, a-z by the system's secure random source.
    static std::string generatePassword();

private:
    model::Context& ctx_;
    db::Database& db_;
    InstallOptions options_;
};

// Adds one `sys_version` row; throws StopError "记录升级信息失败:<error>".
void saveSysVersion(model::Context& ctx, db::Database& db, const std::string& version);

// Applies at most one patch step to an installed database (see the top of this file).
// Throws StopError; a code version that is not the next step throws StopError whose text is
// "Error: you should upgrade to <version> first" after the comparison line went to the log.
void Upgrade(model::Context& ctx, db::Database& db);

// Major and minor of "<prefix><major>.<minor>.<patch>"; throws std::invalid_argument
// "wrong version number".
std::pair<int64_t, int64_t> deconstructVersion(std::string_view prefix, std::string_view version);

// Asks the version service (`operator.baseUrl` + "/v1/open/upgrade/check") which version
// follows `version`. Throws std::runtime_error: transport, a reply that is not JSON, or the
// service's "msg" for a code other than 0.
std::string getNextVersion(const std::string& version);

// The install-or-upgrade step of the start-up under the install lock. Returns only when the
// database matches the code; otherwise writes the reason to standard error and ends the
// process with status 1.
void doUpgrade(int argc, char** argv);

}  // namespace release
