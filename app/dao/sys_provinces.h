// The accessor of `sys_provinces` (provinces, cities and areas of China, a tree) and its one instance. The generated part is
// app/dao/internal/sys_provinces.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/dao/internal/sys_provinces.h"
#include "app/model/context.h"

namespace dao {

class SysProvincesDao : public internal::SysProvincesDao {
public:
    // The region of a province and a city code: "内网IP" when the province id is 0 or less,
    // else the province's title, the separator and the city's title (an empty title for a code
    // without a row or a city id of 0 or less). A failed read throws "sql执行异常: ...".
    std::string GetRegion(model::Context& ctx, int64_t provinceId, int64_t cityId,
                          std::string_view separator = "-") const;
};

extern SysProvincesDao SysProvinces;

}  // namespace dao
