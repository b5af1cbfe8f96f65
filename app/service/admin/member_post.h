// IMemberPost: which posts a merchant console account (admin_member) holds, its links in
// admin_member_post of member_type 0. A staff sub-account's links (member_type 1) are kept
// apart, so a sub-account with the same id never shares them.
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
    virtual void UpdatePostIds(model::Context& ctx, int64_t accountId,
                               const std::vector<int64_t>& postIds) = 0;
    // The post ids of the account, in the order the database returns them.
    virtual std::vector<int64_t> GetMemberByIds(model::Context& ctx, int64_t accountId) = 0;
};

IMemberPost& MemberPost();
void RegisterMemberPost(std::shared_ptr<IMemberPost> impl);

}  // namespace service::admin
