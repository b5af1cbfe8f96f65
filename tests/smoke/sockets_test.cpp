// The data layer and the Redis pool reach the local servers through their Unix sockets when the
// configuration names them, host and port then unused; a socket that is not there fails like a
// refused connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/factory/queue/redis.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "db/error.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "utility/cfgutil/cfgutil.h"
#include "xerror/xerror.h"

namespace smokesockets {
namespace {

namespace fs = std::filesystem;

// A data-layer group on the socket; its host and port lead nowhere.
db::Database& SocketDb(const std::string& group, const std::string& socket) {
    testsupport::DbParams p = testsupport::TestDbParams();
    db::Config c;
    c.host = "127.0.0.1";
    c.port = testsupport::UnusedPort();
    c.socket = socket;
    c.user = p.user;
    c.pass = p.pass;
    c.maxOpen = 1;
    c.connectTimeout = 2;
    db::Database& d = db::DB(group);
    d.Configure(c);
    return d;
}

// A Redis pool of one connection on the socket; its port leads nowhere.
redisservice::Options SocketRedis(const std::string& socket) {
    redisservice::Options o;
    o.port = testsupport::UnusedPort();
    o.socket = socket;
    o.poolSize = 1;
    o.connectTimeoutMs = 2000;
    o.prefix = testsupport::UniqueName("sockets_") + ":";
    return o;
}

TEST(Sockets, DataLayerRunsStatementsThroughTheSocket) {
    std::string socket = testsupport::TestMysqlSocket();
    if (!fs::exists(socket)) GTEST_SKIP() << "no MariaDB socket at " << socket;
    db::Database& d = SocketDb("through_socket", socket);
    db::Result id = d.Query("SELECT CONNECTION_ID()");
    ASSERT_EQ(id.Rows(), 1u);
    // The server sees a local client ("localhost"; over TCP "127.0.0.1:<port>"), on the one
    // connection the pool opened, with a bound value.
    db::Result host = d.Query("SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = ?", {id.At(0, 0).Value()});
    ASSERT_EQ(host.Rows(), 1u);
    EXPECT_EQ(host.At(0, 0).text, "localhost");
    EXPECT_EQ(d.Stats().opened, 1);
}

TEST(Sockets, RedisPoolRunsCommandsThroughTheSocket) {
    std::string socket = testsupport::TestRedisSocket();
    if (!fs::exists(socket)) GTEST_SKIP() << "no Redis socket at " << socket;
    redisservice::Pool pool(SocketRedis(socket));
    int64_t id = pool.Command("CLIENT", "ID").integer;
    pool.Command("SET", redisservice::Key{"k"}, "v");
    EXPECT_EQ(pool.Command("GET", redisservice::Key{"k"}).Text(), "v");
    EXPECT_NE(pool.Command("CLIENT", "INFO").str.find("addr=" + socket + ":"), std::string::npos);
    EXPECT_EQ(pool.Command("DEL", redisservice::Key{"k"}).integer, 1);
    // The connection went back to the pool each time rather than being closed as failed.
    EXPECT_EQ(pool.Command("CLIENT", "ID").integer, id);
}

TEST(Sockets, AMissingSocketFailsLikeARefusedConnection) {
    std::string socket = (fs::path(::testing::TempDir()) / (testsupport::UniqueName("nosock_") + ".sock")).string();
    db::Database& d = SocketDb("missing_socket", socket);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            d.Query("SELECT 1");
            ADD_FAILURE() << "reached a missing socket";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find(socket), std::string::npos) << e.what();
            EXPECT_TRUE(xerror::ormError::Unreachable(e.Number())) << e.what();
            EXPECT_EQ(xerror::ormError::Handle(std::current_exception())->Code(), xerror::SERVICE_BUSY.Code());
        }
    }
    EXPECT_EQ(d.Stats().open, 0);

    redisservice::Pool pool(SocketRedis(socket));
    for (int attempt = 0; attempt < 2; ++attempt) {  // the failed slot is given back
        try {
            pool.Command("PING");
            ADD_FAILURE() << "reached a missing socket";
        } catch (const redisservice::RedisError& e) {
            EXPECT_NE(std::string(e.what()).find("redis connect " + socket + ": "), std::string::npos) << e.what();
        }
    }
}

// `database.<group>.socket`, `redis.<group>.socket` and `queue.redis.socket`: empty unless set,
// and a Redis group still needs its address.
TEST(Sockets, SocketSettingsAreRead) {
    const std::string before = cfgutil::Path();
    fs::path file = fs::path(::testing::TempDir()) / (testsupport::UniqueName("sockets_cfg_") + ".yaml");
    auto groups = [](const std::string& extra) {
        return "database:\n  default:\n    host: \"10.0.0.1\"\n    port: 3307\n" + extra +
               "redis:\n  default:\n    address: \"10.0.0.1:6380\"\n" + extra +
               "queue:\n  redis:\n    address: \"10.0.0.1:6381\"\n" + extra;
    };
    struct Case {
        const char* name;
        std::string yaml;
        std::string socket;  // of every group
    } cases[] = {
        {"unset", groups(""), ""},
        {"empty", groups("    socket: \"\"\n"), ""},
        {"set", groups("    socket: \"/run/x y/server.sock\"\n"), "/run/x y/server.sock"},
    };
    cfgutil::SetPath(file.string());
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.yaml;
        db::Config d = db::ConfigFromFile("default");
        EXPECT_EQ(d.socket, c.socket) << c.name;
        EXPECT_EQ(d.host, "10.0.0.1") << c.name;
        EXPECT_EQ(d.port, 3307) << c.name;
        redisservice::Options r = redisservice::OptionsFromConfig("default");
        EXPECT_EQ(r.socket, c.socket) << c.name;
        EXPECT_EQ(r.host, "10.0.0.1") << c.name;
        EXPECT_EQ(r.port, 6380) << c.name;
        queue::RedisMqOptions q = queue::RedisMqOptionsFromConfig();
        EXPECT_EQ(q.socket, c.socket) << c.name;
        EXPECT_EQ(q.address, "10.0.0.1:6381") << c.name;
    }
    std::ofstream(file, std::ios::trunc) << "redis:\n  default:\n    socket: \"/run/redis.sock\"\n";
    EXPECT_THROW(redisservice::OptionsFromConfig("default"), std::invalid_argument);
    cfgutil::SetPath(before);
    fs::remove(file);
}

}  // namespace
}  // namespace smokesockets
