// IQynApi: the client of the sourcing platform's partner API (base URL `qyn.baseUrl`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/model/context.h"

namespace service::admin {

// The sourcing platform's reply to a filing or an item query; data is the JSON text of its
// "data" list ("[]" when it sent none). An item is filed when flag is "success" and code "1".
struct FilingResponse {
    std::string flag;
    std::string code;
    std::string message;
    std::string data = "[]";
    bool Filed() const { return flag == "success" && code == "1"; }
};

// The sourcing platform's page of filed items, as it answered; data is the JSON text of its
// "data" list ("[]" when it sent none).
struct SearchCustomsItemRes {
    std::string flag;
    std::string code;
    std::string message;
    int64_t total_count = 0;
    std::string data = "[]";
};

class IQynApi {
public:
    virtual ~IQynApi() = default;
    // Whether the platform knows the account (business number and warehouse id): true when it
    // answers code "1", false for any other code. A failed exchange or a reply that is not the
    // expected JSON throws (a plain error naming the failure).
    virtual bool CheckConfig(model::Context& ctx, const std::string& businessNo,
                             const std::string& wmsId) = 0;
    // Asks the platform for the China tax rate of a SKU by bar code and price (signed form of
    // the shop's "pushConfig" account) and, when it answers flag "success" and code "1", files
    // the answer as the SKU's "CN" row of the SKU tax table. No "pushConfig" record: NO_DATA;
    // an empty business number or secret: LACK_CONFIG_FIELD_ERROR; a failed exchange, a reply
    // that is not the expected JSON or a failed write throws. Any other answer stores nothing.
    virtual void QuerySkuTaxRate(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t skuId,
                                 const std::string& barcode, double price) = 0;
    // The HS-code entries the platform knows for a goods name (JSON text of the list), asked
    // in the plain form with the shop's business number. No "pushConfig" record: NO_DATA; an
    // empty business number or secret: LACK_CONFIG_FIELD_ERROR; code "0": the plain error
    // "没有该商品的hscode信息"; any other code but "1": an empty list.
    virtual std::string QueryHsCode(model::Context& ctx, const std::string& goodName, int64_t shopId) = 0;
    // The platform's page of the shop's filed items for a goods name and bar code (signed
    // form), answered unchanged; the account failures of QueryHsCode.
    virtual SearchCustomsItemRes QueryCustomsItem(model::Context& ctx, int64_t shopId,
                                                  const std::string& goodName, const std::string& barCode,
                                                  int page) = 0;
    // Files an item: the filing record (JSON object text) with the account's business_no,
    // wms_id and shop_code in place of its own, in the signed form. No "pushConfig" record:
    // SHOP_DOES_NOT_EXIST; a record or reply that is not JSON, or a failed exchange, throws.
    virtual FilingResponse GoodFilings(model::Context& ctx, const std::string& data, int64_t shopId) = 0;
    // Whether an item with the bar code is filed under the shop's account (signed form);
    // failures as GoodFilings.
    virtual FilingResponse SearchItem(model::Context& ctx, int64_t shopId, const std::string& barcode) = 0;
    // A tax rate the platform pushes (its signed form as posted: data, time, sign): the China
    // rate of every SKU of the signer's shop with that bar code, written as in
    // QuerySkuTaxRate. Data that is not Base64 or not the record's JSON: a plain error; a
    // sender not proved: 61 "Not Authorized"; nothing written in either case. A failed insert
    // does not stop the pass: the other SKUs are still written and the first such failure is
    // answered; a failed read or update stops at that SKU.
    virtual void ReceiveRate(model::Context& ctx, const std::string& data, const std::string& time,
                             const std::string& sign) = 0;
};

IQynApi& QynApi();
void RegisterQynApi(std::shared_ptr<IQynApi> impl);

}  // namespace service::admin
