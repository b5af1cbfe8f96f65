// sMemberPost: the post links of console accounts over admin_member_post.
#pragma once

#include "app/service/admin/member_post.h"

namespace logic::admin {

class sMemberPost : public service::admin::IMemberPost {
public:
    void UpdatePostIds(model::Context& ctx, int32_t memberType, int64_t accountId,
                       const std::vector<int64_t>& postIds) override;
    std::vector<int64_t> GetMemberByIds(model::Context& ctx, int32_t memberType, int64_t accountId) override;
};

}  // namespace logic::admin
