// The client of the logistics partner YTO's message API (international service): places a paid
// order with YTO (message "PLACE_ORDER") and fetches its label (message "RETURN_FACE"), both
// POSTed as JSON to `yto.baseUrl` + "/api/v1/order/receiveMsg" with the headers "data_digest"
// (Base64 of the MD5 of the body followed by `yto.key`), "partner_code" (`yto.partnerCode`),
// "msg_type" and "msg_id" (Unix seconds), 5 s for the whole exchange.
//
//   std::string number = yto::ReqConfig{}.GetLogisticsNo(ctx, orderId);
//
// An order that already has a `shipment_id` only fetches its label again. Failures are thrown:
// the plain texts "仓库信息不存在", "仓库电话不存在" and YTO's "errorMsg", NO_SKU_INFO for a line
// whose goods exists without its SKU, transport (httpclient::Error), decoding and read errors.
// The signing key is never logged; identity numbers are logged masked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_order_items.h"
#include "utility/record/record.h"

namespace yto {

inline constexpr const char* kReceiveMsgPath = "/api/v1/order/receiveMsg";
inline constexpr const char* kCarrier = "YTO";

struct Shipper {
    std::string Name, Company, CountryCode, ProvinceName, CityName, Address, PostCode, AreaName, Mobile,
        Phone, Email;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &Shipper::Name}.OmitEmpty(),
        rec::Field{"company", &Shipper::Company}.OmitEmpty(),
        rec::Field{"countryCode", &Shipper::CountryCode}.OmitEmpty(),
        rec::Field{"provinceName", &Shipper::ProvinceName}.OmitEmpty(),
        rec::Field{"cityName", &Shipper::CityName}.OmitEmpty(),
        rec::Field{"address", &Shipper::Address}.OmitEmpty(),
        rec::Field{"postCode", &Shipper::PostCode}.OmitEmpty(),
        rec::Field{"areaName", &Shipper::AreaName}.OmitEmpty(),
        rec::Field{"mobile", &Shipper::Mobile}.OmitEmpty(),
        rec::Field{"phone", &Shipper::Phone}.OmitEmpty(),
        rec::Field{"email", &Shipper::Email}.OmitEmpty(),
    };
};

struct Consignee {
    std::string Name, Ename, Company, CountryCode, ProvinceName, CityName, AreaName, Address;
    // "postCode" is a number where the postcode is one (all digits, no leading zero), else the
    // postcode's text as given ("NW1 6XE", "02134"): exactly one of the two is set.
    std::optional<int64_t> PostCode;
    std::string PostCodeText;
    std::string Mobile, Phone, Email, CertificateType, CertificateNumber;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &Consignee::Name}.OmitEmpty(),
        rec::Field{"ename", &Consignee::Ename}.OmitEmpty(),
        rec::Field{"company", &Consignee::Company}.OmitEmpty(),
        rec::Field{"countryCode", &Consignee::CountryCode}.OmitEmpty(),
        rec::Field{"provinceName", &Consignee::ProvinceName}.OmitEmpty(),
        rec::Field{"cityName", &Consignee::CityName}.OmitEmpty(),
        rec::Field{"areaName", &Consignee::AreaName}.OmitEmpty(),
        rec::Field{"address", &Consignee::Address}.OmitEmpty(),
        rec::Field{"postCode", &Consignee::PostCode}.OmitEmpty(),
        rec::Field{"postCode", &Consignee::PostCodeText}.OmitEmpty(),
        rec::Field{"mobile", &Consignee::Mobile}.OmitEmpty(),
        rec::Field{"phone", &Consignee::Phone}.OmitEmpty(),
        rec::Field{"email", &Consignee::Email}.OmitEmpty(),
        rec::Field{"certificateType", &Consignee::CertificateType}.OmitEmpty(),
        rec::Field{"certificateNumber", &Consignee::CertificateNumber}.OmitEmpty(),
    };
};

struct OrderInvoice {
    std::string Sku, Ename, Cname;
    int64_t Quantity = 0;
    std::string Unit, Specification;
    double UnitPrice = 0;
    std::string CustomsOrdinationNo, Remark, SaleAddr, CurrencyCode;
    static constexpr auto fields = std::tuple{
        rec::Field{"sku", &OrderInvoice::Sku}.OmitEmpty(),
        rec::Field{"ename", &OrderInvoice::Ename}.OmitEmpty(),
        rec::Field{"cname", &OrderInvoice::Cname}.OmitEmpty(),
        rec::Field{"quantity", &OrderInvoice::Quantity}.OmitEmpty(),
        rec::Field{"unit", &OrderInvoice::Unit}.OmitEmpty(),
        rec::Field{"specification", &OrderInvoice::Specification}.OmitEmpty(),
        rec::Field{"unitPrice", &OrderInvoice::UnitPrice}.OmitEmpty(),
        rec::Field{"customsOrdinationNo", &OrderInvoice::CustomsOrdinationNo}.OmitEmpty(),
        rec::Field{"remark", &OrderInvoice::Remark}.OmitEmpty(),
        rec::Field{"saleAddr", &OrderInvoice::SaleAddr}.OmitEmpty(),
        rec::Field{"currencyCode", &OrderInvoice::CurrencyCode}.OmitEmpty(),
    };
};

struct ExtraService {
    std::string Code, Value, CurrencyCode, Remark;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &ExtraService::Code}.OmitEmpty(),
        rec::Field{"value", &ExtraService::Value}.OmitEmpty(),
        rec::Field{"currencyCode", &ExtraService::CurrencyCode}.OmitEmpty(),
        rec::Field{"remark", &ExtraService::Remark}.OmitEmpty(),
    };
};

