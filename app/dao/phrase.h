// The shared rule of the two UI phrase tables (`admin_trans`, `mall_trans`), which have the same
// columns.
#pragma once

#include <string>

#include "db/model.h"

namespace dao {

// Records a phrase in the table of `m` (see AdminTransDao::Add).
void AddPhrase(const db::Model& m, const std::string& name, const std::string& value,
               const std::string& lang);

}  // namespace dao
