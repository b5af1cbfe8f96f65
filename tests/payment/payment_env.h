// Shared parts of the payment tests: fakes reached under service host names through
// httpclient routing (the fakes' certificates trusted), and error helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_http.h"
#include "utility/httpclient/httpclient.h"
#include "xerror/xerror.h"

namespace paytest {

// Requests for https://<host> reach the fake of the same index; every fake's certificate is trusted.
inline void Route(const std::vector<std::pair<std::string, const testsupport::FakeHttpServer*>>& hosts) {
    httpclient::Routing r;
    for (const auto& [host, fake] : hosts) {
        r.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(fake->Port()));
        r.caPem += fake->CertPem();
    }
    httpclient::SetRouting(r);
}

// The text of the plain error f throws ("<coded N>" for a coded one, "" for none).
inline std::string ErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const xerror::Error& e) {
        return "<coded " + std::to_string(e.Code()) + ">";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace paytest
