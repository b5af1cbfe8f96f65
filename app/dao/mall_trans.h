// The accessor of `mall_trans` (translations of the storefront's UI strings) and its one instance. The
// generated part is app/dao/internal/mall_trans.h; the hand-written queries of this table go here.
#pragma once

#include <string>

#include "app/dao/internal/mall_trans.h"
#include "app/model/context.h"

namespace dao {

class MallTransDao : public internal::MallTransDao {
public:
    // As AdminTransDao::Add, on the storefront's phrases.
    void Add(model::Context& ctx, const std::string& name, const std::string& value,
             const std::string& lang) const;
};

extern MallTransDao MallTrans;

}  // namespace dao
