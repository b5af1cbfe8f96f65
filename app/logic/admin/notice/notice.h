// sNotice: the console notices over admin_notice.
#pragma once

#include "app/service/admin/notice.h"

namespace logic::admin {

class sNotice : public service::admin::INotice {
public:
    std::vector<entity::AdminNotice> AllByShopId(model::Context& ctx, int64_t shopId,
                                                 std::string_view status) override;
};

}  // namespace logic::admin
