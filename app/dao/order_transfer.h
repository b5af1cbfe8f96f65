// The records of the console's order export and import: the export's filter and one order made
// elsewhere with its lines. The request records of /admin/order/export and /admin/order/import
// carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/entity/mall_order_items.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace dao {

// The orders of one period (create_time from start to end, both included), optionally of one
// order, one member (only ids above 0 filter) and one status ("All" or empty: every status).
struct ExportOrder {
    std::string OrderId;
    int64_t MemberId = 0;
    std::string StartTime;
    std::string EndTime;
    std::string Status;

    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &ExportOrder::OrderId, "", "订单号"},
        rec::Field{"member_id", &ExportOrder::MemberId, "", "用户ID"},
        rec::Field{"start_time", &ExportOrder::StartTime, "required|date#开始时间不能为空#开始时间格式不正确",
                   "开始时间"},
        rec::Field{"end_time", &ExportOrder::EndTime, "required|date#结束时间不能为空#结束时间格式不正确",
                   "结束时间"},
        rec::Field{"status", &ExportOrder::Status, "", "订单状态,All或空为全部"},
    };
};

// One order with its lines, written as it came: amounts in units of the order's currency. The
// import sets the shop (the caller's), the create time (the time of the import) and, on every
// line, the order id, shop and create time; a line's id is never taken.
struct ImportOrder {
    std::string OrderId;
    double TotalCount = 0;
    double Discount = 0;
    double PostFee = 0;
    double PostFeeTax = 0;
    double InsuranceFee = 0;
    double InsuranceTax = 0;
    double TaxFee = 0;
    double Payment = 0;
    std::string ActivityInfo;
    std::string UserNote;
    std::string MemberNote;
    std::string FromId;
    int32_t PayWayId = 0;
    std::string Status;
    int64_t ShopId = 0;
    std::string Country;
    std::string State;
    std::string City;
    std::string Street;
    std::string Apartment;
    std::string ZipCode;  // as given; a number of an older file reads as its digits
    std::string Phone;
    std::string FirstName;
    std::string LastName;
    std::string Currency;
    std::string TransactionId;
    std::string LogisticsName;
    std::string ShipmentId;
    int32_t IdType = 0;
    std::string IdName;
    std::string IdNumber;
    std::optional<utility::DateTime> PaidTime;
    std::optional<utility::DateTime> CreateTime;
    std::vector<entity::MallOrderItems> OrderItems;

    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &ImportOrder::OrderId, "required#订单号不能为空", "订单号"},
        rec::Field{"total_count", &ImportOrder::TotalCount, "", "订单总价"},
        rec::Field{"discount", &ImportOrder::Discount, "", "优惠金额"},
        rec::Field{"post_fee", &ImportOrder::PostFee, "", "邮费"},
        rec::Field{"post_fee_tax", &ImportOrder::PostFeeTax, "", "邮费税"},
        rec::Field{"insurance_fee", &ImportOrder::InsuranceFee, "", "保险费"},
        rec::Field{"insurance_tax", &ImportOrder::InsuranceTax, "", "保险税费"},
        rec::Field{"tax_fee", &ImportOrder::TaxFee, "", "税费"},
        rec::Field{"payment", &ImportOrder::Payment, "", "支付金额"},
        rec::Field{"activity_info", &ImportOrder::ActivityInfo, "", "活动信息"},
        rec::Field{"user_note", &ImportOrder::UserNote, "", "卖家备注"},
        rec::Field{"member_note", &ImportOrder::MemberNote, "", "买家备注"},
        rec::Field{"from_id", &ImportOrder::FromId, "", "订单来源"},
        rec::Field{"pay_way_id", &ImportOrder::PayWayId, "in:1,2#支付方式只能是1或2",
                   "支付方式 1=微信 2=贝宝"},
        rec::Field{"status", &ImportOrder::Status, "", "订单状态"},
        rec::Field{"shop_id", &ImportOrder::ShopId, "", "店铺ID(以登录店铺为准)"},
        rec::Field{"country", &ImportOrder::Country, "", "国家"},
        rec::Field{"state", &ImportOrder::State, "", "省/区"},
        rec::Field{"city", &ImportOrder::City, "", "市"},
        rec::Field{"street", &ImportOrder::Street, "", "详细地址"},
        rec::Field{"apartment", &ImportOrder::Apartment, "", "区/县"},
        rec::Field{"zip_code", &ImportOrder::ZipCode, "max-length:20", "邮编"},
        rec::Field{"phone", &ImportOrder::Phone, "", "联系人手机号"},
        rec::Field{"first_name", &ImportOrder::FirstName, "", "名"},
        rec::Field{"last_name", &ImportOrder::LastName, "", "姓"},
        rec::Field{"currency", &ImportOrder::Currency, "", "币值"},
        rec::Field{"transaction_id", &ImportOrder::TransactionId, "", "支付流水号"},
        rec::Field{"logistics_name", &ImportOrder::LogisticsName, "", "快递公司"},
        rec::Field{"shipment_id", &ImportOrder::ShipmentId, "", "快递单号"},
        rec::Field{"id_type", &ImportOrder::IdType, "", "证件类型"},
        rec::Field{"id_name", &ImportOrder::IdName, "", "证件姓名"},
        rec::Field{"id_number", &ImportOrder::IdNumber, "", "证件号"},
        rec::Field{"paid_time", &ImportOrder::PaidTime, "", "支付时间"},
        rec::Field{"create_time", &ImportOrder::CreateTime, "", "下单时间(以导入时间为准)"},
        rec::Field{"order_items", &ImportOrder::OrderItems, "", "订单商品"},
    };
};

}  // namespace dao
