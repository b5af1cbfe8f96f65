/*
 * Runs the tests against a real database and a private redis-server child process. Suite setup
 * creates both, writes a config naming them, and only then reloads the database layer and
 * registers the Redis queue driver, so the code under test reaches the same stores the helpers
 * inspect. The helpers read results from outside that code: rows by SQL, messages straight from
 * the stream, log text from a captured sink. State is static and shared by the suite's tests, so
 * each test starts by emptying it.
 */
#include "tests/orderflow/orderflow_env.h"

#include <netinet/in.h>
#include <signal.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/factory/queue/queue.h"
#include "app/factory/queue/redis.h"
#include "app/logic/mall/order/order.h"
#include "app/service/redisservice/pool.h"
#include "boot/worker/topic.h"
#include "db/database.h"
#include "tests/support/schema.h"

namespace orderflowtest {
namespace {

// Binding to port 0 makes the kernel pick an unused port, and getsockname reads the choice back.
// The socket is closed before returning so that the broker can bind the same number.
int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The pool is built on first use and kept while the port stays the same. A later call with that
// port gets the existing pool, whatever prefix it passes.
redisservice::Pool& Broker(int port, const std::string& prefix) {
    static std::unique_ptr<redisservice::Pool> pool;
    static int poolPort = 0;
    if (!pool || poolPort != port) {
        poolPort = port;
        redisservice::Options o;
        o.port = port;
        o.prefix = prefix;
        pool = std::make_unique<redisservice::Pool>(o);
    }
    return *pool;
}

}  // namespace

void OrderFlow::SetUpTestSuite() {
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    prefix_ = testsupport::UniqueName("oflow_") + ":";
    brokerPort_ = FreePort();
    StartBroker();
    testsupport::WriteTestConfig(db_->Name(), prefix_,
                                 "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  kafka:\n"
                                 "    topic_prefix: \"oflowtest_\"\n  redis:\n    address: \"127.0.0.1:" +
                                     std::to_string(brokerPort_) + "\"\n");
    // Comes after the config is written, since that config carries the scratch database's name.
    db::DB().Reload();
    queue::RegisterRedisDriver();
    queue::ResetInstances();
    service::mall::RegisterOrder(std::make_shared<logic::mall::sOrder>());
    spdlog::default_logger()->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(logs_));
}

// Undoes the setup roughly backwards. The pop_back removes whichever sink was added last, so a
// test that adds a sink must take it off again.
void OrderFlow::TearDownTestSuite() {
    spdlog::default_logger()->sinks().pop_back();
    service::mall::RegisterOrder(nullptr);
    queue::ResetInstances();
    StopBroker();
    testsupport::DropRedisKeys(prefix_);
    delete db_;
    db_ = nullptr;
}

// Needs a running broker for the DEL, so a test that stops it has to start it again before ending.
void OrderFlow::SetUp() {
    db_->Exec("DELETE FROM mall_order; DELETE FROM mall_order_flow_outbox;");
    Broker(brokerPort_, prefix_).Command("DEL", redisservice::Key{worker::NewTopic("order_flow")});
    logs_.str("");
}

// Reuses brokerPort_, so a restarted broker is found at the address already in the config.
// Snapshots and the append-only file are off, so messages do not survive a stop.
void OrderFlow::StartBroker() {
    std::string port = std::to_string(brokerPort_);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test binary that dies takes its broker along
        ::execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "",
                 "--appendonly", "no", "--loglevel", "warning", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    brokerPid_ = pid;
    // Polls up to 200 times, 10 ms apart, which gives the broker about two seconds to begin
    // listening.
    for (int i = 0; i < 200 && !Accepts(brokerPort_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Accepts(brokerPort_)) throw std::runtime_error("the test broker did not start");
}

void OrderFlow::StopBroker() {
    // The guard matters because kill with pid 0 would signal the test's own process group.
    if (brokerPid_ <= 0) return;
    ::kill(brokerPid_, SIGTERM);
    ::waitpid(brokerPid_, nullptr, 0);
    brokerPid_ = 0;
}

void OrderFlow::AddOrder(const std::string& orderId, int64_t shopId, const std::string& status) {
    db_->Exec("INSERT INTO mall_order (order_id, shop_id, member_id, status) VALUES ('" + orderId + "', " +
              std::to_string(shopId) + ", 7, '" + status + "')");
}

std::string OrderFlow::One(const std::string& sql) {
    auto col = testsupport::ColumnText(*db_, sql);
    return col.empty() ? "<none>" : col.front();
}

std::string OrderFlow::StatusOf(const std::string& orderId) {
    return One("SELECT status FROM mall_order WHERE order_id = '" + orderId + "'");
}

std::vector<nlohmann::json> OrderFlow::Messages() {
    std::vector<nlohmann::json> out;
    auto r = Broker(brokerPort_, prefix_)
                 .Command("XRANGE", redisservice::Key{worker::NewTopic("order_flow")}, "-", "+");
    // Each entry is an id followed by a flat list of field, value, field, value, hence elements[1]
    // and the step of two.
    for (const auto& e : r.elements) {
        const auto& f = e.elements[1].elements;
        for (size_t i = 0; i + 1 < f.size(); i += 2)
            if (f[i].str == "data") out.push_back(nlohmann::json::parse(f[i + 1].str));
    }
    return out;
}

int64_t OrderFlow::OutboxRows() { return std::stoll(One("SELECT COUNT(*) FROM mall_order_flow_outbox")); }

int OrderFlow::LogLines(const std::string& text) {
    std::istringstream in(logs_.str());
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace orderflowtest
