// The configuration reader on files that are not what it expects.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/env.h"
#include "utility/cfgutil/cfgutil.h"

namespace utility_cfgutil_test {
namespace {

// A configuration file of its own in a private folder, removed with the test.
class CfgFile : public ::testing::Test {
protected:
    void Write(const std::string& text) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        cfgutil::SetPath(path_.string());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_ = std::filesystem::temp_directory_path() / testsupport::UniqueName("tarvo_cfgt_");
    std::filesystem::path path_ = [this] {
        std::filesystem::create_directory(dir_);
        return dir_ / "config.yaml";
    }();
};

// Found by fuzzing: a value that is not UTF-8 made GetJson throw the JSON library's error.
TEST_F(CfgFile, BytesThatAreNotUtf8ReadWithoutFailing) {
    Write("server:\n  address: \"127.0\xa2\xa2.0.1:0\"\n  list: [a, \"\xff\"]\n");
    EXPECT_EQ(cfgutil::Get("server.address"), "127.0\xa2\xa2.0.1:0");
    EXPECT_EQ(cfgutil::GetJson("server.address"), "\"127.0\xef\xbf\xbd\xef\xbf\xbd.0.1:0\"");
    EXPECT_EQ(cfgutil::GetJson("server.list"), "[\"a\",\"\xef\xbf\xbd\"]");
}

// Found by fuzzing: an alias inside the node it names recursed until the stack ran out.
TEST_F(CfgFile, BrokenFileIsAConfigError) {
    std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 8; ++i) {  // ten times more values at each level: 10^8 in the end
        std::string p = "a" + std::to_string(i - 1);
        laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*" + p;
        for (int k = 0; k < 9; ++k) laughs += ", *" + p;
        laughs += "]\n";
    }
    for (std::string text : {std::string("server: [\n  - a: {b\n"), std::string("a: b: c\n"),
                             std::string("base: &b\n  x: 1\n  self:\n    <<: *b\n"), laughs}) {
        Write(text);
        EXPECT_THROW(cfgutil::Check(), cfgutil::ConfigError) << text;
        EXPECT_THROW(cfgutil::GetJson("server"), cfgutil::ConfigError) << text;
    }
}

// Each thread keeps the reading it last used: a rewrite, a removal and a restore of the file are
// each seen by the very next read, in this thread and in one that read the file before.
TEST_F(CfgFile, ChangesAreSeenByTheNextReadOfEveryThread) {
    Write("server:\n  address: \"a\"\n");
    std::string seen;
    auto other = [&] { std::thread([&] { seen = cfgutil::Get("server.address"); }).join(); };
    // One thread reads twice around the changes, as a long-lived worker does.
    std::string inWorker;
    bool ready = false, go = false, done = false;
    std::mutex mu;
    std::condition_variable cv;
    std::thread worker([&] {
        std::unique_lock lk(mu);
        inWorker = cfgutil::Get("server.address");
        ready = true;
        cv.notify_all();
        cv.wait(lk, [&] { return go; });
        inWorker = cfgutil::Get("server.address");
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return ready; });
    }
    EXPECT_EQ(inWorker, "a");
    ASSERT_EQ(cfgutil::Get("server.address"), "a");

    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "server:\n  address: \"bb\"\n";
    EXPECT_EQ(cfgutil::Get("server.address"), "bb");
    other();
    EXPECT_EQ(seen, "bb");
    {
        std::unique_lock lk(mu);
        go = true;
        cv.notify_all();
        cv.wait(lk, [&] { return done; });
    }
    worker.join();
    EXPECT_EQ(inWorker, "bb");

    std::filesystem::remove(path_);
    EXPECT_THROW(cfgutil::Get("server.address"), cfgutil::ConfigError);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "server:\n  address: \"ccc\"\n";
    EXPECT_EQ(cfgutil::Get("server.address"), "ccc");
    other();
    EXPECT_EQ(seen, "ccc");
}

// A request's steps read one version of the file: a rewrite in the middle of the scope is seen
// once it ends, a new path at once.
TEST_F(CfgFile, AScopeReadsOneVersion) {
    Write("server:\n  address: \"a\"\n");
    {
        cfgutil::RequestScope scope;
        EXPECT_EQ(cfgutil::Get("server.address"), "a");
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << "server:\n  address: \"bb\"\n";
        EXPECT_EQ(cfgutil::Get("server.address"), "a");
        {
            cfgutil::RequestScope inner;
            EXPECT_EQ(cfgutil::Get("server.address"), "a");
        }
        EXPECT_EQ(cfgutil::Get("server.address"), "a");
        const auto other = dir_ / "other.yaml";
        std::ofstream(other, std::ios::binary | std::ios::trunc) << "server:\n  address: \"ccc\"\n";
        cfgutil::SetPath(other.string());
        EXPECT_EQ(cfgutil::Get("server.address"), "ccc");
        cfgutil::SetPath(path_.string());
    }
    EXPECT_EQ(cfgutil::Get("server.address"), "bb");
}

}  // namespace
}  // namespace utility_cfgutil_test
