// The accessor of `mall_shop_member` (which shops a member belongs to, with the shop's black
// list) and its one instance. The generated part is app/dao/internal/mall_shop_member.h; the
// hand-written queries of this table go here. They run on their own connection, outside any
// transaction of the caller's context.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/dao/internal/mall_shop_member.h"
#include "app/model/context.h"

namespace dao {

class MallShopMemberDao : public internal::MallShopMemberDao {
public:
    // Whether the member is bound to the shop, black-listed or not.
    bool GetByMemberIdAndShopId(model::Context& ctx, int64_t memberId, int64_t shopId) const;
    void Banned(model::Context& ctx, int64_t memberId, int64_t shopId) const;
    void UnBanned(model::Context& ctx, int64_t memberId, int64_t shopId) const;
    // The member ids of one page (from 1) of the shop's black list; none when it is empty.
    std::optional<std::vector<int64_t>> GetBanned(model::Context& ctx, int64_t shopId, int64_t page,
                                                  int64_t limit) const;
    bool IsShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) const;
    // Binds the member to the shop (not black-listed).
    void Insert(int64_t memberId, int64_t shopId) const;
    // Whether the shop exists.
    bool GetByShopID(int64_t shopId) const;
    void DeleteByShopID(int64_t shopId, int64_t memberId) const;

private:
    db::Model Of(int64_t memberId, int64_t shopId) const;
    void SetBanned(int64_t memberId, int64_t shopId, int banned) const;
};

extern MallShopMemberDao MallShopMember;

}  // namespace dao
