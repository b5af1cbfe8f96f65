#include "app/logic/admin/member_tag/customers.h"

#include <unordered_set>

#include "app/dao/shop_customer.h"

namespace logic::admin::customers {
namespace {

std::vector<input::MemberInfoModel> Infos(std::vector<entity::MallMembers> rows) {
    std::vector<input::MemberInfoModel> out;
    out.reserve(rows.size());
    for (auto& m : rows) out.push_back({static_cast<int64_t>(m.MemberId), std::move(m.Nick), std::move(m.Email)});
    return out;
}

}  // namespace

std::vector<input::MemberInfoModel> Among(model::Context& ctx, int64_t shopId, const std::vector<int64_t>& memberIds) {
    return Infos(dao::ShopCustomers(ctx, shopId, memberIds));
}

std::vector<input::MemberInfoModel> Except(model::Context& ctx, int64_t shopId, const std::vector<int64_t>& memberIds) {
    std::unordered_set<int64_t> left(memberIds.begin(), memberIds.end());
    std::vector<int64_t> kept;
    for (int64_t id : dao::ShopCustomerIds(ctx, shopId))
        if (!left.contains(id)) kept.push_back(id);
    return Infos(dao::ShopCustomers(ctx, shopId, kept));
}

std::vector<input::MemberInfoBoundModel> Marked(model::Context& ctx, int64_t shopId,
                                                const std::vector<int64_t>& memberIds) {
    std::unordered_set<int64_t> marked(memberIds.begin(), memberIds.end());
    std::vector<input::MemberInfoBoundModel> out;
    for (auto& m : dao::ShopCustomers(ctx, shopId, dao::ShopCustomerIds(ctx, shopId))) {
        auto id = static_cast<int64_t>(m.MemberId);
        out.push_back({id, std::move(m.Nick), std::move(m.Email), marked.contains(id)});
    }
    return out;
}

}  // namespace logic::admin::customers
