// Requests and replies of the console's shop categories. Every call works in the caller's shop; a
// "shop_id" sent is replaced by it. Defaults apply to fields absent from the request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/model/catalogue.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes each category call as plain data: a request struct holds its route and parameters, a
// reply struct only its values. The static fields tuple ties a key, a pointer to member, a rule
// and a description together, so generic code can fill, check and write the structs without code
// per type. A new parameter needs both a data member and a tuple entry; a member left out of the
// tuple still compiles but is not described. Embed takes no key, so the embedded struct's members
// join the outer object.
struct CatAddReq {
    static constexpr rec::Route route{"/cat/add", "POST", "cat", "新增/编辑类目"};
    int64_t shop_id = 0;
    std::string name;
    int64_t p_cat_id = 0;
    int32_t weight = 1;
    std::string image_url;
    int64_t view_id = 0;
    // Carries no rule, since the one route both adds and edits; left out, it stays 0.
    int64_t cat_id = 0;
    std::string slug;
    int32_t ai = 0;
    // The tuple has to follow the data members: a static member's initializer sees only what the
    // class has declared so far, so naming a later member would not compile. Default texts are
    // separate from the C++ initializers: with name absent the request carries 衣服, while a
    // CatAddReq built in code has an empty name.
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &CatAddReq::shop_id, "required", "店铺ID"},
        rec::Field{"name", &CatAddReq::name, "required", "类目名称"}.Default("衣服"),
        rec::Field{"p_cat_id", &CatAddReq::p_cat_id, "", "父级类目ID"}.Default("0"),
        rec::Field{"weight", &CatAddReq::weight, "", "权重"}.Default("1"),
        rec::Field{"image_url", &CatAddReq::image_url, "", "图标"}.Default("http"),
        rec::Field{"view_id", &CatAddReq::view_id, "", "视图ID"},
        rec::Field{"cat_id", &CatAddReq::cat_id, "", "类目ID"},
        rec::Field{"slug", &CatAddReq::slug, "", "别名"},
        rec::Field{"ai", &CatAddReq::ai, "", "启用ai：0不启用，1启用"},
    };
};

struct CatIdRes {
    int64_t cat_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"cat_id", &CatIdRes::cat_id, "", "类目ID"}};
};

struct CatListReq {
    static constexpr rec::Route route{"/cat/list", "POST", "cat", "类目列表"};
    form::PageReq Page;
    std::string name;
    int64_t view_id = 0;
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&CatListReq::Page},
        rec::Field{"name", &CatListReq::name, "", "类目名称"},
        rec::Field{"view_id", &CatListReq::view_id, "", "视图ID"},
        rec::Field{"shop_id", &CatListReq::shop_id, "", "店铺ID"},
    };
};

struct CatListRes {
    std::vector<model::CatDetail> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &CatListRes::list, "", "类目列表"},
        rec::Embed{&CatListRes::Page},
    };
};

struct CatInfoReq {
    static constexpr rec::Route route{"/cat/info", "POST", "cat", "类目详情"};
    int64_t cat_id = 0;
    int64_t view_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &CatInfoReq::cat_id, "required", "类目ID"},
        rec::Field{"view_id", &CatInfoReq::view_id, "", "视图ID"},
    };
};

struct CatInfoRes {
    model::CatDetail Cat;
    // The category's own keys form the reply; there is no enclosing "Cat" key.
    static constexpr auto fields = std::tuple{rec::Embed{&CatInfoRes::Cat}};
};

struct CatDeleteReq {
    static constexpr rec::Route route{"/cat/delete", "POST", "cat", "删除类目"};
    int64_t cat_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"cat_id", &CatDeleteReq::cat_id, "required", "类目ID"}};
};

struct CatParentListReq {
    static constexpr rec::Route route{"/cat/parent/list", "POST", "cat", "父级类目列表"};
    int64_t view_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"view_id", &CatParentListReq::view_id, "", "视图ID"}};
};

struct CatParentListRes {
    // Neither the request nor this reply has a page part, so the parents come as one list.
    std::vector<model::CatDetail> list;
    static constexpr auto fields =
        std::tuple{rec::Field{"list", &CatParentListRes::list, "", "父级类目列表"}};
};

struct CatSubAddReq {
    static constexpr rec::Route route{"/cat/sub/add", "POST", "cat", "类目副本新增/编辑"};
    int64_t cat_id = 0;
    int64_t shop_id = 0;
    int64_t view_id = 0;
    std::string name;
    int32_t weight = 1;
    std::string image_url;
    int32_t ai = 0;
    // bail stops at a field's first failed rule: a missing cat_id reports only required, while -3
    // passes required and fails min:1. Unlike in CatAddReq, name is not required here.
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &CatSubAddReq::cat_id, "bail|required|min:1", "类目ID"},
        rec::Field{"shop_id", &CatSubAddReq::shop_id, "bail|required|min:1", "店铺ID"},
        rec::Field{"view_id", &CatSubAddReq::view_id, "bail|required|min:1", "视图ID"},
        rec::Field{"name", &CatSubAddReq::name, "", "类目名称"}.Default("衣服"),
        rec::Field{"weight", &CatSubAddReq::weight, "", "权重"}.Default("1"),
        rec::Field{"image_url", &CatSubAddReq::image_url, "", "图标"}.Default("http"),
        rec::Field{"ai", &CatSubAddReq::ai, "", "启用ai：0不启用，1启用"},
    };
};

}  // namespace adminForm
