/*
 * Stores and reads the remarks a shop keeps on its customers. Database calls in the lambdas run
 * under db::Mapped, and rows are copied into reply models. The shop id comes from the caller as an
 * argument and limits both reads. The shop-wide list joins in each customer's nick through a
 * second lookup, while the list for one member leaves it out.
 */
#include "app/logic/admin/member_remark/member_remark.h"

#include <unordered_map>

#include "app/dao/mall_member_remarks.h"
#include "app/dao/shop_customer.h"
#include "app/model/entity/mall_member_remarks.h"
#include "db/error.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// A reference to the DAO's column names, so queries and inserts share one spelling of each column.
const auto& kRemark = dao::MallMemberRemarksDao::columns;

}  // namespace

input::MemberRemarkModel sMemberRemark::CreateMemberRemark(model::Context& ctx, const std::string& remark,
                                                           int64_t memberId, int64_t shopId) {
    // Trimming serves the test only: "   " is refused, but " late payer " is stored with its
    // spaces.
    if (stringutil::TrimSpace(remark).empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    // Taken once so that the stored row and the returned model carry the same time.
    utility::DateTime now = utility::DateTime::Now();
    int64_t id = db::Mapped([&] {
        return dao::MallMemberRemarks.Ctx(ctx).InsertAndGetId(db::Data{{kRemark.MemberId, memberId},
                                                                       {kRemark.Content, remark},
                                                                       {kRemark.CreateTime, now},
                                                                       {kRemark.ShopId, shopId}});
    });
    return {id, remark, memberId, now, shopId};
}

std::vector<input::MemberRemarkListModel> sMemberRemark::GetMemberRemarkList(model::Context& ctx, int64_t shopId) {
    auto rows = db::Mapped([&] {
        return dao::MallMemberRemarks.Ctx(ctx).Where(kRemark.ShopId, shopId).All<entity::MallMemberRemarks>();
    });
    // The nicks of the remarked members that are customers of the shop.
    std::vector<int64_t> ids;
    // A member with several remarks is listed once per remark; the map below still holds one nick
    // per member.
    for (const auto& r : rows) ids.push_back(r.MemberId);
    std::unordered_map<int64_t, std::string> nicks;
    for (auto& m : dao::ShopCustomers(ctx, shopId, ids)) nicks.emplace(static_cast<int64_t>(m.MemberId), std::move(m.Nick));

    std::vector<input::MemberRemarkListModel> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        auto nick = nicks.find(r.MemberId);
        // A remark stays in the list when its member has no entry in the map; its nick is then an
        // empty string.
        out.push_back({r.Id, std::move(r.Content), r.MemberId, nick == nicks.end() ? std::string() : nick->second,
                       r.CreateTime, r.ShopId});
    }
    return out;
}

std::vector<input::MemberRemarkItemModel> sMemberRemark::GetMemberRemarkByShopIdAndMemberId(model::Context& ctx,
                                                                                           int64_t memberId,
                                                                                           int64_t shopId) {
    // Both conditions must hold, so a remark that another shop wrote on the same member is not
    // returned.
    auto rows = db::Mapped([&] {
        return dao::MallMemberRemarks.Ctx(ctx)
            .Where(kRemark.ShopId, shopId)
            .Where(kRemark.MemberId, memberId)
            .All<entity::MallMemberRemarks>();
    });
    std::vector<input::MemberRemarkItemModel> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back({r.Id, std::move(r.Content), r.MemberId, r.CreateTime});
    return out;
}

}  // namespace logic::admin
