/*
 * Builds a region name from up to two title lookups by id in one table.
 */
#include "app/dao/sys_provinces.h"

#include "db/error.h"

namespace dao {

std::string SysProvincesDao::GetRegion(model::Context& ctx, int64_t provinceId, int64_t cityId,
                                       std::string_view separator) const {
    // An explicitly empty separator also becomes a dash, so the two titles never run together.
    if (separator.empty()) separator = "-";
    if (provinceId <= 0) return "内网IP";
    const auto& cols = Columns();
    auto title = [&](int64_t id) {
        return db::Wrapped([&] {
            return Ctx(ctx).Fields(cols.Title).Where(cols.Id, id).Value<std::string>().value_or("");
        });
    };
    std::string out = title(provinceId);
    out += separator;
    // Without a city the result still ends in the separator, as in "X-".
    if (cityId > 0) out += title(cityId);
    return out;
}

}  // namespace dao
