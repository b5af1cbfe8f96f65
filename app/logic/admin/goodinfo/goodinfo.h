// sScats, sGoodInfos and sGoodInfoValues over mall_scats, mall_good_infos and
// mall_good_info_values.
#pragma once

#include "app/service/admin/goodinfo.h"

namespace logic::admin {

// Declares the logic behind three service interfaces that build on each other: categories own
// parameters, and goods hold values for those parameters. Saving a parameter needs an existing
// category, and reading the values of a goods joins them with the parameters they belong to. The
// classes hold no state; each call works from the context it is given.
class sScats : public service::admin::IScats {
public:
    std::vector<entity::MallScats> List(model::Context& ctx) override;
    entity::MallScats GetByCid(model::Context& ctx, int64_t cid) override;
};

class sGoodInfos : public service::admin::IGoodInfos {
public:
    int64_t Add(model::Context& ctx, const entity::MallGoodInfos& row) override;
    std::vector<entity::MallGoodInfos> GetAllByCid(model::Context& ctx, int64_t cid) override;
    entity::MallGoodInfos GetByInfoId(model::Context& ctx, int64_t infoId) override;
    void DeleteByInfoId(model::Context& ctx, int64_t infoId) override;
};

// Values are addressed by goods id and parameter id together; reading them for display adds the
// parameter's category and name.
class sGoodInfoValues : public service::admin::IGoodInfoValues {
public:
    void Add(model::Context& ctx, const std::vector<entity::MallGoodInfoValues>& rows) override;
    std::vector<service::admin::GoodInfosDetail> GetAllByGoodId(model::Context& ctx, int64_t goodId) override;
    void DeleteByGoodIdInfoId(model::Context& ctx, int64_t goodId, int64_t infoId) override;
    void DeleteByGoodId(model::Context& ctx, int64_t goodId) override;
    std::optional<entity::MallGoodInfoValues> GetByGoodIdInfoId(model::Context& ctx, int64_t goodId,
                                                                int64_t infoId) override;
};

}  // namespace logic::admin
