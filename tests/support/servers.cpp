/*
 * Runs several server processes in one working directory and can move them, and this process, to
 * another Redis. A server is addressed by its index in procs_, where ended ones stay, so indexes
 * remain valid; its port is read from the start message in its output. The `ended` mark keeps an
 * id from being signalled or waited for once the process is reaped. ServersOnRedis rewrites the
 * configuration file, so it belongs before the start of the servers meant to use that Redis.
 */
#include "tests/support/servers.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "utility/cfgutil/cfgutil.h"

namespace testsupport {

ServersOnRedis::ServersOnRedis(ServerGroup& servers, int redisPort) : before_(cfgutil::Path()) {
    const std::string path = (servers.Dir().Path() / "config" / "config.yaml").string();
    std::string config = Slurp(path);
    config = std::regex_replace(config, std::regex("\"127\\.0\\.0\\.1:" + std::to_string(TestRedisPort()) + "\""),
                                "\"127.0.0.1:" + std::to_string(redisPort) + "\"");
    servers.Dir().WriteFile("config/config.yaml", config);
    servers.Dir().WriteFile("config/in-process.yaml", config);
    cfgutil::SetPath((servers.Dir().Path() / "config" / "in-process.yaml").string());
    db::DB().Reload();
}

ServersOnRedis::~ServersOnRedis() {
    // The former path goes back first, so that the reload works from the former configuration.
    cfgutil::SetPath(before_);
    db::DB().Reload();
    internal::RegisterServices();
}
namespace {

constexpr auto kStartDeadline = std::chrono::minutes(2);
constexpr auto kPoll = std::chrono::milliseconds(20);

// Whether the process has ended; reaps it. `status` gets its exit status (-1 when signalled).
bool Ended(int pid, int* status = nullptr) {
    int st = 0;
    // waitpid answers 0 while the process runs. The end is reported only once, since that call
    // reaps it, so callers have to remember it.
    if (::waitpid(pid, &st, WNOHANG) != pid) return false;
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return true;
}

}  // namespace

ServerGroup::ServerGroup(const std::string& dbName, const std::string& redisPrefix, const std::string& extraYaml,
                         const std::string& serverYaml)
    : dir_(dbName, redisPrefix, extraYaml, serverYaml) {}

ServerGroup::~ServerGroup() { StopAll(); }

// Refused starts draw from the same counter, so no two processes of the group share output files.
std::string ServerGroup::NextTag() { return "server" + std::to_string(started_++); }

std::string ServerGroup::Address(size_t i) const { return "127.0.0.1:" + std::to_string(Port(i)); }

std::string ServerGroup::Output(size_t i) const {
    const Proc& p = procs_.at(i);
    return dir_.StartedOutput(p.tag) + Slurp(dir_.Path() / (p.tag + ".err"));
}

size_t ServerGroup::Start(size_t n) {
    const size_t first = procs_.size();
    for (size_t k = 0; k < n; ++k) {
        Proc p;
        p.tag = NextTag();
        p.pid = dir_.Start("", p.tag);
        procs_.push_back(p);
    }
    static const std::regex listening("http server started on port (\\d+)");
    // One deadline covers the whole batch, as all processes are launched before the first wait.
    // When a wait throws, they are already in procs_, and the destructor still ends them.
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    for (size_t i = first; i < procs_.size(); ++i) {
        Proc& p = procs_[i];
        std::smatch m;
        for (;;) {
            const std::string out = dir_.StartedOutput(p.tag);
            if (std::regex_search(out, m, listening)) {
                p.port = static_cast<uint16_t>(std::stoi(m[1].str()));
                break;
            }
            // Looked at only after the output, so a server that has announced its port counts as
            // started.
            if (Ended(p.pid)) {
                p.ended = true;
                throw std::runtime_error("server " + p.tag + " ended before it listened:\n" + Output(i));
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("server " + p.tag + " does not listen:\n" + Output(i));
            std::this_thread::sleep_for(kPoll);
        }
    }
    return first;
}

ProcessResult ServerGroup::StartRefused() {
    const std::string tag = NextTag();
    const int pid = dir_.Start("", tag);
    ProcessResult r;
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    // This process is not in procs_, so nothing else would end it; that is why it is killed and
    // reaped here before the exception.
    while (!Ended(pid, &r.status)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            throw std::runtime_error("server " + tag + " was not refused:\n" + dir_.StartedOutput(tag));
        }
        std::this_thread::sleep_for(kPoll);
    }
    r.out = dir_.StartedOutput(tag);
    r.err = Slurp(dir_.Path() / (tag + ".err"));
    return r;
}

bool ServerGroup::Running(size_t i) {
    Proc& p = procs_.at(i);
    if (!p.ended && Ended(p.pid)) p.ended = true;
    return !p.ended;
}

void ServerGroup::Kill(size_t i) {
    Proc& p = procs_.at(i);
    if (p.ended) return;
    ::kill(p.pid, SIGKILL);
    ::waitpid(p.pid, nullptr, 0);
    p.ended = true;
}

void ServerGroup::Stop(size_t i) {
    Proc& p = procs_.at(i);
    if (p.ended) return;
    dir_.Stop(p.pid);
    p.ended = true;
}

void ServerGroup::StopAll() {
    // All signalled first, so that they drain side by side.
    for (auto& p : procs_)
        if (!p.ended) ::kill(p.pid, SIGTERM);
    // Stop signals each one again and waits for it; while it waits for the first, the others go on
    // draining.
    for (size_t i = 0; i < procs_.size(); ++i) Stop(i);
}

}  // namespace testsupport
