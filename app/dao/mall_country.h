// The accessor of `mall_country` (countries with their states) and its one instance. The generated part is
// app/dao/internal/mall_country.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_country.h"

namespace dao {

class MallCountryDao : public internal::MallCountryDao {};

extern MallCountryDao MallCountry;

}  // namespace dao
