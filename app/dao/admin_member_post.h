// The accessor of `admin_member_post` (which posts a console account holds) and its one instance. The
// generated part is app/dao/internal/admin_member_post.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>

#include "app/dao/admin_menu_perms.h"
#include "app/dao/internal/admin_member_post.h"
#include "app/model/context.h"

namespace dao {

// member_type of a link: whose id member_id holds.
inline constexpr int32_t kPostOfMerchant = 0;
inline constexpr int32_t kPostOfSubMember = 1;

class AdminMemberPostDao : public internal::AdminMemberPostDao {
public:
    // The menus of all posts of the staff sub-account `subMemberId` of merchant `pmemberId`
    // that are also menus of the merchant's role (every post menu when the merchant is the
    // administrator, role 1), and the paths they reach, in one joined statement.
    MenuReach ReachOfSubMember(model::Context& ctx, int64_t subMemberId, int64_t pmemberId) const;
};

extern AdminMemberPostDao AdminMemberPost;

}  // namespace dao
