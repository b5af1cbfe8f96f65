// The time-ordered id generator: layout, worker ids, and ids that stay unique and rising when
// the clock stands still or steps back.
#include "utility/snowflake/snowflake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/env.h"
#include "utility/cfgutil/cfgutil.h"

namespace {

TEST(Snowflake, IdsRiseWhateverTheClockDoes) {
    struct Case {
        const char* name;
        std::vector<int64_t> clock;  // the clock's readings, relative to the epoch, one per id
    } cases[] = {
        {"a still clock", std::vector<int64_t>(5000, 7)},  // more than a millisecond's 4096 ids
        {"a clock stepping back", {50, 51, 40, 40, 52, 10}},
        {"a rising clock", {1, 2, 3, 1000}},
    };
    for (const auto& c : cases) {
        size_t at = 0;
        snowflake::Generator gen(5, 0, [&] { return c.clock[at++]; });
        int64_t last = -1;
        for (size_t i = 0; i < c.clock.size(); ++i) {
            int64_t id = gen.NextId();
            ASSERT_GT(id, last) << c.name << " #" << i;
            EXPECT_EQ((id >> 12) & 1023, 5) << c.name;
            last = id;
        }
    }
    snowflake::Generator gen(1, 0, [] { return int64_t{3}; });
    EXPECT_EQ(gen.NextId(), (int64_t{3} << 22) | (1 << 12));
    EXPECT_EQ(gen.NextId(), (int64_t{3} << 22) | (1 << 12) | 1);
}

TEST(Snowflake, WorkerIdsComeFromTheSetting) {
    EXPECT_THROW(snowflake::Generator(-1), std::invalid_argument);
    EXPECT_THROW(snowflake::Generator(1024), std::invalid_argument);
    EXPECT_NO_THROW(snowflake::Generator(1023));

    auto dir = std::filesystem::temp_directory_path() / testsupport::UniqueName("tarvo_sf_");
    std::filesystem::create_directory(dir);
    auto path = dir / "config.yaml";
    struct Case {
        std::string yaml;
        int64_t id;  // -1: refused
    } cases[] = {
        {"server:\n  address: \"x\"\n", 1000},  {"server:\n  machineId: 0\n", 0},
        {"server:\n  machineId: 1023\n", 1023}, {"server:\n  machineId: 1024\n", -1},
        {"server:\n  machineId: -3\n", -1},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.yaml;
        cfgutil::SetPath(path.string());
        if (c.id < 0)
            EXPECT_THROW(snowflake::MachineId(), std::runtime_error) << c.yaml;
        else
            EXPECT_EQ(snowflake::MachineId(), c.id) << c.yaml;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
