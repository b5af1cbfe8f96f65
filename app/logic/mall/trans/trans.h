// sTrans: the storefront's UI phrases, on `mall_trans`.
#pragma once

#include "app/service/mall/trans.h"

namespace logic::mall {

class sTrans : public service::mall::ITrans {
public:
    void Add(model::Context& ctx, const std::string& name, const std::string& value,
             const std::string& lang) override;
};

}  // namespace logic::mall
