// Requests and replies of the open utility endpoints: language, IP location, a sample download.
#pragma once

#include <string>

#include "app/com/ip/ip.h"
#include "utility/record/record.h"

namespace apiForm {

struct BaseLangReq {
    static constexpr rec::Route route{"/base/lang", "GET", "base", "设置语言"};
    std::string l;
    static constexpr auto fields = std::tuple{
        rec::Field{"l", &BaseLangReq::l, "required#语言不能为空", "语言"},
    };
};

struct IpLocationReq {
    static constexpr rec::Route route{"/base/ip_location", "GET", "base", "获取IP归属地信息"};
    std::string ip;
    static constexpr auto fields = std::tuple{
        rec::Field{"ip", &IpLocationReq::ip, "required|ipv4#ip不能为空", "IPv4地址"},
    };
};

struct IpLocationRes {
    ip::IpLocationData Data;
    static constexpr auto fields = std::tuple{rec::Embed{&IpLocationRes::Data}};
};

// The file is the reply body: "demo.xlsx".
struct ExportReq {
    static constexpr rec::Route route{"/base/export", "GET", "base", "导出示例表格"};
    static constexpr auto fields = std::tuple{};
};

}  // namespace apiForm
