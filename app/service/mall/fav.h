// IFav: the goods (with the chosen SKU) a member marked (`mall_favs`); ISubscribes: the e-mail
// addresses a member subscribed with at a shop (`mall_subscribes`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/form/input/mall_lists.h"
#include "app/model/context.h"
#include "app/model/entity/mall_subscribes.h"

namespace service::mall {

class IFav {
public:
    virtual ~IFav() = default;
    // Adds the favourite; the same member, goods and SKU again changes nothing. Goods and SKU
    // are not checked. Any failure: UNKNOWN_ERROR (2203).
    virtual void Add(model::Context& ctx, int64_t goodId, int64_t skuId, int64_t memberId) = 0;
    // Removes the member's favourites of the goods (every SKU); a failure: 2203.
    virtual bool Delete(model::Context& ctx, const input::FavDeleteInp& in, int64_t memberId) = 0;
    // One page of the member's favourites (all members' for 0), newest first, with goods and SKU
    // rows, and their number. A counting failure: 2203; a reading failure: NO_DATA (2201).
    virtual std::pair<std::vector<input::Fav>, int64_t> List(model::Context& ctx,
                                                             const input::FavListInp& in) = 0;
    // The number of the member's favourites; a failure: 2203.
    virtual int64_t Num(model::Context& ctx, int64_t memberId) = 0;
};

IFav& Fav();
void RegisterFav(std::shared_ptr<IFav> impl);

class ISubscribes {
public:
    virtual ~ISubscribes() = default;
    // Subscribes the address; database errors mapped (the same address twice at a shop:
    // DATA_EXISTS 2202).
    virtual void Add(model::Context& ctx, int64_t memberId, int64_t shopId, const std::string& email) = 0;
    // Removes every subscription of the member at the shop; database failures unmapped.
    virtual bool Delete(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;
    // One subscription of the member at the shop; a record of zeros and empty texts when there
    // is none; a database failure: "sql执行异常: ...".
    virtual entity::MallSubscribes One(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;
};

ISubscribes& Subscribes();
void RegisterSubscribes(std::shared_ptr<ISubscribes> impl);

}  // namespace service::mall
