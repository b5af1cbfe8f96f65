// Requests and replies of the storefront's articles; shop, view and locale come from the
// storefront cookies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/form/adminForm/article.h"
#include "app/form/adminForm/articlecat.h"
#include "app/form/common.h"
#include "app/model/entity/mall_articles_sub.h"
#include "utility/record/record.h"

namespace mallForm {

// Describes how the storefront reads articles: one by id, the footer menu's articles grouped by
// type, a paged list that can be narrowed, and a paged list of categories. The footer request has
// no fields, since shop, view and locale do not travel in the body. The paged requests embed the
// common page input beside their own filters.
struct ArticleGetReq {
    static constexpr rec::Route route{"/article/get", "POST", "商城文章", "文章详情"};
    int64_t article_id = 1;
    // The default is stated twice, as 1 on the member and as "1" on the entry, so change both
    // together.
    static constexpr auto fields = std::tuple{
        rec::Field{"article_id", &ArticleGetReq::article_id, "", "文章ID"}.Default("1"),
    };
};

struct ArticleListReq {
    static constexpr rec::Route route{"/article/list", "POST", "商城文章", "底部菜单文章列表"};
    static constexpr auto fields = std::tuple{};
};

struct ArticleListRes {
    // Keyed by the article type in decimal.
    std::map<std::string, std::vector<entity::MallArticlesSub>> list;
    // The map sorts its keys as text, so type "10" comes before type "2"; a client that wants
    // numeric order must sort again.
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &ArticleListRes::list, "", "按文章类型分组的文章"},
    };
};

struct ArticleNewListReq {
    static constexpr rec::Route route{"/article/new_list", "POST", "商城文章", "文章列表"};
    form::PageReq Page;
    int64_t cat_id = 0;
    std::string title;
    int32_t type = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&ArticleNewListReq::Page},
        rec::Field{"cat_id", &ArticleNewListReq::cat_id, "", "类目ID"},
        rec::Field{"title", &ArticleNewListReq::title, "", "标题"},
        rec::Field{"type", &ArticleNewListReq::type, "", "文章类型"},
    };
};

}  // namespace mallForm

namespace mallForm {

struct ArticleCatListReq {
    static constexpr rec::Route route{"/article/cat/list", "POST", "商城文章类目", "文章类目列表"};
    form::PageReq Page;
    std::string name;
    static constexpr auto fields = std::tuple{
        rec::Embed{&ArticleCatListReq::Page},
        rec::Field{"name", &ArticleCatListReq::name, "", "类目名称"},
    };
};

}  // namespace mallForm
