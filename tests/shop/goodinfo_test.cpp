// Standard categories and their parameters (administrator writes, merchants read) and the
// removal of one parameter value of the caller's goods.
#include "app/controller/adminController/goodinfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/identity.h"
#include "app/service/admin/goodinfo.h"
#include "tests/shop/shop_env.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// Checks who may change the standard category parameters, how those changes show up for goods, and
// how values of goods are removed. Identities that the suite's logins do not provide are tested by
// calling the controller directly; the other endpoint checks go through HTTP as shop A or B. Where
// there is no endpoint call, the value service is used directly. The fixture reseeds its four
// tables before each test, so the expected ids and counts rest on that seed.
class GoodInfo : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        // The tables are emptied first because the rows use fixed ids. Goods 41 of shop 101 has
        // values for parameters 12 and 13, while goods 51 of shop 202 has one for 12. That shared
        // parameter shows whether a delete reaches across shops.
        db_->Exec(
            "DELETE FROM mall_scats; DELETE FROM mall_good_infos; DELETE FROM mall_good_info_values; "
            "DELETE FROM mall_goods;"
            "INSERT INTO mall_scats (cid, name, parent_id) VALUES (4, 'Clothes', 0), (5, 'Shirts', 4);"
            "INSERT INTO mall_good_infos (info_id, cid, name) VALUES (12, 4, 'Size'), (13, 4, 'Colour');"
            "INSERT INTO mall_goods (good_id, shop_id, title) VALUES (41, 101, 'Shirt'), (51, 202, 'Hat');"
            "INSERT INTO mall_good_info_values (info_id, good_id, value) VALUES (12, 41, 'L'), (13, 41, "
            "'Red'), "
            "(12, 51, 'S')");
    }
    void TearDown() override {
        db_->Exec(
            "DELETE FROM mall_scats; DELETE FROM mall_good_infos; DELETE FROM mall_good_info_values; "
            "DELETE FROM mall_goods");
    }
    // Counts what the service returns rather than the rows of the table, so it shows what is left
    // of the goods' values once a parameter is deleted.
    static size_t ValuesOf(int64_t goodId) {
        model::Context ctx = model::Context::Background();
        return service::admin::GoodInfoValues().GetAllByGoodId(ctx, goodId).size();
    }
};

