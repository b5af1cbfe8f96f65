// Message records of the translation topics. "time" is when the message was made,
// "YYYY-MM-DD hh:mm:ss" in UTC; "lang" empty means every automatically translated view.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "utility/record/record.h"

namespace kfkservice::trans {

// The message of "trans_good".
struct TaskGoods {
    int64_t ShopId = 0;
    int64_t GoodsId = 0;
    std::string Lang;
    std::string Time;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &TaskGoods::ShopId},
        rec::Field{"goods_id", &TaskGoods::GoodsId},
        rec::Field{"lang", &TaskGoods::Lang},
        rec::Field{"time", &TaskGoods::Time},
    };
};

// The message of "trans_article".
struct TaskArticle {
    int64_t ShopId = 0;
    uint64_t ArticleId = 0;
    std::string Lang;
    std::string Time;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &TaskArticle::ShopId},
        rec::Field{"article_id", &TaskArticle::ArticleId},
        rec::Field{"lang", &TaskArticle::Lang},
        rec::Field{"time", &TaskArticle::Time},
    };
};

// The message of the shop-level topics ("trans_article_cats" among them).
struct TaskShop {
    int64_t ShopId = 0;
    std::string Lang;
    std::string Time;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &TaskShop::ShopId},
        rec::Field{"lang", &TaskShop::Lang},
        rec::Field{"time", &TaskShop::Time},
    };
};

}  // namespace kfkservice::trans
