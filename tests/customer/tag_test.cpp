// Customer tags: names, shop scope, bindings and the member lists.
#include <thread>

#include "app/model/context.h"
#include "app/service/admin/member_tag.h"
#include "tests/customer/customer_env.h"
#include "xerror/xerror.h"

namespace customertest {
namespace {

// AddTag and Bind go through the service's paths, and TagName reads the stored row. The service
// speaks of tag_id and tag_name where the table has id and content.
class Tags : public Customer {
protected:
    static int64_t AddTag(int64_t shop, const std::string& name) {
        return Ok(shop, "/member_tag/add", {{"tag_name", name}, {"shop_id", shop}})["tag_id"].get<int64_t>();
    }
    // Returns the whole answer so that a test can check refusal codes as well as the data of a new
    // binding.
    static Json Bind(int64_t shop, int64_t tag, int64_t member) {
        return Post(shop, "/member_tag/bind", {{"tag_id", tag}, {"member_id", member}});
    }
    // Has no shop condition, so a test can check that another shop's tag was left untouched.
    static std::string TagName(int64_t tag) {
        return Query("SELECT content FROM mall_member_tags WHERE id = " + std::to_string(tag));
    }
};

TEST_F(Tags, NamesCollideAcrossShopsOnAddOnlyAndAreStoredAsSent) {
    // Shop 2 takes the name first; shop 1 is then refused with 6001 although it has no tag of its
    // own.
    int64_t vip2 = AddTag(2, "VIP");
    EXPECT_EQ(Code(1, "/member_tag/add", {{"tag_name", "VIP"}}), 6001);
    // An absent name counts as a blank one. The rename aims at shop 2's tag, which with a proper
    // name would be answered as a success, so the 2002 here is due to the name.
    struct Case {
        const char* path;
        Json body;
        int64_t code;
    } blanks[] = {
        {"/member_tag/add", {{"tag_name", "   "}}, 2002},
        {"/member_tag/add", Json::object(), 2002},
        {"/member_tag/update/name", {{"tag_id", vip2}, {"name", " \t "}}, 2002},
    };
    for (const auto& c : blanks) EXPECT_EQ(Code(1, c.path, c.body), c.code) << c.path << " " << c.body.dump();

    // A body shop_id of 2 sent by shop 1 acts on shop 1.
    Json added = Ok(1, "/member_tag/add", {{"tag_name", "  Gold "}, {"shop_id", 2}});
    EXPECT_EQ(added["shop_id"], 1);
    int64_t gold = added["tag_id"].get<int64_t>();
    EXPECT_EQ(TagName(gold), "  Gold ");
    EXPECT_EQ(Query("SELECT shop_id FROM mall_member_tags WHERE id = " + std::to_string(gold)), "1");

    // Renaming to a name in use succeeds.
    EXPECT_EQ(Ok(1, "/member_tag/update/name", {{"tag_id", gold}, {"name", "VIP"}, {"shop_id", 2}})["tag_id"], gold);
    EXPECT_EQ(TagName(gold), "VIP");

    // Two tags are called VIP by now. Shop 1 sees only its own, even when the body asks for shop
    // 2.
    Json list = Ok(1, "/member_tag/list", {{"shop_id", 2}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["tag_id"], gold);
    EXPECT_EQ(list[0]["tag_name"], "VIP");
    EXPECT_EQ(list[0]["shop_id"], 1);
    EXPECT_TRUE(IsTimeText(list[0]["create_time"])) << list.dump();
    // The shorter list carries just id and name; comparing the dumped text would catch any further
    // field.
    EXPECT_EQ(Ok(2, "/member_tag/list/shop", {{"shop_id", 1}}).dump(),
              Json::array({{{"tag_id", vip2}, {"tag_name", "VIP"}}}).dump());
}

// Names compare exactly: another case or trailing blanks make another name.
TEST_F(Tags, NamesCompareExactly) {
    AddTag(2, "VIP");
    for (const char* other : {"vip", "VIP  "})
        EXPECT_EQ(Code(1, "/member_tag/add", {{"tag_name", other}}), 0) << other;
    EXPECT_EQ(Code(1, "/member_tag/add", {{"tag_name", "VIP"}}), 6001);
    // The comparison inside the query is exact too: if it ignored case or trailing blanks, it
    // would count 3 here.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM mall_member_tags WHERE content = 'VIP'"), "1");
}

// The paths treat a foreign tag differently: delete answers 0, rename and unbind answer success
// without changing anything, bind refuses with 2201, and the lists come back empty.
TEST_F(Tags, AnotherShopsTagActsAsMissing) {
    int64_t own = AddTag(1, "Mine");
    int64_t other = AddTag(2, "Theirs");
    // A real binding in shop 2 makes the empty lists below meaningful.
    Ok(2, "/member_tag/bind", {{"tag_id", other}, {"member_id", 20}});

    // In a delete answer tag_id holds the number of tags removed, not an id.
    EXPECT_EQ(Ok(1, "/member_tag/delete", {{"tag_id", other}})["tag_id"], 0);
    // The rename echoes the id even when no row was changed, so only the stored name shows whether
    // it took effect.
    EXPECT_EQ(Ok(1, "/member_tag/update/name", {{"tag_id", other}, {"name", "Taken"}})["tag_id"], other);
    EXPECT_EQ(TagName(other), "Theirs");
    // Member 10 is a customer of shop 1, so the refusal can only be about the tag.
    EXPECT_EQ(Bind(1, other, 10)["code"], 2201);
    EXPECT_EQ(Ok(1, "/member_tag/bound/list", {{"tag_id", other}}), Json::array());
    EXPECT_EQ(Ok(1, "/member_tag/bound/member/list", {{"member_id", 20}}), Json::array());
    EXPECT_EQ(Ok(1, "/member_tag/bound/list/tag", {{"tag_id", other}}), Json::array());
    Ok(1, "/member_tag/unbound", {{"tag_id", other}, {"member_id", 20}});
    EXPECT_EQ(Count("FROM mall_member_tag_associations"), 1);

    // Deleting answers the number of tags deleted; the bindings stay, unlisted.
    Ok(1, "/member_tag/bind", {{"tag_id", own}, {"member_id", 10}});
    EXPECT_EQ(Ok(1, "/member_tag/delete", {{"tag_id", own}})["tag_id"], 1);
    EXPECT_EQ(Ok(1, "/member_tag/delete", {{"tag_id", own}})["tag_id"], 0);
    // Code that reads the associations table directly has to expect rows whose tag no longer
    // exists.
    EXPECT_EQ(Count("FROM mall_member_tag_associations WHERE tag_id = " + std::to_string(own)), 1);
    EXPECT_EQ(Ok(1, "/member_tag/bound/member/list", {{"member_id", 10}}), Json::array());
    EXPECT_EQ(TagName(other), "Theirs");
}

// Bind tests the tag, then the member, then whether the pair exists, and the first failure decides
// the code.
TEST_F(Tags, BindChecksInOrder) {
    int64_t own = AddTag(1, "Mine");
    int64_t other = AddTag(2, "Theirs");
    Json first = Bind(1, own, 10);
    // ASSERT, because the data read below exists only if the binding was made, and the 6001 case
    // further down needs this pair.
    ASSERT_EQ(first["code"], 0) << first.dump();
    EXPECT_EQ(first["data"]["tag_id"], own);
    EXPECT_EQ(first["data"]["member_id"], 10);
    EXPECT_GT(first["data"]["id"].get<int64_t>(), 0);
    EXPECT_TRUE(IsTimeText(first["data"]["create_time"])) << first.dump();

    struct Case {
        int64_t tag, member, code;
    } cases[] = {
        {0, 10, 2201},      // no tag
        {other, 30, 2201},  // the tag test comes first
        {own, 20, 7005},    // a customer of shop 2 only
        {own, 30, 7005},    // a member of no shop
        {own, 999, 7005},   // no member
        {own, 0, 7005},
        {own, 10, 6001},    // bound already
        {own, 11, 0},       // a black-listed customer is still a customer
    };
    for (const auto& c : cases) EXPECT_EQ(Bind(1, c.tag, c.member)["code"], c.code) << c.tag << "/" << c.member;
    // The two rows are the first binding, own/10, and the last case, own/11; the refused ones
    // stored nothing.
    EXPECT_EQ(Count("FROM mall_member_tag_associations"), 2);
}

TEST_F(Tags, UnbindAndTheMemberLists) {
    int64_t tag = AddTag(1, "T");
    // An unbound pair is echoed and nothing changes.
    EXPECT_EQ(Ok(1, "/member_tag/unbound", {{"member_id", 10}, {"tag_id", tag}}).dump(),
              Json({{"member_id", 10}, {"tag_id", tag}}).dump());

    Ok(1, "/member_tag/bind", {{"tag_id", tag}, {"member_id", 11}});
    EXPECT_EQ(Column(Ok(1, "/member_tag/unbound/list/tag", {{"tag_id", tag}}), "member_id"), "[10]");
    // This list has every customer of the shop with a flag, where the other two split them into
    // bound and unbound. The body's shop 2 is ignored again.
    Json marked = Ok(1, "/member_tag/bound/list/tag/member", {{"tag_id", tag}, {"shop_id", 2}});
    EXPECT_EQ(Column(marked, "member_id"), "[10,11]");
    // The flags stand in the same order as the ids checked above: false for 10, true for 11.
    EXPECT_EQ(Column(marked, "is_bound"), "[false,true]");
    EXPECT_EQ(marked[1]["nick"], "Bob");
    EXPECT_EQ(marked[1]["email"], "bob@example.com");
    Json bound = Ok(1, "/member_tag/bound/list/tag", {{"tag_id", tag}});
    EXPECT_EQ(bound.dump(), Json::array({{{"member_id", 11}, {"nick", "Bob"}, {"email", "bob@example.com"}}}).dump());

    // With both customers bound, the unbound list is empty and each flag is true.
    Ok(1, "/member_tag/bind", {{"tag_id", tag}, {"member_id", 10}});
    EXPECT_EQ(Ok(1, "/member_tag/unbound/list/tag", {{"tag_id", tag}}), Json::array());
    EXPECT_EQ(Column(Ok(1, "/member_tag/bound/list/tag/member", {{"tag_id", tag}}), "is_bound"), "[true,true]");

    // Removes one pair only; member 11 stays bound to the same tag.
    Ok(1, "/member_tag/unbound", {{"member_id", 10}, {"tag_id", tag}});
    EXPECT_EQ(Column(Ok(1, "/member_tag/bound/list/tag", {{"tag_id", tag}}), "member_id"), "[11]");
}

TEST_F(Tags, TagListIgnoresPagingBindingListsPage) {
    int64_t a = AddTag(1, "A");
    AddTag(1, "B");
    AddTag(1, "C");
    // All three tags come back, although page 2 with a limit of 1 would hold a single one.
    EXPECT_EQ(Ok(1, "/member_tag/list", {{"page", 2}, {"limit", 1}}).size(), 3u);
    EXPECT_EQ(Ok(1, "/member_tag/list", {{"page", 0}, {"limit", 500}}).size(), 3u);  // no paging rules
    EXPECT_EQ(Ok(1, "/member_tag/list/shop").size(), 3u);

    Ok(1, "/member_tag/bind", {{"tag_id", a}, {"member_id", 10}});
    Ok(1, "/member_tag/bind", {{"tag_id", a}, {"member_id", 11}});
    Json all = Ok(1, "/member_tag/bound/list", {{"tag_id", a}});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(IsTimeText(all[0]["create_time"]));
    // The second page is compared with the second entry of the unpaged list, so the test needs a
    // stable order but does not say which member comes first.
    Json second = Ok(1, "/member_tag/bound/list", {{"tag_id", a}, {"page", 2}, {"limit", 1}});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["id"], all[1]["id"]);
    EXPECT_EQ(second[0]["member_id"], all[1]["member_id"]);
    // Member 11 has one binding, so page 1 with a limit of 1 holds it and page 2 is empty rather
    // than an error.
    Json mine = Ok(1, "/member_tag/bound/member/list", {{"member_id", 11}, {"page", 1}, {"limit", 1}});
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["tag_id"], a);
    EXPECT_EQ(Ok(1, "/member_tag/bound/member/list", {{"member_id", 11}, {"page", 2}, {"limit", 1}}), Json::array());
}

// Two simultaneous binds of one pair must leave one row, whichever thread wins.
TEST_F(Tags, OnePairOneBinding) {
    int64_t tag = AddTag(1, "Race");
    // Each thread writes its own element, and both are joined before the reading, so no lock is
    // needed. The -1 marks a call that never answered.
    int64_t codes[2] = {-1, -1};
    std::thread t1([&] { codes[0] = Bind(1, tag, 10)["code"].get<int64_t>(); });
    std::thread t2([&] { codes[1] = Bind(1, tag, 10)["code"].get<int64_t>(); });
    t1.join();
    t2.join();
    // One call must succeed with 0 and the other be refused with 6001, in either order, hence the
    // sum. Two successes would give 0, two refusals 12002.
    EXPECT_EQ(codes[0] + codes[1], 6001) << codes[0] << " " << codes[1];
    EXPECT_EQ(Count("FROM mall_member_tag_associations"), 1);

    // Past the test, the key answers as the test does.
    model::Context ctx = model::Context::Background();
    // Calls the service class directly, where a refusal arrives as an exception instead of an
    // answer with a code. If nothing is thrown, ADD_FAILURE reports it.
    try {
        service::admin::MemberTag().BindMemberTag(ctx, tag, 10);
        ADD_FAILURE() << "a second binding of the pair was made";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), 6001);
    }
    EXPECT_EQ(Count("FROM mall_member_tag_associations"), 1);
}

// A caller with shop 0 is refused with 61, and a shop_id in the body does not stand in for the
// missing shop. The final count shows that the add stored nothing.
TEST_F(Tags, CallerWithoutShopIsRefused) {
    Json j = Post(0, "/member_tag/list");
    EXPECT_EQ(j["code"], 61);
    EXPECT_EQ(j["message"], "Not Authorized");
    EXPECT_EQ(Code(0, "/member_tag/add", {{"tag_name", "X"}, {"shop_id", 1}}), 61);
    EXPECT_EQ(Count("FROM mall_member_tags"), 0);
}

}  // namespace
}  // namespace customertest
