// The console's customer features end to end: a real server on a free port over a scratch
// database with the schema and a Redis key prefix of its own. Shops 1 and 2; members 10 and 11
// are customers of shop 1 (11 also of shop 2, and banned in shop 1), 20 only of shop 2, 30 of no
// shop. Role 2 (a merchant) may call the customer paths of /admin/member; the storefront answers
// the domains shop1.test and shop2.test.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/env.h"

namespace customertest {

using Json = nlohmann::ordered_json;

class Customer : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Empties the tag, group, remark, grade and order tables.
    void SetUp() override;

    // POSTs the JSON body to /admin + path with the console token of the shop (0: a caller
    // without a shop) and the role (1 the administrator) and answers the reply envelope.
    static Json Post(int64_t shopId, const std::string& path, const Json& body = Json::object(),
                     int role = 1);
    // The data of a call that must succeed.
    static Json Ok(int64_t shopId, const std::string& path, const Json& body = Json::object(), int role = 1);
    static int64_t Code(int64_t shopId, const std::string& path, const Json& body = Json::object(),
                        int role = 1) {
        return Post(shopId, path, body, role)["code"].get<int64_t>();
    }
    // POSTs the JSON body to a storefront path with the shop's "domain" cookie (and the member's
    // token when given).
    static Json Mall(const std::string& domain, const std::string& path, const Json& body,
                     const std::string& token = "");
    // The storefront password login of the e-mail at the domain's shop (the captcha answered).
    static Json MallLogin(const std::string& domain, const std::string& email, const std::string& password);
    // The first column of the first row of a query, "" for none.
    static std::string Query(const std::string& sql);
    static int64_t Count(const std::string& sql) { return std::stoll(Query("SELECT COUNT(*) " + sql)); }
    static void Exec(const std::string& sql) { db_->Exec(sql); }
    // The values of one key over a list reply, as compact JSON text ("[10,11]").
    static std::string Column(const Json& list, const std::string& key);

    static inline testsupport::ScratchDb* db_ = nullptr;
};

// Whether the text is a time stamp "YYYY-MM-DD HH:MM:SS".
bool IsTimeText(const Json& v);

}  // namespace customertest
