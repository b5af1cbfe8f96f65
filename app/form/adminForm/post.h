// Requests and replies of the console's posts.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "app/form/common.h"
#include "app/model/entity/admin_post.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the calls that maintain posts: an edit that also creates, two uniqueness checks on
// name and code, a next sort value, and view, list and delete. Each request pairs a constexpr
// route with a `fields` tuple giving wire names, validation rules and descriptions. In a rule, the
// text after '#' is the message shown when it fails. Page, status and date filters are shared
// structs merged in with Embed, so they carry no key of their own.
struct PostDeleteReq {
    static constexpr rec::Route route{"/post/delete", "POST", "post", "删除岗位"};
    // Text here and in PostViewReq, while the edit and the checks take an int64_t. The rule asks
    // for presence and does not test for digits.
    std::string Id;
    static constexpr auto fields = std::tuple{rec::Field{"id", &PostDeleteReq::Id, "required#岗位ID不能为空", "岗位ID"}};
};

struct PostEditReq {
    static constexpr rec::Route route{"/post/edit", "POST", "post", "添加或修改岗位"};
    // 0 creates a post and another value names the one to change. As 0 is also the initial value,
    // a request without an id is a create.
    int64_t Id = 0;
    std::string Code;
    std::string Name;
    std::string Remark;
    int32_t Sort = 0;
    std::string Status;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &PostEditReq::Id, "", "岗位ID，0为新建"},
        rec::Field{"code", &PostEditReq::Code, "", "岗位编码"},
        rec::Field{"name", &PostEditReq::Name, "", "岗位名称"},
        rec::Field{"remark", &PostEditReq::Remark, "", "备注"},
        rec::Field{"sort", &PostEditReq::Sort, "", "排序"},
        rec::Field{"status", &PostEditReq::Status, "", "状态"},
    };
};

// Has no required rule: without an id the member keeps 0, the same value that PostEditReq uses for
// a new post.
struct PostMaxSortReq {
    static constexpr rec::Route route{"/post/max_sort", "GET", "post", "获取下一个排序值"};
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &PostMaxSortReq::Id, "", "岗位ID"}};
};

struct PostNameUniqueReq {
    static constexpr rec::Route route{"/post/name_unique", "GET", "post", "岗位名称是否唯一"};
    std::string Name;
    // Optional, so a form for a post not yet stored can ask about a name without having an id to
    // send.
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &PostNameUniqueReq::Name, "required#岗位名称不能为空", "岗位名称"},
        rec::Field{"id", &PostNameUniqueReq::Id, "", "岗位ID"},
    };
};

// The same shape as PostNameUniqueReq, for the code. Name and code are checked by separate calls,
// so one can be taken while the other is free.
struct PostCodeUniqueReq {
    static constexpr rec::Route route{"/post/code_unique", "GET", "post", "岗位编码是否唯一"};
    std::string Code;
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &PostCodeUniqueReq::Code, "required#岗位编码不能为空", "岗位编码"},
        rec::Field{"id", &PostCodeUniqueReq::Id, "", "岗位ID"},
    };
};

struct PostViewReq {
    static constexpr rec::Route route{"/post/view", "GET", "post", "岗位详情"};
    std::string Id;
    static constexpr auto fields = std::tuple{rec::Field{"id", &PostViewReq::Id, "required#岗位ID不能为空", "岗位ID"}};
};

// The post's columns, or an empty object when the account has no such post.
using PostViewRes = nlohmann::ordered_json;

// Neither name nor code carries a rule, so a plain listing can leave both out and they stay empty
// strings.
struct PostListReq {
    static constexpr rec::Route route{"/post/list", "GET", "post", "岗位列表"};
    form::PageReq Page;
    std::string Name;
    std::string Code;
    form::StatusReq Status;
    form::RangeDateReq Range;
    static constexpr auto fields = std::tuple{
        rec::Embed{&PostListReq::Page},
        rec::Field{"name", &PostListReq::Name, "", "岗位名称"},
        rec::Field{"code", &PostListReq::Code, "", "岗位编码"},
        rec::Embed{&PostListReq::Status},
        rec::Embed{&PostListReq::Range},
    };
};

// The page figures are embedded next to "list" and not nested under a key of their own.
struct PostListRes {
    std::vector<entity::AdminPost> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &PostListRes::List, "", "岗位"},
        rec::Embed{&PostListRes::Page},
    };
};

}  // namespace adminForm