// The order placed with YTO; empty members are left out of the JSON (shipper and consignee
// are always there).
struct LogisticsBody {
    std::string OrderId, ChannelHawbcode, TransportModeCode;
    double Weight = 0;
    std::string WeightUnit;
    int64_t Piece = 0;
    int64_t DeclareType = 0;
    std::string Remark;
    yto::Shipper Shipper;
    yto::Consignee Consignee;
    std::vector<OrderInvoice> OrderInvoices;
    std::vector<ExtraService> OrderExtraServices;
    static constexpr auto fields = std::tuple{
        rec::Field{"orderId", &LogisticsBody::OrderId}.OmitEmpty(),
        rec::Field{"channelHawbcode", &LogisticsBody::ChannelHawbcode}.OmitEmpty(),
        rec::Field{"transportModeCode", &LogisticsBody::TransportModeCode}.OmitEmpty(),
        rec::Field{"weight", &LogisticsBody::Weight}.OmitEmpty(),
        rec::Field{"weightUnit", &LogisticsBody::WeightUnit}.OmitEmpty(),
        rec::Field{"piece", &LogisticsBody::Piece}.OmitEmpty(),
        rec::Field{"declareType", &LogisticsBody::DeclareType}.OmitEmpty(),
        rec::Field{"remark", &LogisticsBody::Remark}.OmitEmpty(),
        rec::Field{"shipper", &LogisticsBody::Shipper},
        rec::Field{"consignee", &LogisticsBody::Consignee},
        rec::Field{"orderInvoices", &LogisticsBody::OrderInvoices}.OmitEmpty(),
        rec::Field{"orderExtraServices", &LogisticsBody::OrderExtraServices}.OmitEmpty(),
    };
};

struct ServiceProvider {
    std::string ChannelHawbcode, ServerHawbcode, ServiceName, Url;
    static constexpr auto fields = std::tuple{
        rec::Field{"channelHawbcode", &ServiceProvider::ChannelHawbcode},
        rec::Field{"serverHawbcode", &ServiceProvider::ServerHawbcode},
        rec::Field{"serviceName", &ServiceProvider::ServiceName},
        rec::Field{"url", &ServiceProvider::Url},
    };
};

// The label data.
struct PdfData {
    std::vector<yto::ServiceProvider> ServiceProvider;
    std::string Middleware;
    static constexpr auto fields = std::tuple{
        rec::Field{"serviceProvider", &PdfData::ServiceProvider},
        rec::Field{"middleware", &PdfData::Middleware},
    };
};

struct LogisticsData {
    std::string ChannelHawbcode, DistributeCode, OrderId, ServerHawbcode, CenCode;
    yto::PdfData PdfData;
    static constexpr auto fields = std::tuple{
        rec::Field{"channelHawbcode", &LogisticsData::ChannelHawbcode},
        rec::Field{"distributeCode", &LogisticsData::DistributeCode},
        rec::Field{"orderId", &LogisticsData::OrderId},
        rec::Field{"serverHawbcode", &LogisticsData::ServerHawbcode},
        rec::Field{"cenCode", &LogisticsData::CenCode},
        rec::Field{"pdfData", &LogisticsData::PdfData},
    };
};

// YTO's answer to an order.
struct LogisticsResp {
    std::string ErrorCode, ErrorMsg;
    bool Status = false;
    LogisticsData Data;
    static constexpr auto fields = std::tuple{
        rec::Field{"errorCode", &LogisticsResp::ErrorCode},
        rec::Field{"errorMsg", &LogisticsResp::ErrorMsg},
        rec::Field{"status", &LogisticsResp::Status},
        rec::Field{"data", &LogisticsResp::Data},
    };
};

// The label request and its answer.
struct LogisticsPdfBody {
    std::vector<std::string> OrderNumbers;
    std::string FileType;
    static constexpr auto fields = std::tuple{
        rec::Field{"orderNumbers", &LogisticsPdfBody::OrderNumbers},
        rec::Field{"fileType", &LogisticsPdfBody::FileType},
    };
};

struct LogisticsPdfResp {
    std::string ErrorCode, ErrorMsg;
    bool Status = false;
    PdfData Data;
    static constexpr auto fields = std::tuple{
        rec::Field{"errorCode", &LogisticsPdfResp::ErrorCode},
        rec::Field{"errorMsg", &LogisticsPdfResp::ErrorMsg},
        rec::Field{"status", &LogisticsPdfResp::Status},
        rec::Field{"data", &LogisticsPdfResp::Data},
    };
};

// Base64 of the 16 MD5 bytes of the body text followed directly by the key.
std::string Digest(const std::string& body, const std::string& key);

// The client; its fields are not read by the operations (the settings are read per call).
struct ReqConfig {
    std::string Url;
    std::string PartnerCode;

    // The order's YTO waybill number: placed once, then only its label fetched again.
    std::string GetLogisticsNo(model::Context& ctx, const std::string& orderId);
    // The order placed with YTO, from its shipping warehouse and its lines.
    LogisticsBody GetLogisticsBody(model::Context& ctx, const entity::MallOrder& order,
                                   const std::vector<entity::MallOrderItems>& lines);
    // The order's shipment fields and, once, its main waybill row holding the answer.
    void SaveTrackInfo(model::Context& ctx, const entity::MallOrder& order, const LogisticsResp& resp);
    // Fetches the waybill's label and merges it into the order's main waybill row.
    void GetPdfInfo(model::Context& ctx, const std::string& orderId, const std::string& number);
    // POSTs the JSON body with YTO's headers; the answer's bytes, whatever the HTTP status.
    std::string HttpJsonPost(const std::string& url, const std::string& body, const std::string& digest,
                             const std::string& partnerCode, const std::string& msgType);
};

}  // namespace yto
