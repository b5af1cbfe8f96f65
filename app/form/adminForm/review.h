// Requests and replies of the console's review list.
#pragma once

#include <cstdint>

#include "app/form/common.h"
#include "app/form/mallForm/review.h"
#include "utility/record/record.h"

namespace adminForm {

struct ReviewListReq {
    static constexpr rec::Route route{"/review/list", "POST", "评论", "店铺评论列表"};
    form::PageReq Page;
    mallForm::ReviewFilterReq Filter;
    int64_t shop_id = 0;  // not used: the list is always the caller's shop
    static constexpr auto fields = std::tuple{
        rec::Embed{&ReviewListReq::Page},
        rec::Embed{&ReviewListReq::Filter},
        rec::Field{"shop_id", &ReviewListReq::shop_id, "", "店铺ID（不使用，以当前店铺为准）"},
    };
};

using ReviewListRes = mallForm::ReviewListRes;

}  // namespace adminForm
