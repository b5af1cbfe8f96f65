// The reply envelope of every JSON reply. Keys in this order: code, message, data,
// timestamp, req_id ("data" is always present: the handler's result when the code is 0,
// null otherwise). The API documents show it as the common reply with the examples code 0,
// message "操作成功", timestamp 1640966400 and req_id "d0bb93048bc5c9164cdee845dcb7f820".
#pragma once

#include <cstdint>
#include <string>

#include "utility/record/record_json.h"

namespace model {

struct Response {
    int64_t Code = 0;
    std::string Message;
    rec::Json Data;         // null unless Code is 0
    int64_t Timestamp = 0;  // Unix seconds when the envelope was written
    std::string ReqId;

    static constexpr auto fields = std::tuple{
        rec::Field{"code", &Response::Code, "", "错误码，0为成功"},
        rec::Field{"message", &Response::Message, "", "提示信息"},
        rec::Field{"data", &Response::Data, "", "返回数据"},
        rec::Field{"timestamp", &Response::Timestamp, "", "服务器时间戳"},
        rec::Field{"req_id", &Response::ReqId, "", "请求ID"},
    };
};

}  // namespace model
