// The request and reply records of the payment gateway's merchant API. Requests go out with
// every member present, in the order given here; the rules in the comments are the gateway's,
// the client checks none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "utility/record/record.h"

namespace corvel::model {

// A reply of an authorised exchange: Ok when "code" is 0, else Error carries "msg" as it came.
class Result {
public:
    virtual ~Result() = default;
    // Lets Client::exchange test every reply type the same way after decoding it.
    virtual bool Ok() const = 0;
    // Builds the exception without throwing it and does not look at the code itself, so ask Ok()
    // first; exchange rethrows the text as a Refusal.
    virtual std::runtime_error Error() const = 0;
};

// ---- token -------------------------------------------------------------------------------

struct GetAccessTokenReq {
    // GetAccessToken fills this record by position, id first. Both members are strings, so
    // swapping them would still compile and send the secret as the id.
    std::string AppId, AppSecret;
    // Ties each JSON key to its member, so a new member needs an entry here too. Being static, the
    // tuple does not disturb the positional initialisation of the record.
    static constexpr auto fields = std::tuple{
        rec::Field{"app_id", &GetAccessTokenReq::AppId},
        rec::Field{"app_secret", &GetAccessTokenReq::AppSecret},
    };
};

// The client uses only Token from this record: it sends "Bearer " whatever TokenType says and does
// not consult AuthorizedTime.
struct AccessToken {
    std::string TokenType, Token, AuthorizedTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"token_type", &AccessToken::TokenType},
        rec::Field{"access_token", &AccessToken::Token},
        rec::Field{"authorized_time", &AccessToken::AuthorizedTime},
    };
};

// Does not derive from Result, so it has no Ok() or Error() and cannot go through exchange;
// GetAccessToken compares Code with 0 itself.
struct GetAccessTokenRes {
    int64_t Code = 0;
    std::string Msg;
    model::AccessToken Data;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &GetAccessTokenRes::Code},
        rec::Field{"msg", &GetAccessTokenRes::Msg},
        rec::Field{"data", &GetAccessTokenRes::Data},
    };
};

// ---- payment -----------------------------------------------------------------------------

struct SubOrder {
    // Each element of PaymentReq::SubOrders names its own receiving merchant, so one payment can
    // be split among several.
    uint64_t CorvelMchId = 0;  // merchant that receives this part
    // Keep this number: a later refund names the part by it, in RefundReq::OrderNo.
    std::string SubOrderNo;    // non-empty
    std::string Description;   // non-empty
    std::string Attach;
    // Amounts travel as text so that their digits arrive as written: "0.10" stays "0.10" and never
    // passes through a binary floating-point value. The currency is the one of the enclosing
    // PaymentReq.
    std::string InherentAmount;  // decimal text, non-empty
    // Kept apart from InherentAmount; the client neither adds the two nor compares them with
    // PaymentReq::TotalAmount, so agreement is up to the caller.
    std::string AdditionalFee;   // decimal text, non-empty
    std::string CallbackUrl;     // paid notification address, non-empty
    static constexpr auto fields = std::tuple{
        rec::Field{"corvel_mch_id", &SubOrder::CorvelMchId},
        rec::Field{"sub_order_no", &SubOrder::SubOrderNo},
        rec::Field{"description", &SubOrder::Description},
        rec::Field{"attach", &SubOrder::Attach},
        rec::Field{"inherent_amount", &SubOrder::InherentAmount},
        rec::Field{"additional_fee", &SubOrder::AdditionalFee},
        rec::Field{"callback_url", &SubOrder::CallbackUrl},
    };
};

// Members that do not apply still go out as empty strings: an unset H5Type is sent as "h5_type":
// "".
struct SceneInfo {
    // Starts out empty, which is not an accepted value, so the caller must set it.
    std::string SceneType;  // one of "NATIVE"
    std::string DeviceId, PayerClientIp, H5Type, H5AppName, H5AppUrl;
    static constexpr auto fields = std::tuple{
        rec::Field{"scene_type", &SceneInfo::SceneType},
        rec::Field{"device_id", &SceneInfo::DeviceId},
        rec::Field{"payer_client_ip", &SceneInfo::PayerClientIp},
        rec::Field{"h5_type", &SceneInfo::H5Type},
        rec::Field{"h5_app_name", &SceneInfo::H5AppName},
        rec::Field{"h5_app_url", &SceneInfo::H5AppUrl},
    };
};

// A default-constructed request breaks the gateway's rules: the texts and SubOrders are empty, and
// ExpiresInSeconds and PayWayId are 0 where at least 1 is required. The caller has to fill these
// in before calling Payment.
struct PaymentReq {
    std::string MasterOrderNo;  // non-empty
    std::string TotalAmount;    // decimal text, non-empty
    std::string Attach;
    std::string Description;          // non-empty
    std::string Currency;             // non-empty
    // A duration, not a point in time: 900 gives the payer 15 minutes.
    int64_t ExpiresInSeconds = 0;     // at least 1
    std::vector<SubOrder> SubOrders;  // at least one
    // Takes a PayWays::PayWayId from the list that GetPayWays returns.
    uint64_t PayWayId = 0;            // at least 1
    // The type is written with its namespace because the member has the same name and would
    // otherwise hide it inside this struct.
    model::SceneInfo SceneInfo;
    static constexpr auto fields = std::tuple{
        rec::Field{"master_order_no", &PaymentReq::MasterOrderNo},
        rec::Field{"total_amount", &PaymentReq::TotalAmount},
        rec::Field{"attach", &PaymentReq::Attach},
        rec::Field{"description", &PaymentReq::Description},
        rec::Field{"currency", &PaymentReq::Currency},
        rec::Field{"expires_in_seconds", &PaymentReq::ExpiresInSeconds},
        rec::Field{"sub_orders", &PaymentReq::SubOrders},
        rec::Field{"pay_way_id", &PaymentReq::PayWayId},
        rec::Field{"scene_info", &PaymentReq::SceneInfo},
    };
};

