// Inputs and read models of the request log.
#pragma once

#include <cstdint>
#include <string>

#include "app/model/entity/sys_log.h"
#include "utility/record/record.h"

namespace input {

// Carries the filters and page of a log query in, and its rows out: a request fills `LogListInp`,
// and each row listed is a `LogListModel`, the stored log entry with two display values added. A
// filter missing from the request keeps its zero or empty default.
struct LogListInp {
    // Counts from 1: page 3 with a limit of 10 means rows 21 to 30.
    int Page = 1;
    int Limit = 10;
    std::string Module;
    int64_t MemberId = 0;
    int64_t TakeUpTime = 0;
    std::string Method;
    std::string Url;
    std::string Ip;
    // Kept as text, so a code of "0" can be told from no filter, which is empty.
    std::string ErrorCode;
    std::string StartTime;
    std::string EndTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"page", &LogListInp::Page},
        rec::Field{"limit", &LogListInp::Limit},
        rec::Field{"module", &LogListInp::Module},
        rec::Field{"member_id", &LogListInp::MemberId},
        rec::Field{"take_up_time", &LogListInp::TakeUpTime},
        rec::Field{"method", &LogListInp::Method},
        rec::Field{"url", &LogListInp::Url},
        rec::Field{"ip", &LogListInp::Ip},
        rec::Field{"error_code", &LogListInp::ErrorCode},
        rec::Field{"start_time", &LogListInp::StartTime},
        rec::Field{"end_time", &LogListInp::EndTime},
    };
};

// A log row as the console lists it: who ("游客" for a guest) and from where.
struct LogListModel {
    // Embedded without a key, so a column added to the entity becomes part of the list row too.
    entity::SysLog Log;
    std::string MemberName;
    std::string Region;
    static constexpr auto fields = std::tuple{
        rec::Embed{&LogListModel::Log},
        rec::Field{"member_name", &LogListModel::MemberName, "", "用户"},
        rec::Field{"region", &LogListModel::Region, "", "访问地"},
    };
};

}  // namespace input
