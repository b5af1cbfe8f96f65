// The configuration reader on files that are not what it expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/env.h"
#include "utility/cfgutil/cfgutil.h"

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

}  // namespace
