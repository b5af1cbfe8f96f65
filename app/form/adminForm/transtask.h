// The batch of texts of the "trans_words" queue, the result of its translation, and the console's
// requests that queue translation jobs.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "utility/record/record.h"
#include "utility/record/record_json.h"

namespace adminForm {

// One text of a batch: its kind, its unique text row and the source text (the translation, in a
// result).
struct Task {
    std::string TypeName;
    int64_t TransTaskUniqueId = 0;
    std::string Words;
    std::string Time;
    static constexpr auto fields = std::tuple{
        rec::Field{"type_name", &Task::TypeName},
        rec::Field{"trans_task_unique_id", &Task::TransTaskUniqueId},
        rec::Field{"words", &Task::Words},
        rec::Field{"time", &Task::Time},
    };
};

// The texts of one item in one language. GoodsId is the item whatever the type: goods (1),
// article (3), or the shop for categories (2) and article categories (5). Tokens is 0 when sent
// and filled by the translation with the tokens spent.
struct DataTransTask {
    int64_t ShopId = 0;
    std::string Lang;
    int TaskType = 0;
    int64_t GoodsId = 0;
    std::vector<Task> Tasks;
    int64_t Tokens = 0;
    std::string Time;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &DataTransTask::ShopId},     rec::Field{"lang", &DataTransTask::Lang},
        rec::Field{"task_type", &DataTransTask::TaskType}, rec::Field{"goods_id", &DataTransTask::GoodsId},
        rec::Field{"tasks", &DataTransTask::Tasks},        rec::Field{"tokens", &DataTransTask::Tokens},
        rec::Field{"time", &DataTransTask::Time},
    };
};

// The translations of a batch: unique text id and translated words of each text translated.
struct DataTransTaskRes {
    std::vector<Task> TranslatedWords;
    static constexpr auto fields = std::tuple{
        rec::Field{"translated_words", &DataTransTaskRes::TranslatedWords},
    };
};

struct AddGoodsTransJobReq {
    static constexpr rec::Route route{"/trans_task/add_good_job", "POST", "trans_task", "投递商品级翻译任务"};
    int64_t GoodsId = 0;
    std::string Lang;
    rec::Json Time;
    static constexpr auto fields = std::tuple{
        rec::Field{"goods_id", &AddGoodsTransJobReq::GoodsId, "", "商品ID"},
        rec::Field{"lang", &AddGoodsTransJobReq::Lang, "", "目标语言代码"},
        rec::Field{"time", &AddGoodsTransJobReq::Time, "", "时间（不使用）"},
    };
};

struct AddShopTransJobReq {
    static constexpr rec::Route route{"/trans_task/add_shop_job", "POST", "trans_task", "投递商店级翻译任务"};
    std::string Lang;
    rec::Json Time;
    static constexpr auto fields = std::tuple{
        rec::Field{"lang", &AddShopTransJobReq::Lang, "", "目标语言代码，空为店铺全部自动翻译的视图"},
        rec::Field{"time", &AddShopTransJobReq::Time, "", "时间（不使用）"},
    };
};

}  // namespace adminForm
