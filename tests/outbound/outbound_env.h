// Shared fixture of the outside-service clients: a scratch database with the schema, a test
// config with the store-service settings, the settings service registered.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/logic/admin/config/config.h"
#include "app/model/context.h"
#include "app/service/admin/config.h"
#include "db/database.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/schema.h"
#include "tests/support/suites.h"
#include "utility/httpclient/httpclient.h"

namespace outbound {

class Outbound : public testsupport::SchemaSuite {
protected:
    void SetUp() override {
        Configure("");
        service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
    }
    void TearDown() override { httpclient::SetRouting({}); }
    void Configure(const std::string& baseUrl) {
        testsupport::WriteTestConfig(
            db_->Name(), testsupport::UniqueName("ob_"),
            "operator:\n  baseUrl: \"" + baseUrl + "\"\n  accessToken: \"tok-1\"\n  authCode: \"code-1\"\n");
        db::DB().Reload();
    }
    // Requests for these hosts reach the fake, which the client trusts.
    static void Route(const testsupport::FakeHttpServer& fake, const std::vector<std::string>& hosts) {
        httpclient::Routing r;
        for (const auto& h : hosts)
            r.connectTo.push_back(h + ":443:127.0.0.1:" + std::to_string(fake.Port()));
        r.caPem = fake.CertPem();
        httpclient::SetRouting(r);
    }

    model::Context ctx_ = model::Context::Background();
};

}  // namespace outbound
