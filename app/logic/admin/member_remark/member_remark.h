// sMemberRemark: remarks on customers over mall_member_remarks.
#pragma once

#include "app/service/admin/member_remark.h"

namespace logic::admin {

// Implements the remark service without fields of its own, so its calls share nothing but the
// context and the table. A remark is written for one member and one shop, then read back per shop
// or per shop and member.
class sMemberRemark : public service::admin::IMemberRemark {
public:
    input::MemberRemarkModel CreateMemberRemark(model::Context& ctx, const std::string& remark, int64_t memberId,
                                                int64_t shopId) override;
    std::vector<input::MemberRemarkListModel> GetMemberRemarkList(model::Context& ctx, int64_t shopId) override;
    std::vector<input::MemberRemarkItemModel> GetMemberRemarkByShopIdAndMemberId(model::Context& ctx,
                                                                                 int64_t memberId,
                                                                                 int64_t shopId) override;
};

}  // namespace logic::admin
