// The console's import connections and the import start: the caller's shop only, secrets
// sealed and masked, api_url checked against the resolver, the token kept out of the queue.
#include <gtest/gtest.h>

#include "app/service/admin/syn.h"
#include "app/service/redisservice/pool.h"
#include "app/service/syngoods/syngoods.h"
#include "tests/support/console_token.h"
#include "tests/support/streams.h"
#include "tests/syngoods/syngoods_env.h"

namespace syngoodstest {
namespace {

// Starts from a complete, valid body and replaces or adds the members in `over` one by one, so a
// test states only what it changes. Passing an id turns the insert into an update. `data` is
// itself JSON text inside a string, not a nested object.
Json Save(const Json& over) {
    Json body = {{"api_url", "https://qyn.test"}, {"syntype", "qyn"},      {"app_key", "partner"},
                 {"app_secret", "s3cr&t"},        {"token", "tok-secret"}, {"data", R"({"store_id":"7"})"}};
    for (auto& [k, v] : over.items()) body[k] = v;
    return SynGoods::Admin("/admin/synconfig/save", body);
}

TEST_F(SynGoods, SettingsStayInTheCallersShop) {
    // Written by SQL because a save through the console would land in the caller's own shop. Shop
    // 202 belongs to the fixture's second merchant.
    db_->Exec(
        "INSERT INTO admin_syn_config (id, shop_id, syn_type, api_url, app_key, data) VALUES "
        "(900, 202, 'qyn', 'https://b.test', 'b-key', '{}')");
    // One joined string of the row as it stands now; the same query after the foreign update and
    // delete must give exactly this text again.
    const std::string theirs =
        One("SELECT CONCAT_WS('|', shop_id, syn_type, api_url, app_key, data) FROM "
            "admin_syn_config WHERE id = 900");

    Json r = Save({});
    ASSERT_EQ(r["code"], 0) << r.dump();
    const int64_t id = r["data"]["id"].get<int64_t>();
    // Sealed at rest, masked in the list, clear in process.
    EXPECT_EQ(One("SELECT LEFT(app_secret, 7) FROM admin_syn_config WHERE id = " + std::to_string(id)),
              "enc:v1:");
    EXPECT_EQ(One("SELECT LEFT(token, 7) FROM admin_syn_config WHERE id = " + std::to_string(id)), "enc:v1:");
    Json list = Admin("/admin/synconfig/list", Json::object());
    // The table holds two rows at this point, so a size of 1 shows the shop filter at work. It is
    // an ASSERT because the next lines index element 0.
    ASSERT_EQ(list["data"]["list"].size(), 1u) << list.dump();
    EXPECT_EQ(list["data"]["list"][0]["id"], id);
    EXPECT_EQ(list["data"]["list"][0]["app_secret"], "******");
    EXPECT_EQ(list["data"]["list"][0]["token"], "******");
    EXPECT_EQ(list["data"]["list"][0]["app_key"], "partner");
    EXPECT_EQ(list["data"]["list"][0]["syn_type"], "qyn");
    // Naming the other shop's id gives an empty list, not an error and not the row.
    EXPECT_EQ(Admin("/admin/synconfig/list", {{"id", 900}})["data"]["list"].size(), 0u);

    // An own update with the mask keeps the secrets; a new secret replaces one.
    r = Save({{"id", id}, {"app_key", "partner2"}, {"app_secret", "******"}, {"token", "tok-2"}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["id"], id);
    // Read through the service rather than the console, since the console would answer with the
    // mask. The posted "******" must not have overwritten the stored secret, while "tok-2" must
    // have replaced the old token.
    auto rows = service::admin::Syn().List(ctx_, kShop, id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].AppKey, "partner2");
    EXPECT_EQ(rows[0].AppSecret, "s3cr&t");
    EXPECT_EQ(rows[0].Token, "tok-2");

    // Another shop's id: answered, nothing changed; its delete deletes nothing.
    r = Save({{"id", 900}, {"app_key", "stolen"}});
    // The reply looks just like a successful update, with code 0 and the id echoed, so only the
    // database checks below can tell that nothing was written.
    EXPECT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["id"], 900);
    EXPECT_EQ(Admin("/admin/synconfig/del", {{"id", 900}})["code"], 0);
    EXPECT_EQ(One("SELECT CONCAT_WS('|', shop_id, syn_type, api_url, app_key, data) FROM admin_syn_config "
                  "WHERE id = 900"),
              theirs);
    // Still one row: the refused update of 900 did not turn into an insert for the caller's shop
    // either.
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_syn_config WHERE shop_id = 101"), "1");

