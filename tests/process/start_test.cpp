// The start-up sequence of the executable, run as a child process in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "tests/support/env.h"
#include "tests/support/process.h"

namespace {

using testsupport::ProcessResult;

std::string Both(const ProcessResult& r) { return r.out + r.err; }

// One scratch database for the binary: the first start installs it, the others find it so.
class ProcessStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = std::make_unique<testsupport::ScratchDb>(); }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TarvoDir>(db_->Name(), testsupport::UniqueName("ps_") + ":");
    }
    void WriteConfig(const std::string& text) { dir_->WriteFile("config/config.yaml", text); }
    ProcessResult Run(const std::string& args) { return dir_->Run(args); }

    static inline std::unique_ptr<testsupport::ScratchDb> db_;
    std::unique_ptr<testsupport::TarvoDir> dir_;
};

TEST_F(ProcessStart, MissingConfigStopsWithItsMessage) {
    std::filesystem::remove(dir_->Path() / "config" / "config.yaml");
    auto r = Run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find(
            "config/config.yaml is not exist, please copy config.example.yaml to config.yaml and modify it"),
        std::string::npos)
        << Both(r);
    // Help is printed after the start-up steps, so a missing config still stops the process.
    r = Run("worker -h");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Both(r).find("queue消费者启动"), std::string::npos) << Both(r);
}

TEST_F(ProcessStart, MissingOrShortVersionStops) {
    std::filesystem::remove(dir_->Path() / "version");
    auto r = Run("worker -h");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mission version"), std::string::npos) << Both(r);

    dir_->WriteFile("version", "v1.\n");
    r = Run("worker -h");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("version is broken: v1."), std::string::npos) << Both(r);
}

TEST_F(ProcessStart, CommandHelpShowsUsageAndBrief) {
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
        EXPECT_EQ(r.status, 0) << c.cmd << "\n" << Both(r);
        EXPECT_NE(r.out.find(c.usage), std::string::npos) << c.cmd << "\n" << Both(r);
        EXPECT_NE(r.out.find(c.brief), std::string::npos) << c.cmd << "\n" << Both(r);
    }
}

TEST_F(ProcessStart, ServerChecksItsSettings) {
    std::string good = testsupport::Slurp(dir_->Path() / "config" / "config.yaml");
    WriteConfig("server: [unclosed\n");
    auto r = Run("");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(Both(r).find("get config error:"), std::string::npos) << Both(r);
    EXPECT_NE(Both(r).find("please make sure the config/config.yaml is a yaml file"), std::string::npos)
        << Both(r);

    WriteConfig(std::regex_replace(good, std::regex("serverRoot: [^\n]*"), "serverRoot: \"\""));
    r = Run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("serverRoot is empty"), std::string::npos) << Both(r);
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
    // The fixture's configuration holds long keys of 'c' (console) and 'm' (storefront).
    std::string good = testsupport::Slurp(dir_->Path() / "config" / "config.yaml");
    for (const auto& c : cases) {
        std::string cfg = good;
        cfg.replace(cfg.find(std::string(64, 'c')), 64, c.jwt);
        cfg.replace(cfg.find(std::string(64, 'm')), 64, c.mall);
        WriteConfig(cfg);
        auto r = Run("");
        EXPECT_EQ(r.status, 1) << Both(r);
        EXPECT_NE(Both(r).find(c.named), std::string::npos) << Both(r);
    }
}

TEST_F(ProcessStart, UnbuiltCommandsSaySo) {
    for (const char* cmd : {"worker", "after", "updatedata", "translate", "inputTrans"}) {
        auto r = Run(cmd);
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_NE(Both(r).find("not built yet"), std::string::npos) << cmd << "\n" << Both(r);
    }
}

}  // namespace
