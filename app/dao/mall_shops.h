// The accessor of `mall_shops` (shops) and its one instance. The generated part is
// app/dao/internal/mall_shops.h; the hand-written queries of this table go here.
#pragma once

#include <optional>

#include "app/dao/internal/mall_shops.h"
#include "app/model/entity/mall_shops.h"
#include "app/service/msgservice/mailservice/mailservice.h"

namespace dao {

class MallShopsDao : public internal::MallShopsDao {};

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