struct H5Result {
    std::string H5Url;
    static constexpr auto fields = std::tuple{rec::Field{"h5_url", &H5Result::H5Url}};
};

struct NativeResult {
    std::string QrCodeSummary;
    static constexpr auto fields = std::tuple{rec::Field{"qr_code_summary", &NativeResult::QrCodeSummary}};
};

// Every value is kept as text exactly as received, TimeStamp included; a signed set like this
// should be handed on unchanged.
struct JSAPIResult {
    std::string AppId, TimeStamp, NonceStr, Package, SignType, PaySign;
    static constexpr auto fields = std::tuple{
        rec::Field{"app_id", &JSAPIResult::AppId},       rec::Field{"time_stamp", &JSAPIResult::TimeStamp},
        rec::Field{"nonce_str", &JSAPIResult::NonceStr}, rec::Field{"package", &JSAPIResult::Package},
        rec::Field{"sign_type", &JSAPIResult::SignType}, rec::Field{"pay_sign", &JSAPIResult::PaySign},
    };
};

// Each form is absent when the gateway offers none.
struct PaymentData {
    // Being optional, a missing form differs from one that came with an empty address. Test
    // has_value() before reading any of the three, since dereferencing an empty optional is
    // undefined behaviour.
    std::optional<H5Result> H5;
    std::optional<NativeResult> Native;
    std::optional<JSAPIResult> Jsapi;
    // These are the only entries in the file marked OmitEmpty, matching the three members that may
    // be absent.
    static constexpr auto fields = std::tuple{
        rec::Field{"h5", &PaymentData::H5}.OmitEmpty(),
        rec::Field{"native", &PaymentData::Native}.OmitEmpty(),
        rec::Field{"jsapi", &PaymentData::Jsapi}.OmitEmpty(),
    };
};

// ---- refund ------------------------------------------------------------------------------

struct RefundReq {
    // A refund addresses one part of a payment, by its merchant and sub-order number, not by
    // MasterOrderNo. Returning money from two parts therefore takes two requests.
    uint64_t CorvelMchId = 0;
    std::string OrderNo;       // the sub-order number given at payment
    std::string RefundNo;      // the caller's number of this refund
    // Text for the same reason as the payment amounts; the record has no currency member.
    std::string RefundAmount;  // decimal text
    std::string Reason;
    std::string CallbackUrl;  // refunded notification address
    static constexpr auto fields = std::tuple{
        rec::Field{"corvel_mch_id", &RefundReq::CorvelMchId},
        rec::Field{"order_no", &RefundReq::OrderNo},
        rec::Field{"refund_no", &RefundReq::RefundNo},
        rec::Field{"refund_amount", &RefundReq::RefundAmount},
        rec::Field{"reason", &RefundReq::Reason},
        rec::Field{"callback_url", &RefundReq::CallbackUrl},
    };
};

// Both values stay as the gateway's text; the client interprets neither, so a caller that needs a
// real time must parse CreateTime.
struct RefundData {
    std::string OrderStatus, CreateTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_status", &RefundData::OrderStatus},
        rec::Field{"create_time", &RefundData::CreateTime},
    };
};

// ---- pay ways ----------------------------------------------------------------------------

struct GetPayWaysReq {
    // A criterion left empty is still sent, as "", rather than dropped from the request.
    std::string Currency, CustomsCountry;
    static constexpr auto fields = std::tuple{
        rec::Field{"currency", &GetPayWaysReq::Currency},
        rec::Field{"customs_country", &GetPayWaysReq::CustomsCountry},
    };
};

struct PayWays {
    uint64_t PayWayId = 0;
    std::string Logo;  // image address
    std::string Description;
    static constexpr auto fields = std::tuple{
        rec::Field{"pay_way_id", &PayWays::PayWayId},
        rec::Field{"logo", &PayWays::Logo},
        rec::Field{"description", &PayWays::Description},
    };
};

// Total is the gateway's own figure and is not checked against List.size(), so loop over List
// rather than counting up to Total.
struct PayWaysData {
    std::vector<PayWays> List;
    int64_t Total = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &PayWaysData::List},
        rec::Field{"total", &PayWaysData::Total},
    };
};

// ---- replies of the authorised exchanges -------------------------------------------------

#define CORVEL_RESULT(Name, DataType)                                                 \
    struct Name : Result {                                                            \
        int64_t Code = 0;                                                             \
        std::string Msg;                                                              \
        DataType Data;                                                                \
        bool Ok() const override { return Code == 0; }                                \
        std::runtime_error Error() const override { return std::runtime_error(Msg); } \
        static constexpr auto fields = std::tuple{                                    \
            rec::Field{"code", &Name::Code},                                          \
            rec::Field{"msg", &Name::Msg},                                            \
            rec::Field{"data", &Name::Data},                                          \
        };                                                                            \
    };

// Each line defines a reply that exchange can default-construct, decode and test. With code 0 the
// caller gets the record and its Data; with code 7 and msg "closed", exchange throws
// Refusal("closed") and Data never reaches the caller. A new authorised call needs a line here,
// with a data type that has its own fields tuple.
CORVEL_RESULT(PaymentRes, PaymentData)
CORVEL_RESULT(RefundRes, RefundData)
CORVEL_RESULT(GetPayWaysRes, PayWaysData)

#undef CORVEL_RESULT

}  // namespace corvel::model
