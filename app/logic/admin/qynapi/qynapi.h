// sQynApi: the sourcing platform's partner API over HTTP. Every call is a POST of a form to
// `qyn.baseUrl` + path on a connection of its own (keep-alive off, TLS certificates verified),
// bounded by `qyn.connectTimeout` and `qyn.timeout`; the HTTP status is not looked at, the
// body is the reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dao/mall_configs.h"
#include "app/service/admin/qynapi.h"
#include "utility/datetime.h"
#include "utility/record/record_json.h"

namespace logic::admin {

namespace qynapi {

using Form = std::vector<std::pair<std::string, std::string>>;

// One name or value in form encoding: unreserved characters as they are, a space as "+",
// every other byte as %XX.
std::string FormEscape(std::string_view text);
// The plain form: the fields sorted by name, names and values form-encoded, joined with "&".
std::string PlainForm(Form fields);
// The signed form of a request record's compact JSON text: "data" its standard Base64,
// "time" now ("YYYY-MM-DD HH:MM:SS", UTC), "sign" the lower-case hex MD5 of secret + time +
// data; the fields sorted by name and form-encoded.
std::string SignedForm(const std::string& json, const std::string& secret);
// The sign of a signed form: lower-case hex MD5 of secret + time + data.
std::string Sign(std::string_view secret, std::string_view time, std::string_view data);
// Posts a form body to the partner path ("/extorder/...") and answers the reply body; a
// failed exchange or an unset base URL throws a plain error.
std::string Post(const std::string& path, const std::string& body);
// The shop's first "pushConfig" account with its secret open, or none; a failed read throws
// the data layer's error, a text that is not the record's JSON a plain error.
std::optional<dao::PushConfig> ReadPush(model::Context& ctx, int64_t shopId);
// The account of the filing calls: no record is SHOP_DOES_NOT_EXIST, a failed read coded.
dao::PushConfig FilingAccount(model::Context& ctx, int64_t shopId);
// Asks whether an item with the bar code is filed under the account (signed form). Touches
// no database: safe to run on several threads at once.
service::admin::FilingResponse SearchItemWith(const dao::PushConfig& push, const std::string& barcode);
// A partner reply body as FilingResponse; a body that is not a JSON object, or members of
// other types, throw a plain error.
service::admin::FilingResponse ParseFiling(const std::string& body);

// The account that signed a form the platform posted: the shop and its "pushConfig" record.
struct Signer {
    int64_t ShopId = 0;
    dao::PushConfig Push;
    utility::DateTime SignedAt;  // the form's "time"
};
// How far (seconds, either way) a posted form's "time" may lie from the server's clock:
// `qyn.callbackWindow`, 300 by default, at least 1.
int64_t CallbackWindow();
// The form's "time" as a date-time, when it reads exactly "YYYY-MM-DD HH:MM:SS" and lies within
// CallbackWindow of now; anything else is refused with 2002 and nothing is read or written.
utility::DateTime FreshTime(const std::string& time);
// The posted "data" as the JSON object it carries (standard Base64, then JSON); a failure of
// either is a plain error.
rec::Json PostedRecord(const std::string& data);
// The shop whose default zh-CN "pushConfig" record holds exactly this business number, when
// that record's secret signs time + data (as posted) as `sign` (compared in constant time) and
// the time is fresh (FreshTime, checked first). No such record or another sign: kNotAuthorized.
// A failed read is mapped.
Signer CheckSigner(model::Context& ctx, const std::string& businessNo, const std::string& time,
                   const std::string& data, const std::string& sign);
// The refusal of a form whose sender is not proved.
[[noreturn]] void NotAuthorized();

}  // namespace qynapi

class sQynApi : public service::admin::IQynApi {
public:
    bool CheckConfig(model::Context& ctx, const std::string& businessNo, const std::string& wmsId) override;
    void QuerySkuTaxRate(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t skuId,
                         const std::string& barcode, double price) override;
    std::string QueryHsCode(model::Context& ctx, const std::string& goodName, int64_t shopId) override;
    service::admin::SearchCustomsItemRes QueryCustomsItem(model::Context& ctx, int64_t shopId,
                                                          const std::string& goodName,
                                                          const std::string& barCode, int page) override;
    service::admin::FilingResponse GoodFilings(model::Context& ctx, const std::string& data,
                                               int64_t shopId) override;
    service::admin::FilingResponse SearchItem(model::Context& ctx, int64_t shopId,
                                              const std::string& barcode) override;
    void ReceiveRate(model::Context& ctx, const std::string& data, const std::string& time,
                     const std::string& sign) override;
};

}  // namespace logic::admin
