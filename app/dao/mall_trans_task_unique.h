// The accessor of `mall_trans_task_unique` (translations done, one per distinct text, language and
// shop) and its one instance. The generated part is app/dao/internal/mall_trans_task_unique.h;
// the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/dao/internal/mall_trans_task_unique.h"
#include "app/model/context.h"
#include "app/model/do/mall_trans_task_unique.h"
#include "app/model/entity/mall_trans_task_unique.h"
#include "xerror/xerror.h"

namespace dao {

// A unique text looked up by its key: the row, all zero with 2201 NO_DATA in Err when there
// is none.
struct UniqueByKey {
    entity::MallTransTaskUnique Row;
    std::optional<xerror::Error> Err;
};

class MallTransTaskUniqueDao : public internal::MallTransTaskUniqueDao {
public:
    // Gives every open task of the item in the language its unique text (AddUniqueTransTask);
    // the first failure ends it.
    void UniqueTransTask(model::Context& ctx, int xtype, int64_t xid, const std::string& lang) const;
    // The unique text of the row's shop and key as it stands, or the row inserted (with its new
    // id) when there is none.
    do_::MallTransTaskUnique AddUniqueTransTask(model::Context& ctx,
                                                const do_::MallTransTaskUnique& row) const;
    UniqueByKey GetTransTaskByShopIdMd5Lang(model::Context& ctx, int64_t shopId, const std::string& md5,
                                            const std::string& lang) const;
    // The unique text with that id; none when there is no such row.
    std::optional<entity::MallTransTaskUnique> GetTransTaskUnique(model::Context& ctx, int64_t id) const;
    // Stores the translation: status 1, its translated words, update time now.
    void UpdateTransTask(model::Context& ctx, const entity::MallTransTaskUnique& unique) const;
};

extern MallTransTaskUniqueDao MallTransTaskUnique;

}  // namespace dao
