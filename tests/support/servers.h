// Several `tarvo` server processes on one scratch database and Redis key prefix, as a shop that
// outgrows one process runs them: each started in the background from one scratch directory
// (TarvoDir: one config/config.yaml, the install scripts), on a port of the kernel's choice.
// The first start installs the database when it is not yet.
//
//   testsupport::ServerGroup servers(db.Name(), testsupport::UniqueName("two_") + ":");
//   servers.Start(2);                       // both listening
//   httptest::Send(servers.Port(1), req);
//   servers.Kill(0);                        // SIGKILL: no exit hook runs, its leases lapse
//   // the destructor stops the others (SIGTERM) and removes the directory and the Redis keys
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testsupport {

class ServerGroup {
public:
    // `extraYaml` as TarvoDir takes it (top-level keys other than server, database, redis,
    // security, jwt and jwtmall); `serverYaml` further members of `server:`, indented by two
    // blanks (e.g. "  machineId: 7\n").
    ServerGroup(const std::string& dbName, const std::string& redisPrefix, const std::string& extraYaml = "",
                const std::string& serverYaml = "");
    // Stops every process still running and reaps it.
    ~ServerGroup();
    ServerGroup(const ServerGroup&) = delete;
    ServerGroup& operator=(const ServerGroup&) = delete;

    TarvoDir& Dir() { return dir_; }

    // Starts `n` more server processes at once and waits until each listens; answers the index
    // of the first. Throws std::runtime_error with what a process wrote when it ends first or
    // does not listen within two minutes (the others keep running).
    size_t Start(size_t n = 1);
    // Starts one more server process and waits until it ends (a start that must be refused);
    // answers its exit status (-1 when signalled) and what it wrote. Throws when it is still
    // running after two minutes (it is killed then).
    ProcessResult StartRefused();

    size_t Size() const { return procs_.size(); }
    uint16_t Port(size_t i) const { return procs_.at(i).port; }
    // "127.0.0.1:<port>".
    std::string Address(size_t i) const;
    int Pid(size_t i) const { return procs_.at(i).pid; }
    // Whether the process has not ended (reaps it when it has).
    bool Running(size_t i);
    // Standard output and error so far.
    std::string Output(size_t i) const;

    // SIGKILL, reaped at once.
    void Kill(size_t i);
    // SIGTERM (the requests in flight drain), then SIGKILL after 10 s; reaped.
    void Stop(size_t i);
    void StopAll();

private:
    struct Proc {
        int pid = -1;
        uint16_t port = 0;
        std::string tag;
        bool ended = false;
    };
    std::string NextTag();

    TarvoDir dir_;
    std::vector<Proc> procs_;
    size_t started_ = 0;
};

// Points the group's configuration (for the processes it starts from now on) and this process's
// (the database pool reloaded) at a Redis of the test's own on `redisPort`, from the suite's;
// on destruction this process is pointed back and its services are registered again, so that
// the tests after it find theirs on the suite's Redis.
class ServersOnRedis {
public:
    ServersOnRedis(ServerGroup& servers, int redisPort);
    ~ServersOnRedis();
    ServersOnRedis(const ServersOnRedis&) = delete;
    ServersOnRedis& operator=(const ServersOnRedis&) = delete;

private:
    std::string before_;
};

}  // namespace testsupport
