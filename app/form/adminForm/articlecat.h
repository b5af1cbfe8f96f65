// Requests and replies of the console's article categories, in the caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/service/mall/articlecats.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the calls that save, list and show article categories, and the one that saves a
// category's content for one view. Each request carries its route, and fields connects the members
// to wire keys, rules and defaults. The list and the detail reply share
// service::mall::ArticleCatDetail, so a change to that type alters both. Page structs are
// embedded, which leaves their keys to the form types.
struct ArticleCatAddReq {
    static constexpr rec::Route route{"/article/cat/add", "POST", "article", "添加或修改文章类目"};
    int64_t shop_id = 0;
    std::string name = "衣服";
    int64_t p_cat_id = 0;
    int64_t weight = 1;
    int64_t view_id = 0;
    // 0 adds a category; another value names the one to change.
    int64_t cat_id = 0;
    int32_t ai = 1;
    // The default texts repeat the member initialisers above, for example weight 1 and ai 1. Keep
    // each pair equal, or an object built in code will differ from one filled from a request.
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ArticleCatAddReq::shop_id, "", "店铺ID"},
        rec::Field{"name", &ArticleCatAddReq::name, "required#类目名称不能为空", "类目名称"}.Default("衣服"),
        rec::Field{"p_cat_id", &ArticleCatAddReq::p_cat_id, "", "父类目ID"}.Default("0"),
        rec::Field{"weight", &ArticleCatAddReq::weight, "", "权重"}.Default("1"),
        rec::Field{"view_id", &ArticleCatAddReq::view_id, "", "视图ID"},
        rec::Field{"cat_id", &ArticleCatAddReq::cat_id, "", "类目ID：0新增"},
        rec::Field{"ai", &ArticleCatAddReq::ai, "", "AI翻译"}.Default("1"),
    };
};

// Returns the id, which the client cannot know beforehand when it sent cat_id 0.
struct ArticleCatIdRes {
    int64_t cat_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"cat_id", &ArticleCatIdRes::cat_id, "", "类目ID"}};
};

struct ArticleCatListReq {
    static constexpr rec::Route route{"/article/cat/list", "POST", "article", "文章类目列表"};
    form::PageReq Page;
    std::string name;
    int64_t view_id = 0;
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&ArticleCatListReq::Page},
        rec::Field{"name", &ArticleCatListReq::name, "", "类目名称"},
        rec::Field{"view_id", &ArticleCatListReq::view_id, "", "视图ID"},
        rec::Field{"shop_id", &ArticleCatListReq::shop_id, "", "店铺ID"},
    };
};

struct ArticleCatListRes {
    std::vector<service::mall::ArticleCatDetail> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &ArticleCatListRes::list, "", "类目列表"},
        rec::Embed{&ArticleCatListRes::Page},
    };
};

struct ArticleCatInfoReq {
    static constexpr rec::Route route{"/article/cat/info", "POST", "article", "文章类目详情"};
    int64_t cat_id = 0;
    int64_t view_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &ArticleCatInfoReq::cat_id, "required#类目ID不能为空", "类目ID"},
        rec::Field{"view_id", &ArticleCatInfoReq::view_id, "", "视图ID"},
    };
};

struct ArticleCatInfoRes {
    service::mall::ArticleCatDetail Cat;
    // The detail is embedded, so the reply has no wrapping key around it, whereas the list reply
    // holds its details under "list".
    static constexpr auto fields = std::tuple{rec::Embed{&ArticleCatInfoRes::Cat}};
};

// Category, shop and view ids are all required, as together they say which content is meant. The
// other fields carry no rule.
struct ArticleCatSubAddReq {
    static constexpr rec::Route route{"/article/cat/sub/add", "POST", "article", "添加或修改文章类目的视图内容"};
    int64_t cat_id = 0;
    int64_t shop_id = 0;
    int64_t view_id = 0;
    std::string name;
    int64_t p_cat_id = 0;
    // Described as the same weight that ArticleCatAddReq calls weight, but the wire key here is
    // "sort".
    int64_t sort = 0;
    // Starts at 0 with no default, while ArticleCatAddReq starts it at 1.
    int32_t ai = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &ArticleCatSubAddReq::cat_id, "required#类目ID不能为空", "类目ID"},
        rec::Field{"shop_id", &ArticleCatSubAddReq::shop_id, "required#店铺ID不能为空", "店铺ID"},
        rec::Field{"view_id", &ArticleCatSubAddReq::view_id, "required#视图ID不能为空", "视图ID"},
        rec::Field{"name", &ArticleCatSubAddReq::name, "", "类目名称"},
        rec::Field{"p_cat_id", &ArticleCatSubAddReq::p_cat_id, "", "父类目ID"},
        rec::Field{"sort", &ArticleCatSubAddReq::sort, "", "权重"},
        rec::Field{"ai", &ArticleCatSubAddReq::ai, "", "AI翻译"},
    };
};

}  // namespace adminForm
