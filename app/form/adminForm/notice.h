// Requests and replies of the console notices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/admin_member.h"
#include "app/model/entity/admin_notice.h"
#include "utility/record/record.h"

namespace adminForm {

struct NoticeListReq {
    static constexpr rec::Route route{"/notice/list", "GET", "notice", "获取公告列表"};
    form::PageReq Page;
    // Callers may send a range and still get notices from outside it, but a range that fails its
    // checks can still stop the request.
    form::RangeDateReq Range;  // checked, not used to filter
    form::StatusReq Status;
    std::string title;
    // Compared as text although the label lists numbers: "1" is a notification and "2" an
    // announcement. A missing type is empty text.
    std::string type;
    static constexpr auto fields = std::tuple{
        rec::Embed{&NoticeListReq::Page},
        rec::Embed{&NoticeListReq::Range},
        rec::Embed{&NoticeListReq::Status},
        rec::Field{"title", &NoticeListReq::title, "", "标题"},
        rec::Field{"type", &NoticeListReq::type, "", "公告类型（1通知 2公告）"},
    };
};

// A notice in the list, with the (always empty) department and role names.
struct AdminNoticeListModel {
    entity::AdminNotice Notice;
    std::string dept_name;
    std::string role_name;
    static constexpr auto fields = std::tuple{
        rec::Embed{&AdminNoticeListModel::Notice},
        rec::Field{"dept_name", &AdminNoticeListModel::dept_name, "", "部门名称"},
        rec::Field{"role_name", &AdminNoticeListModel::role_name, "", "角色名称"},
    };
};

struct NoticeListRes {
    std::vector<AdminNoticeListModel> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &NoticeListRes::list, "", "公告列表"},
        rec::Embed{&NoticeListRes::Page},
    };
};

struct NoticeViewReq {
    static constexpr rec::Route route{"/notice/view", "GET", "notice", "获取指定公告"};
    // Text here, while the delete, name and sort requests hold notice ids as numbers.
    std::string id;
    static constexpr auto fields = std::tuple{rec::Field{"id", &NoticeViewReq::id, "required#公告ID不能为空", "公告ID"}};
};

// Adds and changes notices through one route. The wrapper sets no rules of its own, so whatever is
// checked or required comes from the fields of entity::AdminNotice, and a change there alters what
// this request accepts.
struct NoticeEditReq {
    static constexpr rec::Route route{"/notice/edit", "POST", "notice", "修改/新增公告"};
    entity::AdminNotice Notice;
    static constexpr auto fields = std::tuple{rec::Embed{&NoticeEditReq::Notice}};
};

struct NoticeDeleteReq {
    static constexpr rec::Route route{"/notice/delete", "POST", "notice", "删除公告"};
    // A single id ends up as a vector of one, so the deleting code needs just one loop: 7 and [7]
    // both mean notice 7.
    std::vector<int64_t> id;  // one id or a list
    static constexpr auto fields =
        std::tuple{rec::Field{"id", &NoticeDeleteReq::id, "required#公告ID不能为空", "公告ID（一个或多个）"}};
};

struct NoticeNameUniqueReq {
    static constexpr rec::Route route{"/notice/name_unique", "GET", "notice", "公告名称是否唯一"};
    std::string name;
    // The notice being edited, which lets the check tell a notice that keeps its own name from a
    // second one taking it. For a new notice the key is left out and this is 0.
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &NoticeNameUniqueReq::name, "required#公告名称不能为空", "公告名称"},
        rec::Field{"id", &NoticeNameUniqueReq::id, "", "编辑中的公告ID"},
    };
};

struct NoticeMaxSortReq {
    static constexpr rec::Route route{"/notice/max_sort", "GET", "notice", "公告最大排序"};
    // Not required; a call without it arrives with 0.
    int64_t id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &NoticeMaxSortReq::id, "", "公告ID"}};
};

using NoticeNameUniqueRes = input::UniqueModel;
using NoticeMaxSortRes = input::MaxSortModel;

}  // namespace adminForm
