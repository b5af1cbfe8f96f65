/*
 * Prepares a throwaway working directory and runs the executable in it through the shell, either
 * to its end or in the background. A finished run leaves two output files and a status file under
 * its tag, which Collect turns into a result and deletes; different tags keep parallel runs apart.
 * A background start writes only the outputs and is ended by its process id. The constructor also
 * points this process's configuration at the directory's file, so code called directly in a test
 * reads the same settings as the children.
 */
#include "tests/support/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/service/redisservice/pool.h"
#include "tests/support/env.h"
#include "tests/support/settings_cache.h"
#include "utility/cfgutil/cfgutil.h"

namespace testsupport {
namespace {
// Longer than any wait of the system's own (the install lock waits up to 2 minutes).
constexpr int kRunDeadlineSeconds = 240;
}  // namespace

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TarvoDir::TarvoDir(const std::string& dbName, const std::string& redisPrefix, const std::string& extraYaml,
                   const std::string& serverYaml)
    : dir_(std::filesystem::temp_directory_path() / UniqueName("tarvo_run_")),
      dbName_(dbName),
      redisPrefix_(redisPrefix),
      serverYaml_(serverYaml) {
    namespace fs = std::filesystem;
    // The config directory has to exist before SetExtraYaml copies the configuration into it.
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "storage" / "init");
    fs::create_directories(dir_ / "storage" / "patch");
    SetExtraYaml(extraYaml);
    AddServerPrefix(redisPrefix_);
    std::ofstream(dir_ / "version") << "v1.0.0\n";
    std::string src = SourceDir();
    fs::create_symlink(src + "/storage/init/init.sql", dir_ / "storage" / "init" / "init.sql");
    fs::create_symlink(src + "/storage/patch/patch.sql", dir_ / "storage" / "patch" / "patch.sql");
    fs::create_directory_symlink(src + "/i18n", dir_ / "i18n");
}

// The signing keys are the same on every call, so writing the settings again does not change them.
void TarvoDir::SetExtraYaml(const std::string& extraYaml) const {
    // The configuration the other fixtures write, moved into this directory.
    std::filesystem::path written =
        WriteTestConfig(dbName_, redisPrefix_,
                        "jwt:\n  sign: \"" + std::string(64, 'c') + "\"\njwtmall:\n  sign: \"" +
                            std::string(64, 'm') + "\"\n" + extraYaml,
                        serverYaml_);
    std::filesystem::path mine = dir_ / "config" / "config.yaml";
    std::filesystem::copy_file(written, mine, std::filesystem::copy_options::overwrite_existing);
    // Removes the whole parent directory of the written file, so WriteTestConfig must give every
    // call a directory of its own.
    std::filesystem::remove_all(written.parent_path());
    cfgutil::SetPath(mine.string());
}

TarvoDir::~TarvoDir() {
    RemoveServerPrefix(redisPrefix_);
    // What the processes left in Redis under this directory's prefix (locks, tokens).
    try {
        // An exception leaving a destructor would end the test binary, so a failure to reach Redis
        // is swallowed and the directory is still removed.
        redisservice::Options o;
        o.port = TestRedisPort();
        o.poolSize = 1;
        redisservice::Pool pool(o);
        redisservice::Reply keys = pool.Command("KEYS", redisPrefix_ + "*");
        for (const auto& k : keys.elements) pool.Command("DEL", k.str);
    } catch (const std::exception&) {
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void TarvoDir::WriteFile(const std::string& relative, const std::string& text) const {
    std::filesystem::path p = dir_ / relative;
    std::filesystem::create_directories(p.parent_path());
    // Without the removal, opening a linked file such as init.sql would follow the link and
    // overwrite the script in the source tree.
    std::filesystem::remove(p);
    std::ofstream(p, std::ios::binary) << text;
}

// The first-install variables are unset before `env` is applied, so a caller can still set them.
// The line ends with an echo of $?, so the shell succeeds even when the program fails, and the
// program's own status is found in the status file.
std::string TarvoDir::Command(const std::string& args, const std::string& env, const std::string& tag) const {
    std::string d = dir_.string();
    // A process that hangs is stopped at a deadline and fails its test with what it printed,
    // instead of holding the whole binary until CTest's time-out.
    return "cd '" + d + "' && env -u quillon_init_admin_name -u quillon_init_admin_password " + env +
           " timeout -k 10 " + std::to_string(kRunDeadlineSeconds) + " '" + TarvoBinary() + "' " + args +
           " >'" + d + "/" + tag + ".out' 2>'" + d + "/" + tag + ".err' </dev/null; echo $? >'" + d + "/" +
           tag + ".status'";
}

ProcessResult TarvoDir::Collect(const std::string& tag) const {
    ProcessResult r;
    r.out = Slurp(dir_ / (tag + ".out"));
    r.err = Slurp(dir_ / (tag + ".err"));
    std::string st = Slurp(dir_ / (tag + ".status"));
    r.status = st.empty() ? -1 : std::atoi(st.c_str());
    // 124 is what timeout returns when the deadline passed, and 137 (128 + 9) shows that SIGKILL
    // was needed.
    if (r.status == 124 || r.status == 137) {
        r.status = -1;
        r.err += "\n[still running after " + std::to_string(kRunDeadlineSeconds) + " s: stopped]\n";
    }
    // An exit status of 3 is passed on as it is, while 139 (128 + 11, a segmentation fault)
    // becomes -1.
    if (r.status > 128) r.status = -1;  // ended by a signal
    for (const char* ext : {".out", ".err", ".status"}) std::filesystem::remove(dir_ / (tag + ext));
    return r;
}

ProcessResult TarvoDir::Run(const std::string& args, const std::string& env) const {
    std::string cmd = Command(args, env, "run");
    // A nonzero result here means that the shell line itself failed, not the program. The tag is
    // fixed, so two calls on one directory must not overlap.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run: " + cmd);
    return Collect("run");
}

// `exec` replaces the shell, and env in turn becomes the program, so the returned id is the
// program's own and signals reach it. No deadline applies here; the caller has to call Stop.
int TarvoDir::Start(const std::string& args, const std::string& tag) const {
    std::string d = dir_.string();
    std::string cmd = "cd '" + d + "' && exec env -u quillon_init_admin_name -u quillon_init_admin_password '" +
                      TarvoBinary() + "' " + args + " >'" + d + "/" + tag + ".out' 2>'" + d + "/" + tag +
                      ".err' </dev/null";
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

std::string TarvoDir::StartedOutput(const std::string& tag) const { return Slurp(dir_ / (tag + ".out")); }

void TarvoDir::Stop(int pid) const {
    ::kill(pid, SIGTERM);
    // 100 looks, 100 ms apart. The process must be a child not yet reaped: for any other id
    // waitpid answers -1, and the loop runs its full length.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::vector<ProcessResult> TarvoDir::RunTogether(const std::vector<std::string>& args) const {
    std::string cmd;
    for (size_t i = 0; i < args.size(); ++i)
        cmd += "(" + Command(args[i], "", "p" + std::to_string(i)) + ") & ";
    // Two argument lines give "(...) & (...) & wait". Each part has its own deadline, which bounds
    // the wait, and the results are collected in argument order, whichever process ended first.
    cmd += "wait";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run: " + cmd);
    std::vector<ProcessResult> out;
    for (size_t i = 0; i < args.size(); ++i) out.push_back(Collect("p" + std::to_string(i)));
    return out;
}

}  // namespace testsupport
