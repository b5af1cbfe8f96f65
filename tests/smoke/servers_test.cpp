// The local servers that scripts/test starts are reachable.
#include <gtest/gtest.h>
#include <hiredis.h>

#include "tests/support/env.h"

TEST(Smoke, MariaDbAcceptsScratchDatabase) {
    testsupport::ScratchDb db;
    db.Exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10)); INSERT INTO t VALUES (1, 'ä');");
}

TEST(Smoke, RedisAnswersPing) {
    redisContext* c = redisConnect("127.0.0.1", testsupport::TestRedisPort());
    ASSERT_TRUE(c != nullptr);
    ASSERT_EQ(c->err, 0) << c->errstr;
    auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
    ASSERT_TRUE(r != nullptr);
    EXPECT_STREQ(r->str, "PONG");
    freeReplyObject(r);
    redisFree(c);
}

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

// The test configuration holds the database password: only its owner may read it, and it is
// gone when the process that wrote it exits (a forked child leaves its parent's copy alone).
TEST(Smoke, TestConfigIsPrivateAndRemovedAtExit) {
    std::string path = testsupport::WriteTestConfig("", "smoke_");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string dir = std::filesystem::path(path).parent_path().string();
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        std::string own = testsupport::WriteTestConfig("", "smoke_child_");
        ssize_t n = ::write(fds[1], own.data(), own.size());
        ::close(fds[1]);
        std::exit(n == static_cast<ssize_t>(own.size()) ? 0 : 1);  // runs the exit handlers
    }
    ::close(fds[1]);
    std::string childPath;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) childPath.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(childPath.empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(childPath).parent_path())) << childPath;
    EXPECT_TRUE(std::filesystem::exists(path));  // the parent's own copy stays until it exits
}
