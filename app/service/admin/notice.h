// INotice: the notices merchants read in the console (admin_notice).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/admin_notice.h"

namespace service::admin {

class INotice {
public:
    virtual ~INotice() = default;
    // The notices of that status; for a shop id greater than 0 only those of that shop and the
    // system-wide ones (shop 0). No order. Database errors as coded errors.
    virtual std::vector<entity::AdminNotice> AllByShopId(model::Context& ctx, int64_t shopId,
                                                         std::string_view status) = 0;
};

INotice& Notice();
void RegisterNotice(std::shared_ptr<INotice> impl);

}  // namespace service::admin
