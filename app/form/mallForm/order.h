// Requests and replies of the storefront checkout: the checkout body shared by the preview and
// order placement, the preview's reply, and the member's prepays, orders and insurance.
// order placement, and the preview's reply; the payment of a placed prepay.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/dao/checkout.h"
#include "app/dao/mall_order.h"
#include "app/dao/prepay_orders.h"
#include "app/domain/orderdomain/request.h"
#include "app/service/corvel/model/model.h"
#include "utility/record/record.h"
#include "xerror/xerror.h"

namespace mallForm {

// The checkout body: the lines to buy, the addresses and the shipping choice per shop. The
// preview takes it as `PreviewBody` and reports what is missing among its problems; order
// placement takes it as `PlaceBody`, whose binding refuses a body without the distributor, the
// billing address or a shipping choice, naming the field.
template <bool Placing>
struct CheckoutBody {
    std::string preview_serial_id;
    std::string from_id;
    std::string fx_id;
    std::string member_note;
    std::vector<orderdomain::ShoppingList> shopping_list;
    std::string address_id;
    int32_t id_type = 0;
    std::string id_name;
    std::string id_number;
    std::string billing_address_id;
    bool combine_pay = false;
    std::vector<orderdomain::Express> express;
    bool has_insurance = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"preview_serial_id", &CheckoutBody::preview_serial_id, "bail|required|min-length:1",
                   "预览流水号：客户端自定的本次结算编号，折扣码绑定在它上面"},
        rec::Field{"from_id", &CheckoutBody::from_id, "max-length:64", "订单来源"},
        rec::Field{"fx_id", &CheckoutBody::fx_id,
                   Placing ? "bail|required|integer" : "",
                   "分销商编号（十进制文本，无分销商时为\"0\"）；为空时预览报告 3001 WRONG_FX_ID，下单被拒"},
        rec::Field{"member_note", &CheckoutBody::member_note, "max-length:1024", "买家备注"},
        rec::Field{"shopping_list", &CheckoutBody::shopping_list, "", "购物清单"},
        rec::Field{"address_id", &CheckoutBody::address_id, "bail|required-if:pick_up_order,false|min:1",
                   "收货地址ID（/mall/address/add 的 address_id）"},
        rec::Field{"id_type", &CheckoutBody::id_type, "", "证件类型"},
        rec::Field{"id_name", &CheckoutBody::id_name, "max-length:64", "证件姓名"},
        rec::Field{"id_number", &CheckoutBody::id_number, "max-length:64", "证件号码"},
        rec::Field{"billing_address_id", &CheckoutBody::billing_address_id,
                   Placing ? "bail|required|min:1" : "",
                   "账单地址ID（会员的一个地址，可与收货地址相同）；为空时预览报告 3013，下单被拒"},
        rec::Field{"combine_pay", &CheckoutBody::combine_pay, "", "合并支付"},
        rec::Field{"express", &CheckoutBody::express,
                   Placing ? "required" : "",
                   "每个店铺的配送方式 {shop_id, carry_id}（carry_id 取预览给出的运费方式）；预览缺省时自选最便宜的，"
                   "下单必须给出，否则 3009"},
        rec::Field{"has_insurance", &CheckoutBody::has_insurance, "", "是否购买运输险"},
    };
};
using PreviewBody = CheckoutBody<false>;
using PlaceBody = CheckoutBody<true>;

struct PreorderReq {
    static constexpr rec::Route route{"/order/preorder", "POST", "商城订单", "商品预下单",
        "The priced orders, one per shop, in the vsf-currency currency, and errs: every problem found, "
        "translated into the vsf-locale language; an order can be placed only when errs is empty. The shop "
        "needs receiving countries (its \"PsCountry\" setting) and the platform shop a freight template for "
        "the address's country (docs/selling.md, section Selling)."};
    PreviewBody Body;
    static constexpr auto fields = std::tuple{rec::Embed{&PreorderReq::Body}};
};

struct PreorderRes {
    dao::PreorderResult order;  // in the payment currency, without its rates
    std::vector<dao::CodedError> errs;
    static constexpr auto fields = std::tuple{
        rec::Field{"order", &PreorderRes::order, "", "预下单结果"},
        rec::Field{"errs", &PreorderRes::errs, "", "问题列表"},
    };
};

// Order placement: the checkout body with the pick-up mark beside it.
struct OrderCreateReq {
    static constexpr rec::Route route{"/order/create", "POST", "商城订单", "订单创建",
        "Places the body's orders as the preview priced them; it needs fx_id, billing_address_id and express "
        "(a carry_id per shop, from the preview's expresses). Answers the prepay to pay, good for expire_in "
        "seconds: /mall/order/payment/credential, then /mall/order/payment."};
    bool is_pick_up_order = false;
    PlaceBody Body;
    static constexpr auto fields = std::tuple{
        rec::Field{"is_pick_up_order", &OrderCreateReq::is_pick_up_order, "", "是否自提订单"},
        rec::Embed{&OrderCreateReq::Body},
    };
    // A missing or malformed distributor answers 3001 and a missing shipping choice 3009, as the
    // preview reports them; the other fields answer their rule's message.
    static const xerror::Error* BindFailure(std::string_view field) {
        if (field == "fx_id") return &xerror::WRONG_FX_ID;
        if (field == "express") return &xerror::UNABLE_CONFIRM_EXPRESS_METHOD;
        return nullptr;
    }
};

struct OrderCreateRes {
    std::string prepay_id;
    int64_t expire_in = 0;  // seconds the prepay credential stays payable
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &OrderCreateRes::prepay_id, "", "预支付ID"},
        rec::Field{"expire_in", &OrderCreateRes::expire_in, "", "有效期(秒)"},
    };
};

