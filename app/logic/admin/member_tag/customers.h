// The member lists of the console's customer features, made of the shop's customers only (see
// app/dao/shop_customer.h): the tag, group and grade lists share them. A shop's customers or a
// tag's members are as many as the data makes them, so every list is read a slice at a time and
// written as it is read (see response::StreamRows): no list, id set or reply is held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/form/input/member_tag.h"
#include "app/model/context.h"
#include "app/model/entity/mall_members.h"
#include "app/model/slices.h"
#include "db/model.h"

namespace logic::admin::customers {

// Rows read per slice (tests lower it to run a list over several slices).
inline size_t sliceRows = 1000;

using model::Slices;

// The binding rows a list is made of (a tag's, a group's or a grade's), read in the order of
// their key `id`; `mark` names a column read with each (the grade's "isauto"), or is empty.
struct Bindings {
    db::Model rows;
    std::string mark;
};

// A customer the bindings name, with the binding's mark (0 without one).
struct Bound {
    entity::MallMembers member;
    int64_t mark = 0;
};

// The customers of the shop that the bindings name, in the bindings' order.
Slices<Bound> BoundCustomers(model::Context& ctx, int64_t shopId, Bindings bindings);
// The same as info rows.
Slices<input::MemberInfoModel> Among(model::Context& ctx, int64_t shopId, Bindings bindings);
// The shop's customers in member id order, without those the bindings name.
Slices<input::MemberInfoModel> Except(model::Context& ctx, int64_t shopId, Bindings bindings);
// The shop's customers in member id order, is_bound true for those the bindings name.
Slices<input::MemberInfoBoundModel> Marked(model::Context& ctx, int64_t shopId, Bindings bindings);

}  // namespace logic::admin::customers
