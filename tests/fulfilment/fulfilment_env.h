// Fulfilment of paid orders against a scratch database, a Redis key prefix of the suite's own
// (locks and the Redis-streams queue) and loopback fakes reached through httpclient routing:
// YTO's message API at yto.test (it recomputes the digest of the bytes it got), the parcel API
// at parcel.test, the legacy payment service at legacy.test (token and declaration form) and
// the sourcing platform's partner fake (filing queries and the order push).
//
// The seed: shop 101 (merchant number 12345, a push account), warehouse 11 in CN with its
// contact, goods 7 (0.35 kg) and 8 (1.2 kg) with SKUs 1 and 2, and the paid two-line order
// "O-1" (pay way 1, ORDER_WAIT_SHIP) that took its stock from warehouse 11.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/log_capture.h"
#include "tests/support/partner_fake.h"

namespace fulfiltest {

using Json = nlohmann::ordered_json;

inline constexpr int64_t kShop = 101;
inline constexpr const char* kOrder = "O-1";
inline constexpr const char* kIdNumber = "110101199001011234";
inline constexpr const char* kYtoKey = "k-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd";
inline constexpr const char* kPartnerCode = "P0123456789abcdef0123456789abcde";
inline constexpr const char* kParcelPassword = "parcel-pw-7";

// One message YTO's fake received.
struct YtoCall {
    std::string msgType;
    Json body;
    bool digestOk = false;   // data_digest is Base64(MD5(bytes + key))
    bool headersOk = false;  // partner_code, Content-Type and a numeric msg_id
};

class Fulfilment : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    // The seed and the fakes' scripts and records afresh (SetUp does it; tables of cases too).
    static void Reset();

    static void Exec(const std::string& sql);
    // The failure's text ("<coded N>" for a coded one), "" when f succeeds.
    static std::string ErrorOf(const std::function<void()>& f);
    static std::string One(const std::string& sql);

    // The YTO fake's calls of that message type ("" every one).
    static std::vector<YtoCall> YtoCalls(const std::string& msgType = "");
    // The parcel fake's request bodies.
    static std::vector<Json> Parcels();
    // The declarations the legacy fake got: their form fields, with "Authorization".
    static std::vector<std::map<std::string, std::string>> Declarations();
    // Rows of the order's push log.
    static int64_t Pushes();
    // The log lines since the test began.
    std::string Logs() const { return logs_.Text(); }

    // Scripted answers (reset by SetUp).
    static inline std::mutex mu_;
    static inline std::string placeReply_;  // PLACE_ORDER
    static inline std::string faceReply_;   // RETURN_FACE
    static inline int placeDelayMs_ = 0;
    static inline std::string parcelReply_;
    static inline bool parcelHang_ = false;
    static inline std::atomic<int> parcelInFlight_{0}, parcelMaxInFlight_{0};

    // The answer of a successful placement with that waybill number.
    static std::string PlaceOk(const std::string& number);
    // A successful parcel answer with that waybill id.
    static std::string ParcelOk(int64_t incrementId);

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::unique_ptr<testsupport::FakeHttpServer> yto_, parcel_, legacy_;
    static inline std::unique_ptr<testsupport::PartnerFake> partner_;
    static inline std::mutex recMu_;
    static inline std::vector<YtoCall> ytoCalls_;
    static inline std::vector<Json> parcelCalls_;
    static inline std::vector<std::map<std::string, std::string>> declarations_;

    testsupport::LogCapture logs_;
    model::Context ctx_ = model::Context::Background();
};

}  // namespace fulfiltest
