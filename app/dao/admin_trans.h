// The accessor of `admin_trans` (translations of the console's UI strings) and its one instance. The
// generated part is app/dao/internal/admin_trans.h; the hand-written queries of this table go here.
#pragma once

#include <string>

#include "app/dao/internal/admin_trans.h"
#include "app/model/context.h"

namespace dao {

class AdminTransDao : public internal::AdminTransDao {
public:
    // Records a phrase met without a translation: an empty lang or a (name, lang) already there
    // writes nothing (an existing phrase is never changed); otherwise a row with status 1. A
    // concurrent maker of the same pair wins through the unique key and counts as existing. A
    // database error comes back as the plain error "sql执行异常: <database text>".
    void Add(model::Context& ctx, const std::string& name, const std::string& value,
             const std::string& lang) const;
};

extern AdminTransDao AdminTrans;

}  // namespace dao
