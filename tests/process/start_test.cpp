// The start-up sequence of the executable, run as a child process in a scratch directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/env.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;  // stdout and stderr together
};

class ProcessStart : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / testsupport::UniqueName("tarvo_start_");
        std::filesystem::create_directories(dir_ / "config");
        std::ofstream(dir_ / "version") << "v1.0.0";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void WriteConfig(const std::string& text) { std::ofstream(dir_ / "config" / "config.yaml") << text; }

    RunResult Run(const std::string& args) {
        std::string cmd = "cd '" + dir_.string() + "' && '" TARVO_BINARY "' " + args + " 2>&1";
        RunResult r;
        FILE* p = popen(cmd.c_str(), "r");
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }

    std::filesystem::path dir_;
};

TEST_F(ProcessStart, MissingConfigStopsWithItsMessage) {
    auto r = Run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("config/config.yaml is not exist, please copy config.example.yaml to config.yaml and modify it"),
              std::string::npos)
        << r.out;
}

TEST_F(ProcessStart, MissingOrShortVersionStops) {
    std::filesystem::remove(dir_ / "version");
    auto r = Run("worker -h");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("mission version"), std::string::npos) << r.out;

    std::ofstream(dir_ / "version") << "v1.";
    r = Run("worker -h");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("version is broken: v1."), std::string::npos) << r.out;
}

TEST_F(ProcessStart, CommandHelpShowsUsageAndBrief) {
    WriteConfig("server:\n  serverRoot: public\n");
    struct Case {
        const char* cmd;
        const char* usage;
        const char* brief;
    } cases[] = {
        {"worker -h", "tarvo worker -h", "queue消费者启动"},
        {"after -h", "tarvo after -h", "http服务启动后，其他附加命令"},
        {"updatedata -h", "tarvo updatedata -h", "updateData更新数据"},
        {"translate -h", "tarvo translate -h", "翻译i18n文件"},
        {"documentMallTrans -h", "tarvo documentMallTrans -h", "http服务启动后，其他附加命令"},
        {"-h", "main [COMMAND] -h", "default server start"},
    };
    for (const auto& c : cases) {
        auto r = Run(c.cmd);
        EXPECT_EQ(r.status, 0) << c.cmd << "\n" << r.out;
        EXPECT_NE(r.out.find(c.usage), std::string::npos) << c.cmd << "\n" << r.out;
        EXPECT_NE(r.out.find(c.brief), std::string::npos) << c.cmd << "\n" << r.out;
    }
}

TEST_F(ProcessStart, HelpStillNeedsTheConfigFile) {
    // Help is printed after the start-up steps, so a missing config still stops the process.
    auto r = Run("worker -h");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("queue消费者启动"), std::string::npos) << r.out;
}

}  // namespace

namespace {

TEST_F(ProcessStart, ServerChecksItsSettings) {
    WriteConfig("server: [unclosed\n");
    auto r = Run("");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("get config error:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("please make sure the config/config.yaml is a yaml file"), std::string::npos) << r.out;

    WriteConfig("server:\n  serverRoot: \"\"\n");
    r = Run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("serverRoot is empty"), std::string::npos) << r.out;
}

TEST_F(ProcessStart, EmptyOrShortSigningKeyStopsTheServer) {
    const std::string longKey = "0123456789abcdef0123456789abcdef";
    struct {
        std::string jwt, mall, named;
    } cases[] = {
        {"", longKey, "`jwt.sign` is not set"},
        {"short", longKey, "`jwt.sign` is too short"},
        {longKey, "", "`jwtmall.sign` is not set"},
    };
    for (const auto& c : cases) {
        WriteConfig("server:\n  serverRoot: public\njwt:\n  sign: \"" + c.jwt + "\"\njwtmall:\n  sign: \"" + c.mall +
                    "\"\n");
        auto r = Run("");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
    }
}

TEST_F(ProcessStart, UnbuiltCommandsSaySo) {
    WriteConfig("server:\n  serverRoot: public\n");
    for (const char* cmd : {"after", "updatedata", "translate", "inputTrans"}) {
        auto r = Run(cmd);
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_NE(r.out.find("not built yet"), std::string::npos) << cmd << "\n" << r.out;
    }
}

}  // namespace
