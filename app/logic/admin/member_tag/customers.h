// The member lists of the console's customer features, made of the shop's customers only (see
// app/dao/shop_customer.h): the tag and group lists share them.
#pragma once

#include <cstdint>
#include <vector>

#include "app/form/input/member_tag.h"
#include "app/model/context.h"

namespace logic::admin::customers {

// Those of the members that are customers of the shop, in the order given.
std::vector<input::MemberInfoModel> Among(model::Context& ctx, int64_t shopId, const std::vector<int64_t>& memberIds);
// The shop's customers, in database order, without the given members.
std::vector<input::MemberInfoModel> Except(model::Context& ctx, int64_t shopId, const std::vector<int64_t>& memberIds);
// The shop's customers, in database order, is_bound true for the given members.
std::vector<input::MemberInfoBoundModel> Marked(model::Context& ctx, int64_t shopId,
                                                const std::vector<int64_t>& memberIds);

}  // namespace logic::admin::customers
