// Freight templates and freight calculation end to end: a real server on a free port over a
// scratch database with the schema and a Redis key prefix of its own. Shops 1 (the platform
// shop, quote currency USD) and 2 (quote currency CNY); the merchant role 2 reaches the
// /admin/postfee paths through a menu of its own.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/model/context.h"
#include "tests/support/env.h"

namespace postfeetest {

using Json = nlohmann::ordered_json;

class Postfee : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Empties the template, mode, interval, configuration and goods tables and puts both shops'
    // currency settings back.
    void SetUp() override;

public:
    // POSTs the JSON body to /admin + path with a console token of the shop and role (a staff
    // sub-account when sub > 0) and answers the reply envelope.
    static Json Post(int64_t shopId, const std::string& path, const Json& body, int role = 1,
                     int64_t sub = 0);
    static int64_t Code(int64_t shopId, const std::string& path, const Json& body, int role = 1,
                        int64_t sub = 0) {
        return Post(shopId, path, body, role, sub)["code"].get<int64_t>();
    }
    // The data of a call that must succeed.
    static Json Ok(int64_t shopId, const std::string& path, const Json& body, int role = 1);
    // A background context of a console caller in the shop.
    static model::Context Caller(int64_t shopId, int role = 1);
    static std::string Query(const std::string& sql);
    static int64_t Count(const std::string& sql) { return std::stoll(Query("SELECT COUNT(*) " + sql)); }
    static void Exec(const std::string& sql) { db_->Exec(sql); }

    static inline testsupport::ScratchDb* db_ = nullptr;
};

}  // namespace postfeetest
