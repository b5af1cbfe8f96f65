// The sourcing platform's goods for the product import, over its open API for partners: one
// token request, item pages of 10 and one category request per item, all before the first
// goods item is stored. Query values are URL-encoded; the secret never reaches a log.
#pragma once

#include "app/model/context.h"
#include "app/model/entity/admin_syn_config.h"
#include "app/service/syngoods/public/public.h"

namespace syngoods::qyn {

// The goods of the shop's store at the platform (store_id of the row's data), each with the
// name of its platform category; all or none (throws).
GoodsList SynQynPlatGoods(model::Context& ctx, const entity::AdminSynConfig& row);

}  // namespace syngoods::qyn
