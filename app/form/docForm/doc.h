// Requests of the API document pages (/docs): none binds a parameter; the page reads the query's
// "lang" itself (docController::DocLanguageOf), so the documents list no parameter for it.
#pragma once

#include "utility/record/record.h"

namespace docForm {

struct GetAdminAPIDocReq {
    static constexpr rec::Route route{"/admin", "GET", "doc", "后台接口文档"};
    static constexpr auto fields = std::tuple{};
};
struct GetMallAPIDocReq {
    static constexpr rec::Route route{"/mall", "GET", "doc", "商城接口文档"};
    static constexpr auto fields = std::tuple{};
};
struct GetOpenAPIDocReq {
    static constexpr rec::Route route{"/open", "GET", "doc", "开放接口文档"};
    static constexpr auto fields = std::tuple{};
};

}  // namespace docForm