struct PrepayOrderListReq {
    static constexpr rec::Route route{"/order/prepay/list", "POST", "商城订单", "获取预支付订单"};
    static constexpr auto fields = std::tuple{};
};

struct PrepayOrderListRes {
    std::vector<dao::PrepayOrderDetails> list;
    static constexpr auto fields =
        std::tuple{rec::Field{"list", &PrepayOrderListRes::list, "", "预支付订单"}};
};

struct OrderListReq {
    static constexpr rec::Route route{"/order/list", "POST", "商城订单", "订单列表"};
    std::string status;
    // Optional paging: without both the whole list; with either, page 1 and 10 orders stand in
    // for the one not sent.
    int page = 0;
    int limit = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"status", &OrderListReq::status, "", "订单状态"},
        rec::Field{"page", &OrderListReq::page, "min:1#页码最小值不能低于1", "页码"},
        rec::Field{"limit", &OrderListReq::limit, "min:1|max:100#每页数量最小值不能低于1#最大值不能大于100",
                   "每页数量"},
    };
};

struct OrderListRes {
    std::vector<dao::Order> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &OrderListRes::list, "", "订单列表"}};
};

struct QueryOrderReq {
    static constexpr rec::Route route{"/order/query", "GET", "商城订单", "交易查询"};
    std::string prepay_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &QueryOrderReq::prepay_id, "bail|required|min-length:1", "预支付ID"}};
};

struct QueryOrderRes {
    std::string prepay_id;
    std::string status;
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &QueryOrderRes::prepay_id, "", "预支付ID"},
        rec::Field{"status", &QueryOrderRes::status, "", "预支付状态"},
    };
};

struct InsureOrderReq {
    static constexpr rec::Route route{"/order/insured", "POST", "商城订单", "生成保险单"};
    std::string order_id;
    static constexpr auto fields =
        std::tuple{rec::Field{"order_id", &InsureOrderReq::order_id, "bail|required|min-length:1", "订单ID"}};
};

// A payment credential of a placed prepay.
struct GeneratePaymentCredentialReq {
    static constexpr rec::Route route{"/order/payment/credential", "POST", "商城订单", "生成支付凭据"};
    std::string prepay_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &GeneratePaymentCredentialReq::prepay_id, "bail|required|min-length:1",
                   "预支付ID"},
    };
};

struct GeneratePaymentCredentialRes {
    std::string credential_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"credential_id", &GeneratePaymentCredentialRes::credential_id, "", "支付凭据"},
    };
};

// What the storefront tells of the payer's device; accepted, not used.
struct SceneInfo {
    std::string device_id;
    std::string h5_scene_type;
    std::string h5_app_name;
    std::string paid_return_url;
    std::string cancel_return_url;
    static constexpr auto fields = std::tuple{
        rec::Field{"device_id", &SceneInfo::device_id, "", "设备ID"},
        rec::Field{"h5_scene_type", &SceneInfo::h5_scene_type, "", "H5场景类型"},
        rec::Field{"h5_app_name", &SceneInfo::h5_app_name, "", "H5应用名称"},
        rec::Field{"paid_return_url", &SceneInfo::paid_return_url, "", "支付完成返回地址"},
        rec::Field{"cancel_return_url", &SceneInfo::cancel_return_url, "", "取消支付返回地址"},
    };
};

struct OrderPayReq {
    static constexpr rec::Route route{"/order/payment", "POST", "商城订单", "订单支付"};
    std::string scene_type;
    bool pick_up_order = false;  // accepted, not used
    std::string prepay_id;
    SceneInfo scene_info;
    std::string pay_way_id;  // the gateway's pay way, an unsigned decimal number
    std::string credential_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"scene_type", &OrderPayReq::scene_type, "bail|required|min-length:3|max-length:7",
                   "支付场景"},
        rec::Field{"pick_up_order", &OrderPayReq::pick_up_order, "", "是否自提订单"},
        rec::Field{"prepay_id", &OrderPayReq::prepay_id, "bail|required|min-length:1", "预支付ID"},
        rec::Field{"scene_info", &OrderPayReq::scene_info, "", "场景信息"},
        rec::Field{"pay_way_id", &OrderPayReq::pay_way_id, "bail|required|min:1", "支付方式ID"},
        rec::Field{"credential_id", &OrderPayReq::credential_id, "bail|required|min-length:1", "支付凭据"},
    };
};

// The gateway's payment forms (each left out when absent) and, on ORDER_PAYING, the seconds
// the paying lock still holds.
struct OrderPayRes {
    std::optional<corvel::model::H5Result> h5;
    std::optional<corvel::model::NativeResult> native;
    std::optional<corvel::model::JSAPIResult> jsapi;
    int64_t lock_ttl = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"h5", &OrderPayRes::h5, "", "H5支付"}.OmitEmpty(),
        rec::Field{"native", &OrderPayRes::native, "", "扫码支付"}.OmitEmpty(),
        rec::Field{"jsapi", &OrderPayRes::jsapi, "", "JSAPI支付"}.OmitEmpty(),
        rec::Field{"lock_ttl", &OrderPayRes::lock_ttl, "", "支付锁剩余秒数"},
    };
};

struct UpdatePayerInfoReq {
    static constexpr rec::Route route{"/order/payer/update", "POST", "商城订单", "更新支付人信息"};
    std::string prepay_id;
    std::string id_name;
    std::string id_number;
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &UpdatePayerInfoReq::prepay_id, "bail|required|min-length:1", "预支付ID"},
        rec::Field{"id_name", &UpdatePayerInfoReq::id_name, "bail|required|min-length:1", "证件姓名"},
        rec::Field{"id_number", &UpdatePayerInfoReq::id_number, "bail|required|min-length:1", "证件号码"},
    };
};

}  // namespace mallForm