TEST_F(GoodInfo, ParametersAreTheAdministrators) {
    // Anyone but the administrator itself is refused before anything is read or written.
    struct Who {
        const char* what;
        int64_t role;
        int64_t subMemberId;
    } refused[] = {{"merchant", 2, 0}, {"administrator's sub-account", 1, 7}};
    // The two identities each miss one condition: the merchant has the wrong role, and the
    // sub-account has role 1 but a non-zero SubMemberId.
    for (const auto& w : refused) {
        model::Context ctx = model::Context::Background();
        ctx.User = std::make_shared<model::Identity>();
        ctx.User->Id = 1010;
        ctx.User->ShopId = kShopA;
        ctx.User->Role = w.role;
        ctx.User->SubMemberId = w.subMemberId;
        adminController::goodInfo c;
        // Starting from 0 makes a call that does not throw fail the comparison with 1102.
        int64_t code = 0;
        try {
            // Category 4 exists and the name is new, so the identity is what the refusal rests on.
            // The same goes for the delete below, since parameter 12 exists.
            c.Add(ctx, {0, 4, "Fit"});
        } catch (const xerror::Error& e) {
            code = e.Code();
        }
        EXPECT_EQ(code, 1102) << w.what;
        // Without this reset the code from Add would let a DeleteOne that does not throw pass.
        code = 0;
        try {
            c.DeleteOne(ctx, {12});
        } catch (const xerror::Error& e) {
            code = e.Code();
        }
        EXPECT_EQ(code, 1102) << w.what;
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_good_infos"), "2");

    // The administrator (the suite's merchants log in as role 1).
    struct Case {
        const char* what;
        Json body;
        int code;
        std::string msg;
    } cases[] = {
        {"unknown standard category", {{"cid", 99}, {"name", "Fit"}}, 1, "标准类目不存在"},
        {"missing parameter", {{"info_id", 77}, {"cid", 4}, {"name", "Fit"}}, 1, "标准类目参数不存在"},
        {"move and rename", {{"info_id", 12}, {"cid", 5}, {"name", "Taille"}}, 0, ""},
        {"create", {{"cid", 5}, {"name", "Fit"}}, 0, ""},
    };
    // A body with info_id changes that parameter, and one without creates a new one. The two
    // refused cases come first and must leave no trace in the listing below.
    for (const auto& c : cases) {
        Json r = Admin(kShopA, "/admin/good/info/add", c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << r.dump();
        if (!c.msg.empty()) {
            EXPECT_EQ(r["message"], c.msg) << c.what;
        }
    }
    // Sorted by id: parameter 12 moved to category 5 with its new name, 13 is untouched, and the
    // new one comes last.
    EXPECT_EQ(Column("SELECT CONCAT(cid, ' ', name) FROM mall_good_infos ORDER BY info_id"),
              (std::vector<std::string>{"5 Taille", "4 Colour", "5 Fit"}));
    // Shop B sees what shop A wrote, because standard categories belong to no shop. Category 5 now
    // holds Taille and Fit.
    Json list = Admin(kShopB, "/admin/good/info/list", {{"cid", 5}});
    EXPECT_EQ(list["data"]["list"].size(), 2u) << list.dump();
    EXPECT_EQ(Admin(kShopB, "/admin/standard/cat", Json::object())["data"]["list"].size(), 2u);

    // After a delete the goods show one value fewer.
    EXPECT_EQ(ValuesOf(41), 2u);
    EXPECT_EQ(Admin(kShopA, "/admin/good/info/delete/one", {{"info_id", 13}})["code"], 0);
    EXPECT_EQ(ValuesOf(41), 1u);
    // Deleting the same parameter a second time is reported as an error, unlike deleting a missing
    // value of goods in the next test.
    EXPECT_EQ(Admin(kShopA, "/admin/good/info/delete/one", {{"info_id", 13}})["message"],
              "标准类目参数不存在");
}

TEST_F(GoodInfo, ValueDeleteInTheCallersShop) {
    // The goods are checked before the value: unknown goods give 3602 and another shop's give
    // 3504. A value that is not there still answers 0, so repeating a delete does no harm.
    struct Case {
        const char* what;
        int64_t goodId, infoId;
        int code;
    } cases[] = {
        {"missing goods", 999, 12, 3602},
        {"another shop's goods", 51, 12, 3504},
        {"missing value", 41, 88, 0},
        {"own value", 41, 12, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Admin(kShopA, "/admin/good/info/value/delete/one",
                        {{"good_id", c.goodId}, {"info_id", c.infoId}})["code"],
                  c.code)
            << c.what;
    // Just the pair of parameter 12 and goods 41 is gone. Goods 51 keeps its value for the same
    // parameter.
    EXPECT_EQ(
        Column("SELECT CONCAT(info_id, ' ', good_id) FROM mall_good_info_values ORDER BY good_id, info_id"),
        (std::vector<std::string>{"13 41", "12 51"}));

    // Values are saved by upsert on goods and parameter.
    model::Context ctx = model::Context::Background();
    // This takes both paths of the upsert: the value for parameter 13 still exists and changes
    // from Red to Blue, while the one for 12 was deleted above and is inserted again.
    service::admin::GoodInfoValues().Add(ctx, {{13, 41, "Blue"}, {12, 41, "M"}});
    EXPECT_EQ(Column("SELECT value FROM mall_good_info_values WHERE good_id = 41 ORDER BY info_id"),
              (std::vector<std::string>{"M", "Blue"}));
    service::admin::GoodInfoValues().DeleteByGoodId(ctx, 41);
    EXPECT_EQ(ValuesOf(41), 0u);
    // Shop B's goods must come through the removal of all values of goods 41 unchanged.
    EXPECT_EQ(ValuesOf(51), 1u);
}

}  // namespace
}  // namespace shoptest
