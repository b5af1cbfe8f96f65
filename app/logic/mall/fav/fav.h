// sFav: a member's favourites; sSubscribes: a member's mail subscriptions to a shop.
#pragma once

#include "app/service/mall/fav.h"

namespace logic::mall {

// Works on favourites with the member id handed in by the caller; only List takes it from its
// input, where it is an optional filter. Add names a SKU, but Delete matches on member and good
// alone.
class sFav : public service::mall::IFav {
public:
    void Add(model::Context& ctx, int64_t goodId, int64_t skuId, int64_t memberId) override;
    bool Delete(model::Context& ctx, const input::FavDeleteInp& in, int64_t memberId) override;
    std::pair<std::vector<input::Fav>, int64_t> List(model::Context& ctx,
                                                     const input::FavListInp& in) override;
    int64_t Num(model::Context& ctx, int64_t memberId) override;
};

// A subscription is addressed by member and shop together; One answers with an empty entity when
// there is none.
class sSubscribes : public service::mall::ISubscribes {
public:
    void Add(model::Context& ctx, int64_t memberId, int64_t shopId, const std::string& email) override;
    bool Delete(model::Context& ctx, int64_t memberId, int64_t shopId) override;
    entity::MallSubscribes One(model::Context& ctx, int64_t memberId, int64_t shopId) override;
};

}  // namespace logic::mall
