// Requests and replies of the console's articles. Every call works in the caller's shop; a
// "shop_id" sent is replaced by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/model/entity/mall_articles_sub.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the calls that save, read, list and delete articles, and the separate call that saves
// an article's content for one view. Requests carry a route, and the fields tuple of each struct
// links members to wire keys, rules and defaults. Saving uses one request for both adding and
// changing, told apart by article_id. When a single article is read, ArticleInfo::From copies the
// stored row into the reply shape, while the list reply carries the stored rows themselves.
struct ArticleAddReq {
    static constexpr rec::Route route{"/article/add", "POST", "article", "添加或修改文章"};
    // 0 adds a new article; another value names the one to change.
    int64_t article_id = 0;
    int64_t shop_id = 0;
    int32_t type = 1;
    int64_t cat_id = 0;
    std::string title;
    std::string content;
    int32_t sort = 0;
    int32_t status = 0;
    int32_t ai = 1;
    // Texts after '#' are the messages for the rules, in the same order: title has two rules and
    // two messages. The regex asks for one non-blank character, so a title of three spaces is
    // refused. The defaults repeat the member initialisers above, so change both together.
    static constexpr auto fields = std::tuple{
        rec::Field{"article_id", &ArticleAddReq::article_id, "", "文章ID：0新增"},
        rec::Field{"shop_id", &ArticleAddReq::shop_id, "", "店铺ID"},
        rec::Field{"type", &ArticleAddReq::type, "in:1,2#文章类型只能是1或2", "文章类型 1=HELP 2=其他"}
            .Default("1"),
        rec::Field{"cat_id", &ArticleAddReq::cat_id, "", "类目ID"},
        rec::Field{"title", &ArticleAddReq::title, "required|regex:\\S#标题不能为空#标题不能为空", "标题"},
        rec::Field{"content", &ArticleAddReq::content, "", "内容"},
        rec::Field{"sort", &ArticleAddReq::sort, "", "排序"}.Default("0"),
        rec::Field{"status", &ArticleAddReq::status, "in:0,1#状态只能是0或1", "状态：0草稿1已发布"}.Default(
            "0"),
        rec::Field{"ai", &ArticleAddReq::ai, "", "启用ai：0不启用，1启用"}.Default("1"),
    };
};

// Carries only the id, which a client needs after an add, when it sent 0.
struct ArticleIdRes {
    int64_t article_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"article_id", &ArticleIdRes::article_id, "", "文章ID"}};
};

// No field here has a rule or a default, unlike ArticleAddReq. Note that ai starts at 0 here but
// at 1 there, so leaving it out does not mean the same in both calls.
struct ArticleSubAddReq {
    static constexpr rec::Route route{"/article/sub/add", "POST", "article", "添加或修改文章的视图内容"};
    int64_t article_id = 0;
    int64_t shop_id = 0;
    int64_t view_id = 0;
    std::string title;
    int32_t type = 0;
    int32_t sort = 0;
    std::string content;
    int32_t ai = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"article_id", &ArticleSubAddReq::article_id, "", "文章ID"},
        rec::Field{"shop_id", &ArticleSubAddReq::shop_id, "", "店铺ID"},
        rec::Field{"view_id", &ArticleSubAddReq::view_id, "", "视图ID（至少为1）"},
        rec::Field{"title", &ArticleSubAddReq::title, "", "标题"},
        rec::Field{"type", &ArticleSubAddReq::type, "", "文章类型"},
        rec::Field{"sort", &ArticleSubAddReq::sort, "", "排序"},
        rec::Field{"content", &ArticleSubAddReq::content, "", "内容"},
        rec::Field{"ai", &ArticleSubAddReq::ai, "", "AI翻译"},
    };
};

struct ArticleGetReq {
    static constexpr rec::Route route{"/article/get", "POST", "article", "文章详情"};
    // Starts at 1 and has the default "1" below, so a request without article_id asks for article
    // 1.
    int64_t article_id = 1;
    int64_t view_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"article_id", &ArticleGetReq::article_id, "", "文章ID"}.Default("1"),
        rec::Field{"view_id", &ArticleGetReq::view_id, "", "视图ID"},
    };
};

// One article as read, without its view.
struct ArticleInfo {
    // The order of these members matters, because From fills them by position.
    int64_t article_id = 0;
    int64_t shop_id = 0;
    int32_t type = 0;
    int64_t cat_id = 0;
    std::string title;
    std::string content;
    int32_t status = 0;
    int32_t sort = 0;
    // Optional, so a row without a time stays distinct from one with a time.
    std::optional<utility::DateTime> create_time;
    int32_t ai = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"article_id", &ArticleInfo::article_id, "", "文章ID"},
        rec::Field{"shop_id", &ArticleInfo::shop_id, "", "店铺ID"},
        rec::Field{"type", &ArticleInfo::type, "", "文章类型"},
        rec::Field{"cat_id", &ArticleInfo::cat_id, "", "类目ID"},
        rec::Field{"title", &ArticleInfo::title, "", "标题"},
        rec::Field{"content", &ArticleInfo::content, "", "内容"},
        rec::Field{"status", &ArticleInfo::status, "", "状态"},
        rec::Field{"sort", &ArticleInfo::sort, "", "排序"},
        rec::Field{"create_time", &ArticleInfo::create_time, "", "保存时间"},
        rec::Field{"ai", &ArticleInfo::ai, "", "AI翻译"},
    };
    // The values must follow the member order above exactly. Type, Status, Sort and Ai go into
    // members of the same type, so swapping two, such as status and sort, would still compile and
    // silently mix up the reply.
    static ArticleInfo From(const entity::MallArticlesSub& a) {
        return {a.ArticleId, a.ShopId, a.Type, a.CatId, a.Title, a.Content, a.Status, a.Sort, a.CreateTime, a.Ai};
    }
};

struct ArticleListReq {
    static constexpr rec::Route route{"/article/list", "POST", "article", "文章列表"};
    // Embedded without a key of its own, so the paging keys are those that form::PageReq defines.
    form::PageReq Page;
    int64_t shop_id = 0;
    int64_t view_id = 0;
    std::string title;
    int32_t type = 0;
    int64_t cat_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&ArticleListReq::Page},
        rec::Field{"shop_id", &ArticleListReq::shop_id, "", "店铺ID"},
        rec::Field{"view_id", &ArticleListReq::view_id, "", "视图ID"},
        rec::Field{"title", &ArticleListReq::title, "", "标题"},
        rec::Field{"type", &ArticleListReq::type, "", "文章类型"},
        rec::Field{"cat_id", &ArticleListReq::cat_id, "", "类目ID"},
    };
};

struct ArticleListRes {
    // These are entity rows, so the keys of each item come from the entity and not from
    // ArticleInfo; a field added to one does not appear in the other.
    std::vector<entity::MallArticlesSub> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &ArticleListRes::list, "", "文章列表"},
        rec::Embed{&ArticleListRes::Page},
    };
};

struct ArticleDeleteReq {
    static constexpr rec::Route route{"/article/delete", "POST", "article", "删除文章"};
    int64_t article_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"article_id", &ArticleDeleteReq::article_id, "required#文章ID不能为空", "文章ID"},
    };
};

}  // namespace adminForm
