// Requests and replies of the storefront's shop categories; shop and view come from the
// storefront request context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/model/catalogue.h"
#include "app/service/admin/cats.h"
#include "utility/record/record.h"

namespace mallForm {

struct CatListReq {
    static constexpr rec::Route route{"/cat/list", "POST", "商城商品类目", "类目列表"};
    form::PageReq Page;
    std::string name;
    static constexpr auto fields = std::tuple{
        rec::Embed{&CatListReq::Page},
        rec::Field{"name", &CatListReq::name, "", "类目名称"},
    };
};

struct CatListRes {
    std::vector<service::admin::CatTree> list;
    form::PageRes Page;
    std::shared_ptr<const std::string> written;  // the reply kept as its bytes (the fields are then empty)
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &CatListRes::list, "", "类目树"},
        rec::Embed{&CatListRes::Page},
    };
};

struct CatInfoReq {
    static constexpr rec::Route route{"/cat/info", "POST", "商城商品类目", "类目详情"};
    int64_t cat_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &CatInfoReq::cat_id, "required", "类目ID"},
    };
};

struct CatInfoRes {
    model::CatDetail Cat;
    static constexpr auto fields = std::tuple{rec::Embed{&CatInfoRes::Cat}};
};

}  // namespace mallForm
