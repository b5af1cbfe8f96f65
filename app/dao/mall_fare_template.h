// The accessor of `mall_fare_template` (freight templates of a shop) and its one instance. The generated part is
// app/dao/internal/mall_fare_template.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_fare_template.h"

namespace dao {

class MallFareTemplateDao : public internal::MallFareTemplateDao {};

extern MallFareTemplateDao MallFareTemplate;

}  // namespace dao
