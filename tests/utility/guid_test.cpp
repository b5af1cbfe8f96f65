// Request ids: 32 characters of digits and lower-case letters, never the same twice, across
// threads and across a fork (a child must not hand out the bytes its parent drew); short row ids
// from the same random bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "utility/guid.h"

namespace guidtest {
namespace {

TEST(ReqId, ThirtyTwoBase36CharactersNeverRepeated) {
    std::mutex mu;
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<std::string> mine;
            for (int i = 0; i < 5000; ++i) mine.push_back(utility::NewReqId());
            std::lock_guard lk(mu);
            seen.insert(mine.begin(), mine.end());
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen.size(), 20000u);
    for (const auto& id : seen) {
        ASSERT_EQ(id.size(), 32u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << id;
    }
}

// Short row ids come from the same draw: spread over all 32 bits (a thousand of them meet at
// most once in a billion runs twice).
TEST(RowId, ThirtyTwoRandomBits) {
    std::set<uint32_t> seen;
    uint32_t anyBits = 0, allBits = ~0u;
    for (int i = 0; i < 1000; ++i) {
        uint32_t id = utility::NewUuid32();
        seen.insert(id);
        anyBits |= id;
        allBits &= id;
    }
    EXPECT_GE(seen.size(), 998u);
    EXPECT_EQ(anyBits, ~0u);
    EXPECT_EQ(allBits, 0u);
}

TEST(ReqId, AForkedChildDrawsItsOwn) {
    (void)utility::NewReqId();  // this thread's bytes are drawn
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string id = utility::NewReqId();
        ssize_t n = write(fds[1], id.data(), id.size());
        _exit(n == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string parent = utility::NewReqId();
    char buf[32];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = read(fds[0], buf + got, sizeof buf - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, sizeof buf);
    EXPECT_NE(std::string(buf, sizeof buf), parent);
}

}  // namespace
}  // namespace guidtest
