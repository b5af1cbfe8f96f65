// sTrans: the console's UI phrases, on `admin_trans`.
#pragma once

#include "app/service/admin/trans.h"

namespace logic::admin {

class sTrans : public service::admin::ITrans {
public:
    void Add(model::Context& ctx, const std::string& name, const std::string& value,
             const std::string& lang) override;
};

}  // namespace logic::admin
