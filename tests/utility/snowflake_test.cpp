// The time-ordered id generator: both layouts, machine ids, and ids that stay unique and rising
// when the clock stands still, steps back or is shared by many threads.
#include "utility/snowflake/snowflake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/env.h"
#include "utility/cfgutil/cfgutil.h"

namespace utility_snowflake_test {
namespace {

using snowflake::Generator;
using snowflake::kCheckoutLayout;
using snowflake::kGuestLayout;

int64_t TickOf(const snowflake::Layout& l, int64_t id) { return id >> (l.machineBits + l.sequenceBits); }

TEST(Snowflake, LayoutsPlaceTimeMachineAndSequence) {
    // Guest ids keep 1 ms ticks and 41/10/12 bits.
    Generator guest(kGuestLayout, 1, 0, [] { return int64_t{3}; });
    EXPECT_EQ(guest.NextId(), (int64_t{3} << 22) | (1 << 12));
    EXPECT_EQ(guest.NextId(), (int64_t{3} << 22) | (1 << 12) | 1);
    EXPECT_EQ(kGuestLayout.TimeBits(), 41);

    // Checkout ids: 10 ms ticks, 39/16/8 bits, the epoch of the generator.
    Generator order(kCheckoutLayout, 0x0203, snowflake::kEpoch2022Ms,
                    [] { return snowflake::kEpoch2022Ms + 1234567; });
    EXPECT_EQ(order.NextId(), (int64_t{123456} << 24) | (0x0203 << 8));
    EXPECT_EQ(order.NextText(), std::to_string((int64_t{123456} << 24) | (0x0203 << 8) | 1));
    EXPECT_EQ(kCheckoutLayout.TimeBits(), 39);
    Generator unix(kCheckoutLayout, 7, snowflake::kEpoch1970Ms, [] { return int64_t{1000}; });
    EXPECT_EQ(TickOf(kCheckoutLayout, unix.NextId()), 100);

    EXPECT_THROW(Generator(kGuestLayout, -1, 0), std::invalid_argument);
    EXPECT_THROW(Generator(kGuestLayout, 1024, 0), std::invalid_argument);
    EXPECT_NO_THROW(Generator(kGuestLayout, 1023, 0));
    EXPECT_THROW(Generator(kCheckoutLayout, 65536, 0), std::invalid_argument);
    EXPECT_NO_THROW(Generator(kCheckoutLayout, 65535, 0));
}

TEST(Snowflake, AFullTickWaitsForTheNext) {
    // The clock reads one instant for the first 257 reads, then the next tick.
    for (auto layout : {kCheckoutLayout, kGuestLayout}) {
        int64_t per = layout.MaxSequence() + 1;
        int64_t reads = 0;
        Generator gen(layout, 9, 0, [&] { return reads++ < per + 1 ? int64_t{5000} : 5000 + layout.tickMs; });
        int64_t first = TickOf(layout, gen.NextId());
        for (int64_t i = 1; i < per; ++i) ASSERT_EQ(TickOf(layout, gen.NextId()), first);
        int64_t next = gen.NextId();  // the 257th (4097th) id
        EXPECT_EQ(TickOf(layout, next), first + 1);
        EXPECT_EQ(next & layout.MaxSequence(), 0);
        EXPECT_GT(reads, per + 1);  // it read the clock again: it waited rather than running ahead
    }
}

TEST(Snowflake, IdsRiseWhateverTheClockDoes) {
    struct Case {
        const char* name;
        std::vector<int64_t> clock;  // ms after the epoch, one reading per id
    } cases[] = {
        {"a clock stepping back 20 ms", {1000, 1005, 1010, 990, 990, 995, 1000, 1020}},
        {"a clock far behind for a full tick", std::vector<int64_t>(600, 10)},
        {"a rising clock", {10, 20, 30, 10000}},
    };
    for (const auto& c : cases) {
        size_t at = 0;
        // After the readings a clock that stood back ends behind: ids borrow ticks meanwhile.
        std::vector<int64_t> clock = c.clock;
        if (clock.size() == 600) clock.insert(clock.begin(), 5000);
        Generator gen(kCheckoutLayout, 5, 0, [&] { return clock[std::min(at++, clock.size() - 1)]; });
        int64_t last = -1;
        for (size_t i = 0; i < clock.size(); ++i) {
            int64_t id = gen.NextId();
            ASSERT_GT(id, last) << c.name << " #" << i;
            EXPECT_EQ((id >> 8) & 0xFFFF, 5) << c.name;
            last = id;
        }
    }
}

TEST(Snowflake, ManyThreadsNeverShareAnId) {
    Generator gen(kCheckoutLayout, 77, snowflake::kEpoch2022Ms);
    constexpr int kThreads = 8, kEach = 12500;
    std::vector<std::vector<int64_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            got[t].reserve(kEach);
            for (int i = 0; i < kEach; ++i) got[t].push_back(gen.NextId());
        });
    for (auto& t : threads) t.join();
    std::vector<int64_t> all;
    for (auto& g : got) {
        EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
        all.insert(all.end(), g.begin(), g.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 100000u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// A machine id that the test moves, or takes away (Current then throws).
struct MovingHold : snowflake::MachineHold {
    std::atomic<int64_t> id{3};
    int64_t Current() const override {
        if (id < 0) throw std::runtime_error("lapsed");
        return id;
    }
};

TEST(Snowflake, AHeldMachineIdIsAskedForEveryId) {
    auto hold = std::make_shared<MovingHold>();
    int64_t now = 1000;
    Generator gen(kCheckoutLayout, hold, 0, [&] { return now; });
    EXPECT_EQ((gen.NextId() >> 8) & 0xFFFF, 3);
    hold->id = 9;
    const int64_t moved = gen.NextId();
    EXPECT_EQ((moved >> 8) & 0xFFFF, 9);
    EXPECT_EQ(moved & 0xFF, 1);  // the same tick, the next sequence
    // No id while the hold is away, and the generator goes on once it is back.
    hold->id = -1;
    EXPECT_THROW(gen.NextId(), std::runtime_error);
    hold->id = 65536;  // beyond 16 bits
    EXPECT_THROW(gen.NextId(), std::invalid_argument);
    hold->id = 9;
    now += 10;
    const int64_t back = gen.NextId();
    EXPECT_GT(back, moved);
    EXPECT_EQ((back >> 8) & 0xFFFF, 9);
    EXPECT_THROW(Generator(kGuestLayout, std::shared_ptr<const snowflake::MachineHold>(), 0),
                 std::invalid_argument);

    // A process machine id: fixed until a hold is installed.
    auto process = std::make_shared<snowflake::ProcessMachineId>(1000);
    Generator guest(kGuestLayout, process, 0, [&] { return now; });
    EXPECT_EQ((guest.NextId() >> 12) & 0x3FF, 1000);
    process->Install(hold);
    EXPECT_EQ((guest.NextId() >> 12) & 0x3FF, 9);
}

TEST(Snowflake, MachineIdsComeFromThePrivateAddressOrTheSetting) {
    auto ip = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (a << 24) | (b << 16) | (c << 8) | d;
    };
    struct Case {
        std::vector<uint32_t> addresses;
        int64_t id;  // -1: none is private
    } cases[] = {
        {{ip(10, 1, 2, 3)}, 0x0203},
        {{ip(192, 0, 2, 2), ip(172, 16, 9, 1)}, 0x0901},
        {{ip(172, 31, 255, 254)}, 0xFFFE},
        {{ip(192, 168, 1, 7), ip(10, 0, 0, 1)}, 0x0107},
        {{ip(172, 32, 0, 1), ip(8, 8, 8, 8), ip(192, 0, 2, 2)}, -1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        auto got = snowflake::PrivateAddressMachineId(c.addresses);
        if (c.id < 0)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got.value_or(-1), c.id);
    }

    auto dir = std::filesystem::temp_directory_path() / testsupport::UniqueName("tarvo_sf_");
    std::filesystem::create_directory(dir);
    auto path = dir / "config.yaml";
    struct SettingCase {
        std::string yaml;
        int64_t id;  // -1: refused
    } settings[] = {
        {"server:\n  address: \"x\"\n", 1000},  {"server:\n  machineId: 0\n", 0},
        {"server:\n  machineId: 1023\n", 1023}, {"server:\n  machineId: 1024\n", -1},
        {"server:\n  machineId: -3\n", -1},
    };
    auto hostPrivate = snowflake::PrivateAddressMachineId(snowflake::HostIPv4Addresses());
    for (const auto& c : settings) {
        std::ofstream(path, std::ios::trunc) << c.yaml;
        cfgutil::SetPath(path.string());
        if (c.id < 0) {
            EXPECT_THROW(snowflake::MachineId(), std::runtime_error) << c.yaml;
        } else {
            EXPECT_EQ(snowflake::MachineId(), c.id) << c.yaml;
            // A host without a private address takes the setting.
            EXPECT_EQ(snowflake::HostMachineId(), hostPrivate.value_or(c.id)) << c.yaml;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace utility_snowflake_test
