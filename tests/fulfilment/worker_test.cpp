// The order-flow worker over the Redis-streams queue: messages published on the topic, read by
// listeners of the group, each case checked by what reached the fakes and what was logged.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/factory/queue/queue.h"
#include "app/service/job/job.h"
#include "app/service/redisservice/pool.h"
#include "boot/queue.h"
#include "boot/worker/topic.h"
#include "tests/fulfilment/fulfilment_env.h"

namespace fulfiltest {
namespace {

using redisservice::Key;

std::string Flow(const std::string& orderId, const std::string& status) {
    return Json{{"create", "2026-01-02 03:04:05"}, {"order_id", orderId}, {"status", status}}.dump();
}

class Worker : public Fulfilment {
protected:
    void SetUp() override {
        Fulfilment::SetUp();
        redisservice::Options o;
        o.port = testsupport::TestRedisPort();
        o.prefix = prefix_;
        pool_ = std::make_unique<redisservice::Pool>(o);
    }
    void TearDown() override {
        Stop();
        Fulfilment::TearDown();
    }

    static std::string Topic() { return worker::NewTopic("order_flow"); }
    void Publish(const std::string& body) { job::SendJson(ctx_, body, "order_flow"); }

    // Listeners of the group on consumers of their own, as separate worker processes run them.
    void Listen(int consumers) {
        for (int i = 0; i < consumers; ++i) {
            auto c = queue::InstanceConsumer();
            consumers_.push_back(c);
            threads_.emplace_back([this, c] {
                c->ListenReceiveMsgDo(Topic(), boot::ListenerHandler(ctx_, "order_flow", Topic()));
            });
        }
    }
    void Stop() {
        for (auto& c : consumers_) c->Stop();
        for (auto& t : threads_) t.join();
        consumers_.clear();
        threads_.clear();
    }

    // The group has read every entry of the stream and has none pending.
    bool Consumed() {
        auto groups = pool_->Command("XINFO", "GROUPS", Key{Topic()});
        if (groups.elements.empty()) return false;
        int64_t pending = -1;
        std::string last;
        const auto& g = groups.elements[0];
        for (size_t i = 0; i + 1 < g.elements.size(); i += 2) {
            if (g.elements[i].str == "pending") pending = g.elements[i + 1].integer;
            if (g.elements[i].str == "last-delivered-id") last = g.elements[i + 1].str;
        }
        auto top = pool_->Command("XREVRANGE", Key{Topic()}, "+", "-", "COUNT", 1);
        return pending == 0 && !top.elements.empty() && top.elements[0].elements[0].str == last;
    }
    int64_t Pending() {
        auto r = pool_->Command("XPENDING", Key{Topic()}, "tarvo");
        return r.elements.empty() ? 0 : r.elements[0].integer;
    }
    template <class F>
    static bool Eventually(F&& f, std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return f();
    }

