// Requests and replies of the console's request log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/log.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes clearing, listing and exporting the request log. List and export embed the same
// LogFilter, so a condition added there reaches both, and Inp() turns the filter into the input
// that the log code takes.
struct LogClearReq {
    static constexpr rec::Route route{"/log/clear", "POST", "log", "清空日志"};
    static constexpr auto fields = std::tuple{};
};

// The conditions of the list and of the export.
struct LogFilter {
    form::PageReq Page;
    form::RangeDateReq Range;
    std::string Module;
    int64_t MemberId = 0;
    // A lower bound in milliseconds: 500 asks for requests that took 500 ms or longer.
    int64_t TakeUpTime = 0;
    std::string Method;
    std::string Url;
    std::string Ip;
    std::string ErrorCode;
    static constexpr auto fields = std::tuple{
        rec::Embed{&LogFilter::Page},
        rec::Embed{&LogFilter::Range},
        rec::Field{"module", &LogFilter::Module, "", "模块"},
        rec::Field{"member_id", &LogFilter::MemberId, "", "用户ID"},
        rec::Field{"take_up_time", &LogFilter::TakeUpTime, "", "请求耗时（毫秒）不少于"},
        rec::Field{"method", &LogFilter::Method, "", "提交类型"},
        rec::Field{"url", &LogFilter::Url, "", "提交url"},
        rec::Field{"ip", &LogFilter::Ip, "", "ip地址"},
        rec::Field{"error_code", &LogFilter::ErrorCode, "", "报错code"},
    };

    // Fills LogListInp by position, so the order must follow that type's declaration. The dates
    // come last although Range is second in the filter. MemberId and TakeUpTime share a type, as
    // do Method, Url, Ip and ErrorCode, so swapping two of them would still compile and filter by
    // the wrong column.
    input::LogListInp Inp() const {
        return {Page.page, Page.limit, Module, MemberId,  TakeUpTime,          Method,
                Url,       Ip,         ErrorCode, Range.start_time, Range.end_time};
    }
};

struct LogListReq {
    static constexpr rec::Route route{"/log/list", "GET", "log", "获取日志列表"};
    LogFilter Filter;
    static constexpr auto fields = std::tuple{rec::Embed{&LogListReq::Filter}};
};

struct LogListRes {
    // The entry has no OmitEmpty, so the key "list" is not dropped when there is no value.
    std::optional<std::vector<input::LogListModel>> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &LogListRes::List, "", "日志列表"},
        rec::Embed{&LogListRes::Page},
    };
};

struct LogExportReq {
    static constexpr rec::Route route{"/log/export", "GET", "log", "导出日志"};
    LogFilter Filter;
    static constexpr auto fields = std::tuple{rec::Embed{&LogExportReq::Filter}};
};

}  // namespace adminForm
