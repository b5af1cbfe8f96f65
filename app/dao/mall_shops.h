// The accessor of `mall_shops` (shops) and its one instance. The generated part is
// app/dao/internal/mall_shops.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/dao/internal/mall_shops.h"
#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"
#include "app/service/msgservice/mailservice/mailservice.h"

namespace dao {

class MallShopsDao : public internal::MallShopsDao {
public:
    // Every shop of the merchant account, by shop id; an empty list when there is none. The
    // database failure passes unchanged.
    std::vector<entity::MallShops> List(model::Context& ctx, int64_t userId) const;
    // The shop's balance; 2201 NO_DATA for an unknown shop.
    double CheckMoney(model::Context& ctx, int64_t shopId) const;
    // Deducts `amount` from the shop's balance, rounded to 5 places (half away from zero); the
    // balance may fall below zero. The row is locked from the read to the write, so concurrent
    // charges never lose one another. 2201 NO_DATA for an unknown shop.
    void Charging(model::Context& ctx, int64_t shopId, double amount) const;
};

extern MallShopsDao MallShops;

// A shop with its settings decoded from their JSON columns (built by the shop logic).
struct Shop {
    entity::MallShops MallShops;
    // The mail settings, secrets opened; none when the shop has none.
    std::optional<mailservice::EmailSetter> EmailSetter;

    // Drops the decoded settings, so a shop placed in a reply carries none of them.
    void ClearSetter() { EmailSetter.reset(); }
};

}  // namespace dao