    std::unique_ptr<redisservice::Pool> pool_;
    std::vector<std::shared_ptr<queue::MqConsumer>> consumers_;
    std::vector<std::thread> threads_;
};

TEST_F(Worker, EachMessageIsActedOnOnlyAsFarAsTheOrderAllows) {
    struct Case {
        const char* what;
        std::string sql;         // applied to the seed
        std::string placeReply;  // "" the seeded success
        std::string body;        // the message
        size_t placed, parcels, declared;
        int64_t pushed;
        std::vector<std::string> logged;  // texts the log must hold
    } cases[] = {
        {"shipped notice", "", "", Flow(kOrder, "ORDER_WAIT_RECEIPT"), 0, 0, 0, 0, {}},
        {"pay way 2",
         "UPDATE mall_order SET pay_way_id = 2",
         "",
         Flow(kOrder, "ORDER_WAIT_SHIP"),
         0,
         0,
         0,
         0,
         {}},
        {"YTO refuses",
         "",
         R"({"status":true,"errorCode":"FAIL","errorMsg":"no channel"})",
         Flow(kOrder, "ORDER_WAIT_SHIP"),
         1,
         0,
         0,
         0,
         {"获取运单号失败:O-1", "no channel"}},
        {"no merchant number",
         "UPDATE mall_shops SET payment_setter = '{}'",
         "",
         Flow(kOrder, "ORDER_WAIT_SHIP"),
         1,
         1,
         0,
         1,
         {"支付单推送失败:O-1", "商户号配置不存在"}},
        {"unknown order", "", "", Flow("O-404", "ORDER_WAIT_SHIP"), 0, 0, 0, 0, {"查询订单信息失败:O-404"}},
        {"order moved on",
         "UPDATE mall_order SET status = 'ORDER_AFTER_SALE'",
         "",
         Flow(kOrder, "ORDER_WAIT_SHIP"),
         0,
         0,
         0,
         0,
         {"ORDER_AFTER_SALE"}},
        {"paid order",
         "",
         "",
         Flow(kOrder, "ORDER_WAIT_SHIP"),
         1,
         1,
         1,
         1,
         {"获取运单号 YT100", "customsPaymentDeclare"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (!c.sql.empty()) Exec(c.sql);
        if (!c.placeReply.empty()) {
            std::lock_guard lk(mu_);
            placeReply_ = c.placeReply;
        }
        Publish(c.body);
        Listen(1);
        ASSERT_TRUE(Eventually([&] { return Consumed(); }));
        Stop();
        EXPECT_EQ(YtoCalls("PLACE_ORDER").size(), c.placed);
        EXPECT_EQ(Parcels().size(), c.parcels);
        EXPECT_EQ(Declarations().size(), c.declared);
        EXPECT_EQ(Pushes(), c.pushed);
        for (const auto& text : c.logged) EXPECT_NE(Logs().find(text), std::string::npos) << text;
        EXPECT_EQ(Logs().find(kIdNumber), std::string::npos);
        EXPECT_EQ(Logs().find(kYtoKey), std::string::npos);
        EXPECT_EQ(Logs().find(kParcelPassword), std::string::npos);
    }

    // The paid order's run: the waybill, the parcel row, the declaration's six fields with the
    // legacy service's bearer token, and the push.
    EXPECT_EQ(One("SELECT shipment_id FROM mall_order WHERE order_id = 'O-1'"), "YT100");
    EXPECT_EQ(One("SELECT incrementId FROM mall_order_waybill WHERE order_id = 'O-1'"), "5001");
    auto d = Declarations().at(0);
    EXPECT_EQ(d["path"], "/customs");
    EXPECT_EQ(d["Authorization"], "Bearer t-1");
    EXPECT_EQ(d["merchant_id"], "12345");
    EXPECT_EQ(d["action_type"], "ADD");
    EXPECT_EQ(d["order_id"], kOrder);
    EXPECT_EQ(d["customs"], "GUANGZHOU_ZS");
    EXPECT_EQ(d["cert_id"], kIdNumber);
    EXPECT_EQ(d["cert_name"], "Lee Ann");
    EXPECT_EQ(d.size(), 8u);  // the six fields, the header and the path
}

TEST_F(Worker, ABodyThatIsNoOrderFlowStaysUnacknowledged) {
    Publish("not json");
    Listen(1);
    ASSERT_TRUE(Eventually([&] { return Logs().find(Topic() + " worker err:") != std::string::npos; }));
    Stop();
    EXPECT_EQ(Pending(), 1);
    EXPECT_TRUE(YtoCalls().empty());
}

TEST_F(Worker, OneRunPerOrderWhenAMessageArrivesTwice) {
    {
        std::lock_guard lk(mu_);
        placeDelayMs_ = 1500;  // the first run is still placing when the copy arrives
    }
    // The relay published the message a second time: two listeners take one copy each.
    Publish(Flow(kOrder, "ORDER_WAIT_SHIP"));
    Publish(Flow(kOrder, "ORDER_WAIT_SHIP"));
    Listen(2);
    // The copy that found the order locked was left pending, came back and ran after the first.
    ASSERT_TRUE(Eventually([&] { return Pushes() == 2 && Consumed(); }, std::chrono::seconds(60)));
    Stop();
    EXPECT_NE(Logs().find(Topic() + " worker err:"), std::string::npos);
    EXPECT_EQ(YtoCalls("PLACE_ORDER").size(), 1u);
    EXPECT_EQ(YtoCalls("RETURN_FACE").size(), 2u);  // the second run fetched only the label
    EXPECT_EQ(Parcels().size(), 2u);
    EXPECT_EQ(parcelMaxInFlight_.load(), 1);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill"), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill_express"), "1");
    EXPECT_EQ(Declarations().size(), 2u);
    EXPECT_EQ(Logs().find(kIdNumber), std::string::npos);

    // Delivered again later: the label again, the parcel row as it was, declaration and push again.
    {
        std::lock_guard lk(mu_);
        placeDelayMs_ = 0;
        parcelReply_ = ParcelOk(6001);
    }
    Publish(Flow(kOrder, "ORDER_WAIT_SHIP"));
    Listen(1);
    ASSERT_TRUE(Eventually([&] { return Pushes() == 3 && Consumed(); }));
    Stop();
    EXPECT_EQ(YtoCalls("PLACE_ORDER").size(), 1u);
    EXPECT_EQ(YtoCalls("RETURN_FACE").size(), 3u);
    EXPECT_EQ(Parcels().size(), 3u);
    EXPECT_EQ(One("SELECT incrementId FROM mall_order_waybill"), "5001");
    EXPECT_EQ(Declarations().size(), 3u);
    EXPECT_EQ(One("SELECT shipment_id FROM mall_order WHERE order_id = 'O-1'"), "YT100");
}

}  // namespace
}  // namespace fulfiltest
