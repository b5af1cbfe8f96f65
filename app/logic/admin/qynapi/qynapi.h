// sQynApi: the sourcing platform's partner API over HTTP. Every call is a POST of a form to
// `qyn.baseUrl` + path on a connection of its own (keep-alive off, TLS certificates verified),
// bounded by `qyn.connectTimeout` and `qyn.timeout`; the HTTP status is not looked at, the
// body is the reply.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/service/admin/qynapi.h"

namespace logic::admin {

namespace qynapi {

using Form = std::vector<std::pair<std::string, std::string>>;

// One name or value in form encoding: unreserved characters as they are, a space as "+",
// every other byte as %XX.
std::string FormEscape(std::string_view text);
// The plain form: the fields sorted by name, names and values form-encoded, joined with "&".
std::string PlainForm(Form fields);
// Posts a form body to the partner path ("/extorder/...") and answers the reply body; a
// failed exchange or an unset base URL throws a plain error.
std::string Post(const std::string& path, const std::string& body);

}  // namespace qynapi

class sQynApi : public service::admin::IQynApi {
public:
    bool CheckConfig(model::Context& ctx, const std::string& businessNo, const std::string& wmsId) override;
};

}  // namespace logic::admin
