// Where the tests find the local servers that scripts/test started, and scratch resources on
// them: a database of its own per test binary, a Redis key prefix of its own, a config file.
#pragma once

#include <string>

namespace testsupport {

struct DbParams {
    std::string host = "127.0.0.1";
    int port = 13306;
    std::string user = "tarvo";
    std::string pass;
};

// From TARVO_TEST_MYSQL_PORT and TARVO_TEST_DB_PASSWORD_FILE (else var/secrets/db_password).
DbParams TestDbParams();
int TestRedisPort();  // TARVO_TEST_REDIS_PORT, else 16379

// The Unix sockets of the local servers: TARVO_TEST_MYSQL_SOCKET and TARVO_TEST_REDIS_SOCKET,
// else those scripts/services makes (var/run/mysqld.sock, var/run/redis.sock). The test
// configuration stays on TCP (the fault-injection proxies need it); the whole-server benchmarks
// go through the sockets the environment names (bench/wrk_load.h).
std::string TestMysqlSocket();
std::string TestRedisSocket();

// A name unique to this process and call: prefix + pid + random suffix.
std::string UniqueName(const std::string& prefix);

// The repository root (source directory).
std::string SourceDir();

// The built server executable.
std::string TarvoBinary();

// Removes every key that starts with the (raw) prefix from the test Redis.
void DropRedisKeys(const std::string& prefix);

// A scratch database, created on construction and dropped on destruction.
class ScratchDb {
public:
    ScratchDb();
    ~ScratchDb();
    ScratchDb(const ScratchDb&) = delete;
    ScratchDb& operator=(const ScratchDb&) = delete;

    const std::string& Name() const { return name_; }
    const DbParams& Params() const { return params_; }
    // Runs statements on a connection of its own (raw, multi-statement allowed). Throws on error.
    void Exec(const std::string& sql) const;

private:
    DbParams params_;
    std::string name_;
};

// Writes a config file for the tests (the example's shape: server, database.default pointing
// at `dbName`, redis.default with the key prefix `redisPrefix`, the given extra YAML appended)
// and points cfgutil at it; `serverYaml` holds further members of `server:`, indented by two
// blanks. Returns the path.
std::string WriteTestConfig(const std::string& dbName, const std::string& redisPrefix,
                            const std::string& extraYaml = "", const std::string& serverYaml = "");

}  // namespace testsupport
