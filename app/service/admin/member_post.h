// IMemberPost: which posts a console account holds, its links in admin_member_post. The kind
// of account is part of every link (dao::kPostOfMerchant for admin_member,
// dao::kPostOfSubMember for admin_submember): the two tables share ids, and a sub-account
// never shares the links of the merchant account with the same id.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/model/context.h"

namespace service::admin {

class IMemberPost {
public:
    virtual ~IMemberPost() = default;
    // Replaces the account's post links with the list (in list order) in one transaction; an
    // empty list clears them. Database errors as coded errors; a failure changes nothing.
    virtual void UpdatePostIds(model::Context& ctx, int32_t memberType, int64_t accountId,
                               const std::vector<int64_t>& postIds) = 0;
    // The post ids of the account, in the order the database returns them.
    virtual std::vector<int64_t> GetMemberByIds(model::Context& ctx, int32_t memberType, int64_t accountId) = 0;
};

IMemberPost& MemberPost();
void RegisterMemberPost(std::shared_ptr<IMemberPost> impl);

}  // namespace service::admin
