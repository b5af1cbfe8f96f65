// IScats: the platform's standard categories (seeded, read only); IGoodInfos: the parameters of
// a standard category (platform-wide); IGoodInfoValues: a goods' values of those parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_good_info_values.h"
#include "app/model/entity/mall_good_infos.h"
#include "app/model/entity/mall_scats.h"
#include "utility/record/record.h"

namespace service::admin {

// A value as goods pages show it: the parameter's cid and name with the value row.
struct GoodInfosDetail {
    int64_t cid = 0;
    std::string name;
    entity::MallGoodInfoValues Value;
    static constexpr auto fields = std::tuple{
        rec::Field{"cid", &GoodInfosDetail::cid, "", "标准类目ID"},
        rec::Field{"name", &GoodInfosDetail::name, "", "参数名称"},
        rec::Embed{&GoodInfosDetail::Value},
    };
};

class IScats {
public:
    virtual ~IScats() = default;
    virtual std::vector<entity::MallScats> List(model::Context& ctx) = 0;
    // "标准类目不存在" when missing or unreadable.
    virtual entity::MallScats GetByCid(model::Context& ctx, int64_t cid) = 0;
};

class IGoodInfos {
public:
    virtual ~IGoodInfos() = default;
    // info_id 0 or less creates the parameter, else renames and moves it; answers its id. The
    // standard category must exist.
    virtual int64_t Add(model::Context& ctx, const entity::MallGoodInfos& row) = 0;
    virtual std::vector<entity::MallGoodInfos> GetAllByCid(model::Context& ctx, int64_t cid) = 0;
    // "标准类目参数不存在" when missing or unreadable.
    virtual entity::MallGoodInfos GetByInfoId(model::Context& ctx, int64_t infoId) = 0;
    // The values of the parameter stay; goods pages no longer show them.
    virtual void DeleteByInfoId(model::Context& ctx, int64_t infoId) = 0;
};

class IGoodInfoValues {
public:
    virtual ~IGoodInfoValues() = default;
    // Inserts each row or overwrites the value of the same goods and parameter, in one statement.
    virtual void Add(model::Context& ctx, const std::vector<entity::MallGoodInfoValues>& rows) = 0;
    // The goods' values whose parameter exists, with the parameter's name and cid.
    virtual std::vector<GoodInfosDetail> GetAllByGoodId(model::Context& ctx, int64_t goodId) = 0;
    // A missing value is no failure.
    virtual void DeleteByGoodIdInfoId(model::Context& ctx, int64_t goodId, int64_t infoId) = 0;
    virtual void DeleteByGoodId(model::Context& ctx, int64_t goodId) = 0;
    // The value, or none; read failures coded.
    virtual std::optional<entity::MallGoodInfoValues> GetByGoodIdInfoId(model::Context& ctx, int64_t goodId,
                                                                        int64_t infoId) = 0;
};

IScats& Scats();
void RegisterScats(std::shared_ptr<IScats> impl);
IGoodInfos& GoodInfos();
void RegisterGoodInfos(std::shared_ptr<IGoodInfos> impl);
IGoodInfoValues& GoodInfoValues();
void RegisterGoodInfoValues(std::shared_ptr<IGoodInfoValues> impl);

}  // namespace service::admin
