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
