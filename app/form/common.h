// Request and reply records shared by the route groups: paging, date range and status filters.
// List requests embed them (rec::Embed), so their keys stand at the top level of the request.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "utility/record/record.h"

namespace form {

struct PageReq {
    int page = 1;
    int limit = 10;
    static constexpr auto fields = std::tuple{
        rec::Field{"page", &PageReq::page, "min:1#页码最小值不能低于1", "页码"}.Default("1"),
        rec::Field{"limit", &PageReq::limit, "min:1|max:100#每页数量最小值不能低于1#最大值不能大于100",
                   "每页数量"}
            .Default("10"),
    };
};

// Embedded in list replies: the paging as requested and the number of all matching rows.
struct PageRes {
    int page = 0;
    int limit = 0;
    int64_t total_count = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"page", &PageRes::page, "", "页码"},
        rec::Field{"limit", &PageRes::limit, "", "每页数量"},
        rec::Field{"total_count", &PageRes::total_count, "", "总数"},
    };
};

// Creation-time range: rows created at or after start_time and at or before end_time.
struct RangeDateReq {
    std::string start_time;
    std::string end_time;
    static constexpr auto fields = std::tuple{
        rec::Field{"start_time", &RangeDateReq::start_time, "date#开始日期格式不正确", "开始日期"},
        rec::Field{"end_time", &RangeDateReq::end_time, "date#结束日期格式不正确", "结束日期"},
    };
};

// Status filter; 0 means no condition.
struct StatusReq {
    int status = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"status", &StatusReq::status, "in:0,1,2,3#状态可选范围：0~3", "状态"},
    };
};

// The next free sort value of a console form.
struct SortRes {
    int64_t sort = 0;
    static constexpr auto fields = std::tuple{rec::Field{"sort", &SortRes::sort, "", "排序"}};
};

// The reply of a write that has nothing else to tell.
struct DoneSuccessRes {
    std::string err_msg = "处理成功";
    static constexpr auto fields = std::tuple{rec::Field{"err_msg", &DoneSuccessRes::err_msg, "", "处理结果"}};
};

// Whether a name or code is still free.
struct UniqueRes {
    bool is_unique = false;
    static constexpr auto fields = std::tuple{rec::Field{"is_unique", &UniqueRes::is_unique, "", "是否唯一"}};
};

}  // namespace form
