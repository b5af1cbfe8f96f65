// The order state machine's suite: a scratch database with the schema, a Redis key prefix of its
// own, and a broker of its own (a redis-server on a free port, which the tests stop and start)
// behind the Redis-streams queue driver. The topic prefix is a setting of the suite's, so the
// tests name topics only through the queue layer.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "tests/support/env.h"

namespace orderflowtest {

inline constexpr int64_t kShopA = 101;
inline constexpr int64_t kShopB = 202;

class OrderFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The broker process.
    static void StartBroker();
    static void StopBroker();

    // Inserts an order of the shop in the status.
    static void AddOrder(const std::string& orderId, int64_t shopId, const std::string& status);
    static std::string StatusOf(const std::string& orderId);
    static std::string One(const std::string& sql);
    // The bodies on the order-flow topic (its full name from the queue layer), oldest first.
    static std::vector<nlohmann::json> Messages();
    static int64_t OutboxRows();
    // The log lines written since the test began that contain the text.
    static int LogLines(const std::string& text);

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline int brokerPort_ = 0;
    static inline int brokerPid_ = 0;
    static inline std::ostringstream logs_;
    model::Context ctx_ = model::Context::Background();
};

}  // namespace orderflowtest