    // No shop in the token.
    EXPECT_EQ(Admin("/admin/synconfig/list", Json::object(),
                    "Bearer " + testsupport::ConsoleToken(1010, 2, 0, 0))["code"],
              61);

    // The same delete call works on an own id, so the row 900 surviving above is due to its shop
    // and not to a delete that does nothing.
    EXPECT_EQ(Admin("/admin/synconfig/del", {{"id", id}})["code"], 0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_syn_config WHERE shop_id = 101"), "0");
}

TEST_F(SynGoods, ApiUrlMustReachAPublicHttpsAddress) {
    // The outer list holds successive lookups, the inner one the addresses of a single lookup.
    // lan.test answers a public and a private address together, so looking at the first address
    // alone would let it through.
    Answer("loop.test", {{"127.0.0.1"}});
    Answer("lan.test", {{"93.184.216.40", "192.168.1.9"}});
    Answer("ten.test", {{"10.1.2.3"}});
    Answer("link.test", {{"169.254.169.254"}});
    Answer("six.test", {{"::1"}});
    Answer("ula.test", {{"fd00::5"}});
    Answer("mapped.test", {{"::ffff:127.0.0.1"}});
    struct Case {
        const char* url;
        int64_t code;
    } cases[] = {
        {"https://qyn.test", 0},        {"https://qyn.test:8443/base", 0}, {"HTTPS://qyn.test", 0},
        {"http://qyn.test", 2002},      {"ftp://qyn.test", 2002},          {"https://loop.test", 2002},
        {"https://lan.test", 2002},     {"https://ten.test", 2002},        {"https://link.test", 2002},
        {"https://six.test", 2002},     {"https://ula.test", 2002},        {"https://mapped.test", 2002},
        {"https://unknown.test", 2002}, {"https://127.0.0.1", 2002},       {"https://[::1]:443", 2002},
        {"https://100.64.0.1", 2002},   {"https://user@127.0.0.1", 2002},
    };
    // No id is sent, so each accepted url adds a row of its own; the trace names the url when a
    // case fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Json r = Save({{"api_url", c.url}});
        EXPECT_EQ(r["code"], c.code) << r.dump();
    }
    // Three cases expect code 0 and SetUp emptied the table, so three rows mean that no url
    // answered with 2002 was stored anyway.
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_syn_config"), "3");
    // Required members use the framework's message.
    Json r = Admin("/admin/synconfig/save", {{"api_url", "https://qyn.test"}, {"syntype", "qyn"}});
    EXPECT_NE(r["code"], 0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_syn_config"), "3");
}

TEST_F(SynGoods, TriggerQueuesAReferenceNotTheToken) {
    // Kept in a variable so that the queued reference can be compared with the very header that
    // was sent.
    const std::string auth = MerchantAuth();
    Json r = Admin("/admin/syngoods/trigger", Json::object(), auth);
    ASSERT_EQ(r["code"], 0) << r.dump();
    auto bodies = testsupport::StreamBodies(prefix_, "synchronize_products");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["shop_id"], kShop);
    const std::string ref = bodies[0]["token"].get<std::string>();
    EXPECT_NE(ref, auth);
    // Skips the seven characters of "Bearer ", so a reference that merely embeds the bare token is
    // caught too.
    EXPECT_EQ(ref.find(auth.substr(7)), std::string::npos);
    // The reference leads back to the whole header value, "Bearer " included.
    EXPECT_EQ(syngoods::TokenOf(ref), auth);
    const std::string key = "syn_goods_token:" + ref;
    // Redis answers TTL with -1 for a key without expiry and -2 for an absent key, so the lower
    // bound rules out both. The gap from 3500 to 3600 leaves room for a slow run.
    int64_t ttl = redisservice::DefaultPool()->Command("TTL", redisservice::Key{key}).integer;
    EXPECT_GT(ttl, 3500);
    EXPECT_LE(ttl, 3600);
    syngoods::ForgetToken(ref);

    // A token with shop 0 is refused with 61, and the stream must still hold only the first
    // message.
    EXPECT_EQ(Admin("/admin/syngoods/trigger", Json::object(),
                    "Bearer " + testsupport::ConsoleToken(1010, 2, 0, 0))["code"],
              61);
    EXPECT_EQ(testsupport::StreamBodies(prefix_, "synchronize_products").size(), 1u);
}

}  // namespace
}  // namespace syngoodstest
