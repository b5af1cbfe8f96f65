// The queue worker command and the server's `queue.runWithMain`, run as child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/service/redisservice/pool.h"
#include "tests/support/env.h"
#include "tests/support/process.h"

namespace process_worker_test {
namespace {

using redisservice::Key;

// One scratch database for the binary: the first start installs it, the others find it so.
class QueueProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = std::make_unique<testsupport::ScratchDb>(); }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        prefix_ = testsupport::UniqueName("qp_") + ":";
        redisservice::Options o;
        o.port = testsupport::TestRedisPort();
        o.prefix = prefix_;
        pool_ = std::make_unique<redisservice::Pool>(o);
        dir_ = std::make_unique<testsupport::TarvoDir>(db_->Name(), prefix_);
    }
    void TearDown() override {
        if (pid_ > 0) dir_->Stop(pid_);
        dir_.reset();  // also removes the keys under the prefix
    }

    void WriteConfig(const std::string& queueExtra) {
        std::string redis = "127.0.0.1:" + std::to_string(testsupport::TestRedisPort());
        dir_->SetExtraYaml("queue:\n  driver: \"redis\"\n" + queueExtra + "  redis:\n    address: \"" + redis +
                           "\"\n");
    }

    void Start(const std::string& arg) { pid_ = dir_->Start(arg); }
    std::string Output() {
        return dir_->StartedOutput() + testsupport::Slurp(dir_->Path() / "started.err");
    }
    bool Eventually(const std::function<bool()>& f, int timeoutMs = 30000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    int64_t Groups(const std::string& stream) {
        try {
            return static_cast<int64_t>(pool_->Command("XINFO", "GROUPS", Key{stream}).elements.size());
        } catch (const redisservice::RedisError&) {
            return 0;  // no stream yet
        }
    }
    // Whether the group has read the stream's every entry and has none pending.
    bool Consumed(const std::string& stream) {
        if (Groups(stream) == 0) return false;
        auto g = pool_->Command("XINFO", "GROUPS", Key{stream}).elements[0];
        int64_t pending = -1;
        std::string last;
        for (size_t i = 0; i + 1 < g.elements.size(); i += 2) {
            if (g.elements[i].str == "pending") pending = g.elements[i + 1].integer;
            if (g.elements[i].str == "last-delivered-id") last = g.elements[i + 1].str;
        }
        auto top = pool_->Command("XREVRANGE", Key{stream}, "+", "-", "COUNT", 1);
        return pending == 0 && !top.elements.empty() && top.elements[0].elements[0].str == last;
    }

    static inline std::unique_ptr<testsupport::ScratchDb> db_;
    std::unique_ptr<testsupport::TarvoDir> dir_;
    std::string prefix_;
    std::unique_ptr<redisservice::Pool> pool_;
    pid_t pid_ = -1;
};

TEST_F(QueueProcess, WorkerListensToEveryTopicAndConsumes) {
    WriteConfig("");
    Start("worker");
    // One listener per topic with a worker: the mail topic's group appears.
    ASSERT_TRUE(Eventually([&] { return Groups("mallsend_email") == 1; })) << Output();
    // A mail for a shop that cannot be read is logged and acknowledged.
    pool_->Command("XADD", Key{"mallsend_email"}, "*", "id", "", "data", R"({"message_id":1,"shop_id":5})");
    ASSERT_TRUE(Eventually([&] { return Consumed("mallsend_email"); })) << Output();
    std::string out = Output();
    EXPECT_NE(out.find("queue worker starting..."), std::string::npos) << out;
    EXPECT_NE(out.find("emailHandleWorker收到的消息"), std::string::npos) << out;
    // Every listened topic has its worker in this build: none says it is not read.
    EXPECT_EQ(out.find("has no worker in this build"), std::string::npos) << out;
    ASSERT_TRUE(Eventually([&] { return Groups("mallorder_flow") == 1; })) << Output();
}

TEST_F(QueueProcess, ServerConsumesOnlyWithRunWithMain) {
    pool_->Command("XADD", Key{"mallsend_email"}, "*", "id", "", "data", "{}");
    WriteConfig("");
    Start("");
    ASSERT_TRUE(Eventually([&] { return Output().find("http server started") != std::string::npos; })) << Output();
    // The listeners would have started before the server did.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Groups("mallsend_email"), 0) << Output();
    dir_->Stop(pid_);
    pid_ = -1;

    WriteConfig("  runWithMain: true\n");
    Start("");
    ASSERT_TRUE(Eventually([&] { return Consumed("mallsend_email"); })) << Output();
}

}  // namespace
}  // namespace process_worker_test
