// Test suites that share one scratch resource for all their tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/env.h"
#include "tests/support/schema.h"

namespace testsupport {

// A scratch database with the system's schema, made once for the suite (db_) and dropped after it.
class SchemaSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new ScratchDb();
        LoadSchema(*db_);
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    static inline ScratchDb* db_ = nullptr;
};

// A Redis key prefix of the suite's own (prefix_, given to a test config with no database);
// every key under it is removed after the suite.
class RedisSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = UniqueName("rs_") + ":";
        WriteTestConfig("", prefix_);
    }
    static void TearDownTestSuite() { DropRedisKeys(prefix_); }
    static inline std::string prefix_;
};

}  // namespace testsupport
