#include "app/logic/admin/order/order.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <stdexcept>

#include "app/dao/list_count.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_order_insured.h"
#include "app/dao/mall_order_items.h"
#include "app/dao/mall_push_order_logs.h"
#include "app/dao/prepay_orders.h"
#include "app/domain/orderdomain/aftersale/salesorder.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/model/entity/mall_prepay_details.h"
#include "app/service/admin/waybillexp.h"
#include "app/service/mall/order.h"
#include "app/service/oss/oss.h"
#include "app/utils/excel.h"
#include "app/utils/exportfile.h"
#include "db/error.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/charset/charset.h"
#include "utility/logger.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// ---- export -------------------------------------------------------------------------------

// The columns of the order export, in order; 5 to 11 (indexes 4 to 10) are the item columns. The
// postcode, as text, comes last so that the columns before it keep their places.
const std::vector<std::string>& ExportTitles() {
    static const std::vector<std::string> titles = {
        "订单号",   "用户ID",     "用户昵称",     "用户邮箱",     "商品标题", "商品规格", "是否赠品",
        "售价货币", "商品售价",   "商品数量",     "商品支付金额", "订单总价", "优惠金额", "邮费",
        "邮费税",   "保险费",     "保险税费",     "税费",         "支付金额", "支付货币", "卖家备注",
        "买家备注", "支付方式",   "订单状态",     "国家",         "省/区",    "市",       "区/县",
        "详细地址", "联系人姓名", "联系人手机号", "姓名",         "证件号",   "币值",     "支付流水号",
        "快递公司", "快递单号",   "下单时间",     "邮编",
    };
    return titles;
}

// Orders whose lines, prepay details and members are read together.
constexpr size_t kExportBatch = 500;

// The longest period one export may cover, in days (`order.exportMaxDays`, 31 when unset: a
// calendar month from its first second to its last).
int64_t ExportMaxDays() { return std::max<int64_t>(cfgutil::GetInt("order.exportMaxDays", 31), 1); }

// Refuses a period longer than the setting allows, and one left open at either end (which would
// cover the shop's whole history), with ORDER_EXPORT_RANGE_TOO_LONG: nothing is read and no file
// is made. A time that does not parse is left to the filter, as before.
void CheckExportPeriod(const std::string& startTime, const std::string& endTime) {
    if (startTime.empty() || endTime.empty()) throw xerror::ORDER_EXPORT_RANGE_TOO_LONG;
    auto from = utility::DateTime::Parse(startTime), to = utility::DateTime::Parse(endTime);
    if (from && to && to->unix - from->unix > ExportMaxDays() * 86400) throw xerror::ORDER_EXPORT_RANGE_TOO_LONG;
}

// A name no one can guess: the address of an exported file is its only guard.
std::string NewExportName() { return charset::RandomCreateBytes(32, "0123456789abcdef"); }

std::string_view PayWayName(const entity::MallOrder& o) {
    if (o.Status == orderdomain::ORDER_WAIT_PAYMENT) return "";
    if (o.PayWayId == 1) return "微信支付";
    if (o.PayWayId == 2) return "贝宝支付";
    return "";
}

// What the rows of one batch of orders need, read together: the orders (by primary key, in id
// order), their lines, prepay details and members (a member that no longer exists is absent, its
// orders without nick and e-mail).
struct ExportBatch {
    std::vector<entity::MallOrder> orders;
    std::map<std::string, std::vector<entity::MallOrderItems>> items;
    std::map<std::string, entity::MallPrepayDetails> details;
    std::map<int64_t, entity::MallMembers> members;
};

// The columns the rows are made of, and no others: a line's image and promotion texts, and an
// order's payment, source and times but its creation, are never written.
constexpr std::string_view kExportOrderFields =
    "id, order_id, member_id, total_count, discount, post_fee, post_fee_tax, insurance_fee, insurance_tax, "
    "tax_fee, user_note, member_note, pay_way_id, status, country, state, city, street, apartment, zip_code, phone, "
    "first_name, last_name, currency, transaction_id, logistics_name, shipment_id, id_name, id_number, "
    "create_time";
constexpr std::string_view kExportItemFields = "id, order_id, num, price, total_payment, title, sku_prop, is_gift";

ExportBatch ReadBatch(model::Context& ctx, const db::Model& q, const std::vector<int64_t>& ids) {
    ExportBatch b;
    const auto& c = dao::MallOrder.Columns();
    b.orders = q.Fields(kExportOrderFields).WhereIn(c.Id, ids).OrderAsc(c.Id).All<entity::MallOrder>();
    if (b.orders.empty()) return b;
    std::vector<std::string> orderIds;
    std::vector<int64_t> memberIds;
    orderIds.reserve(b.orders.size());
    for (const auto& o : b.orders) {
        orderIds.push_back(o.OrderId);
        memberIds.push_back(o.MemberId);
    }
    for (auto& it : dao::MallOrderItems.Ctx(ctx)
                        .Fields(kExportItemFields)
                        .WhereIn(dao::MallOrderItems.Columns().OrderId, orderIds)
                        .OrderAsc(dao::MallOrderItems.Columns().Id)
                        .All<entity::MallOrderItems>())
        b.items[it.OrderId].push_back(std::move(it));
    b.details = dao::DetailsByOrder(ctx, orderIds);
    std::sort(memberIds.begin(), memberIds.end());
    memberIds.erase(std::unique(memberIds.begin(), memberIds.end()), memberIds.end());
    for (auto& m : dao::MallMembers.Ctx(ctx)
                       .Fields("member_id, nick, email")
                       .WhereIn(dao::MallMembers.Columns().MemberId, memberIds)
                       .All<entity::MallMembers>())
        b.members.emplace(static_cast<int64_t>(m.MemberId), std::move(m));
    return b;
}

// Batches read at once, each on a thread and a connection of its own (of the pool's 16 by
// default), and batches read made into their rows' text at once, each on a thread of its own,
// while the request's thread hands the text made before them to the sheet.
constexpr size_t kExportReaders = 8;
constexpr size_t kExportMakers = 4;

// The rows of the export: an order's first line fills every column, its further lines only the
// item columns; an order without lines gives no row.
class OrderRows {
public:
    explicit OrderRows(utils::SheetRows& sheet) : sheet_(sheet) {}

    // The number of rows the batch gives.
    static size_t RowsOf(const ExportBatch& b) {
        size_t n = 0;
        for (const auto& o : b.orders)
            if (auto items = b.items.find(o.OrderId); items != b.items.end()) n += items->second.size();
        return n;
    }

    void Write(const ExportBatch& b) {
        for (const auto& o : b.orders) {
            auto items = b.items.find(o.OrderId);
            if (items == b.items.end()) continue;
            auto d = b.details.find(o.OrderId);
            auto m = b.members.find(o.MemberId);
            Write(o, items->second, d == b.details.end() ? nullptr : &d->second,
                  m == b.members.end() ? nullptr : &m->second);
        }
    }

private:
    void Write(const entity::MallOrder& o, const std::vector<entity::MallOrderItems>& items,
               const entity::MallPrepayDetails* detail, const entity::MallMembers* member) {
        // An order without prepay detail (an imported one) keeps its own currency.
        const std::string& currency = detail ? detail->QuoteCurrency : o.Currency;
        bool first = true;
        for (const auto& it : items) {
            // Two rows kept from order to order, so that their texts keep their buffers: the
            // first line's, with every column, and the further lines', with the item columns only.
            utils::CellRow& row = first ? full_ : more_;
            SetText(row[4], it.Title);
            SetText(row[5], it.SkuProp);
            SetText(row[6], it.IsGift == 1 ? "是" : "否");
            SetText(row[7], currency);
            row[8] = it.Price;
            row[9] = int64_t{it.Num};
            row[10] = it.TotalPayment;
            if (first) {
                SetText(row[0], o.OrderId);
                row[1] = o.MemberId;
                SetText(row[2], member ? std::optional<std::string_view>(member->Nick) : std::nullopt);
                SetText(row[3], member ? std::optional<std::string_view>(member->Email) : std::nullopt);
                row[11] = o.TotalCount;
                row[12] = o.Discount;
                row[13] = o.PostFee;
                row[14] = o.PostFeeTax;
                row[15] = o.InsuranceFee;
                row[16] = o.InsuranceTax;
                row[17] = o.TaxFee;
                if (detail) row[18] = detail->TransAmount;
                else row[18] = std::monostate{};
                SetText(row[19], detail ? std::optional<std::string_view>(detail->TransCurrency) : std::nullopt);
                SetText(row[20], o.UserNote);
                SetText(row[21], o.MemberNote);
                SetText(row[22], PayWayName(o));
                SetText(row[23], o.Status);
                SetText(row[24], o.Country);
                SetText(row[25], o.State);
                SetText(row[26], o.City);
                SetText(row[27], o.Apartment);
                SetText(row[28], o.Street);
                SetText(row[29], o.LastName);
                std::get<std::string>(row[29]) += o.FirstName;
                SetText(row[30], o.Phone);
                SetText(row[31], o.IdName);
                SetText(row[32], o.IdNumber);
                SetText(row[33], currency);
                SetText(row[34], o.TransactionId);
                SetText(row[35], o.LogisticsName);
                SetText(row[36], o.ShipmentId);
                SetText(row[37], o.CreateTime ? std::optional<std::string>(o.CreateTime->Format()) : std::nullopt);
                SetText(row[38], o.ZipCode);
            }
            first = false;
            sheet_.AddRow(row);
        }
    }

    // A text cell (reusing the cell's buffer), or a blank one for none.
    static void SetText(utils::Cell& cell, std::optional<std::string_view> text) {
        if (!text) cell = std::monostate{};
        else if (auto* s = std::get_if<std::string>(&cell)) s->assign(*text);
        else cell.emplace<std::string>(*text);
    }

    utils::SheetRows& sheet_;
    utils::CellRow full_ = utils::CellRow(ExportTitles().size());
    utils::CellRow more_ = utils::CellRow(ExportTitles().size());
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("read " + path + ": " + std::strerror(errno));
    return bytes;
}

}  // namespace

entity::MallOrder sOrder::GetByOrderId(model::Context& ctx, const std::string& orderId) {
    return db::Mapped([&] {
        return dao::MallOrder.Ctx(ctx)
            .Where(dao::MallOrder.Columns().OrderId, orderId)
            .One<entity::MallOrder>();
    });
}

std::pair<std::vector<dao::Order>, int64_t> sOrder::Query(model::Context& ctx, int64_t shopId,
                                                          const input::OrderPagingCond* cond) {
    const auto& c = dao::MallOrder.Columns();
    // The caller's shop always holds; a "shop_id" condition can only narrow it.
    db::Model m = dao::FilterOrders(dao::MallOrder.Ctx(ctx).Where(c.ShopId, shopId), cond,
                                    {db::NameInText::Field, true, false});
    // The console's total is the list's short-lived count of the filter.
    auto page = dao::CountedOrderPage(ctx, m, *cond, "orders");
    std::vector<std::string> ids;
    for (const auto& o : page.first) ids.push_back(o.MallOrder.OrderId);
    auto details = dao::DetailsByOrder(ctx, ids);
    for (auto& o : page.first) {
        // An order without prepay detail (an imported one) keeps its own currency.
        if (auto d = details.find(o.MallOrder.OrderId); d != details.end()) {
            o.MallOrder.Currency = d->second.QuoteCurrency;
            o.TransCurrency = d->second.TransCurrency;
            o.TransAmount = d->second.TransAmount;
        }
    }
    return page;
}

std::vector<entity::MallPushOrderLogs> sOrder::OrderPushLog(model::Context& ctx, const std::string& orderId) {
    const auto& c = dao::MallPushOrderLogs.Columns();
    return dao::MallPushOrderLogs.Ctx(ctx)
        .Where(c.OrderId, orderId)
        .OrderDesc(c.CreateTime)
        .OrderDesc(c.Id)
        .All<entity::MallPushOrderLogs>();
}

dao::Order sOrder::OrderPush(model::Context& ctx, const std::string& orderId) {
    return service::mall::Order().PushOrder(ctx, orderId);
}

std::pair<std::vector<entity::MallOrderInsured>, int64_t> sOrder::OrderInsure(model::Context& ctx,
                                                                              const std::string& orderId) {
    const auto& c = dao::MallOrderInsured.Columns();
    auto q = dao::MallOrderInsured.Ctx(ctx).Where(c.OrderId, orderId);
    int64_t count = 0;
    try {
        count = q.Count();
    } catch (const db::DbError&) {
        count = 0;
    }
    return {q.OrderDesc(c.CreateTime).OrderDesc(c.Id).All<entity::MallOrderInsured>(), count};
}

std::optional<entity::MallOrderItems> sOrder::GetOrderItemByOrderId(model::Context& ctx,
                                                                    const std::string& orderId,
                                                                    int64_t goodId, int64_t skuId) {
    const auto& c = dao::MallOrderItems.Columns();
    return dao::MallOrderItems.Ctx(ctx)
        .Where(c.OrderId, orderId)
        .Where(c.GoodId, goodId)
        .Where(c.SkuId, skuId)
        .First<entity::MallOrderItems>();
}

dao::Order sOrder::GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                           const std::string& orderId) {
    return service::mall::Order().GetMemberOrderTransInfo(ctx, memberId, orderId);
}

input::ShipModel sOrder::Ship(model::Context& ctx, int64_t shopId, const input::ShipInput& in) {
    input::ShipModel out;
    out.OrderId = in.OrderId;
    const auto& c = dao::MallOrder.Columns();
    dao::MallOrder.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        // The row stays locked to the end: shipments of one order run one after the other.
        auto order = db::Mapped([&] {
            return dao::MallOrder.Ctx(tx).Where(c.OrderId, in.OrderId).ForUpdate().First<entity::MallOrder>();
        });
        if (!order || order->ShopId != shopId) throw xerror::NO_DATA;
        if (order->Status != orderdomain::ORDER_WAIT_SHIP)
            orderdomain::ThrowWrongStatus(order->Status, orderdomain::ORDER_WAIT_SHIP);
        const auto now = timeutil::NowUTC();
        out.ShipTime = now.Format();
        out.Status = order->Status;
        if (in.IsUpdate) {
            db::Data cols;
            cols.Set(c.Status, std::string(orderdomain::ORDER_WAIT_RECEIPT));
            cols.Set(c.LogisticsName, in.LogisticsName);
            cols.Set(c.ShipmentId, in.ShipmentId);
            cols.Set(c.ShipTime, now);
            if (service::mall::Order().UpdateByOrderId(tx, in.OrderId, cols, shopId,
                                                       std::string(orderdomain::ORDER_WAIT_SHIP)) == 0)
                throw xerror::WRONG_ORDER_STATUS;
            out.Status = orderdomain::ORDER_WAIT_RECEIPT;
        }
        do_::MallOrderWaybillExpress q;
        q.OrderId = in.OrderId;
        q.ShopId = shopId;
        q.ShippingCode = in.ShipmentId;
        try {
            service::admin::WayBillExp().Get(tx, q);
            return;
        } catch (const xerror::Error&) {
            // none yet (or the lookup failed): store it; the unique key keeps it single
        }
        q.ShippingCorp = in.LogisticsName;
        q.IsMain = 1;
        q.Sort = 0;
        q.Data = "";
        q.CreateTime = now;
        try {
            service::admin::WayBillExp().Save(tx, q);
        } catch (const xerror::Error& e) {
            if (!(e == xerror::DATA_EXISTS)) throw;
        }
    });
    return out;
}

void sOrder::ApplyAfterSale(model::Context& ctx, int64_t shopId, const std::string& orderId) {
    entity::MallOrder order;
    try {
        order = GetByOrderId(ctx, orderId);
    } catch (const xerror::Error&) {
        throw xerror::ORDER_DOES_NOT_EXIST;
    }
    if (order.ShopId != shopId) throw xerror::ORDER_DOES_NOT_EXIST;
    aftersale::EnterAfterSale(ctx, orderId, order.Status, shopId);
}

db::Model buildWhere(const db::Model& m, int64_t shopId, const std::string& orderId, int64_t memberId,
                     const std::string& startTime, const std::string& endTime, const std::string& status) {
    const auto& c = dao::MallOrder.Columns();
    db::Model q = m;
    if (!orderId.empty()) q = q.Where(c.OrderId, orderId);
    if (!startTime.empty() && !endTime.empty())
        q = q.WhereGTE(c.CreateTime, startTime).WhereLTE(c.CreateTime, endTime);
    if (!status.empty() && status != "All") q = q.Where(c.Status, status);
    if (memberId > 0) q = q.Where(c.MemberId, memberId);
    if (shopId != 0) q = q.Where(c.ShopId, shopId);
    return q;
}

std::string uploadOss(model::Context& ctx, const std::string& localPath, int64_t shopId) {
    const std::string name = NewExportName() + ".xlsx";
    const std::string bytes = ReadFile(localPath);
    const std::string key =
        "tarvo/" + std::to_string(shopId) + "/" + timeutil::NowUTC().FormatDate() + "/" + name;
    auto stored = oss::Upload(ctx, bytes, key, name);
    if (stored.type == oss::kLocal) return oss::LocalAddress(stored.location);
    return stored.location;
}

std::string sOrder::ExportOrder(model::Context& ctx, int64_t shopId, const std::string& orderId,
                                int64_t memberId, const std::string& startTime, const std::string& endTime,
                                const std::string& status) {
    CheckExportPeriod(startTime, endTime);
    exportfile::Sweep();
    // The sheet holds phones and identity numbers: it is written outside the published folders
    // and, with local storage, stays there for its caller to fetch behind the console token.
    const std::string name = NewExportName() + ".xlsx";
    const std::string path = exportfile::NewPath(shopId, name);
    utils::SheetWriter sheet(path, "data", ExportTitles());
    size_t orders = 0;
    const auto& c = dao::MallOrder.Columns();
    const auto q = buildWhere(dao::MallOrder.Ctx(ctx), shopId, orderId, memberId, startTime, endTime, status);
    // Statements of a transaction share its one connection: inside one the batches are read one
    // after another.
    const size_t readers = db::InTransaction(ctx) ? 1 : kExportReaders;
    db::Mapped([&] {
        // The ids of the period first, along the shop's index of time (or of status and time),
        // without reading a row; then the rows in id order, a batch at a time, by primary key.
        auto ids = q.Fields(c.Id).Array<int64_t>(c.Id);
        std::sort(ids.begin(), ids.end());
        // Batches still being read or made when a failure leaves are waited for by their futures.
        std::deque<std::future<ExportBatch>> reading;
        // A batch's text names its rows' numbers: it is made once the rows before it are counted,
        // and the sheet takes the parts in their order.
        std::deque<std::future<utils::SheetRows>> making;
        auto take = [&] {
            sheet.AddRows(making.front().get());
            making.pop_front();
        };
        size_t nextRow = 1;
        for (size_t at = 0; at < ids.size() || !reading.empty();) {
            if (at < ids.size() && reading.size() < readers) {
                std::vector<int64_t> chunk(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                           ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kExportBatch)));
                at += chunk.size();
                reading.push_back(std::async(std::launch::async, [&ctx, &q, chunk = std::move(chunk)] {
                    return ReadBatch(ctx, q, chunk);
                }));
                continue;
            }
            ExportBatch b = reading.front().get();
            reading.pop_front();
            orders += b.orders.size();
            const size_t first = nextRow;
            nextRow += OrderRows::RowsOf(b);
            if (making.size() >= kExportMakers) take();
            making.push_back(std::async(std::launch::async, [&sheet, first, b = std::move(b)] {
                utils::SheetRows part(sheet, first);
                OrderRows(part).Write(b);
                return part;
            }));
        }
        while (!making.empty()) take();
    });
    if (orders == 0) {
        utility::Info("没有订单数据 shop_id=" + std::to_string(shopId) + " order_id=" + orderId +
                      " member_id=" + std::to_string(memberId) + " start_time=" + startTime +
                      " end_time=" + endTime + " status=" + status);
        throw xerror::NO_DATA;
    }
    sheet.Save();
    // The file and its size only: its cells hold phones and identity numbers.
    utility::Info("excel " + path + " rows=" + std::to_string(sheet.Rows()) +
                  " orders=" + std::to_string(orders));
    if (oss::Type(ctx) == oss::kLocal) {
        std::string domain = cfgutil::Get("server.domain");
        if (domain.ends_with('/')) domain.pop_back();
        return domain + exportfile::kFetchPath + "?name=" + name;
    }
    // A failed upload leaves the working file to the sweep.
    const std::string url = uploadOss(ctx, path, shopId);
    utility::Info("ossUrl " + url);
    if (::unlink(path.c_str()) != 0) throw std::runtime_error("remove " + path + ": " + std::strerror(errno));
    return url;
}

int64_t sOrder::ImportOrder(model::Context& ctx, int64_t shopId, dao::ImportOrder record) {
    if (!orderdomain::IsState(record.Status))
        throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(),
                            "REQUEST_PARAMETER_WRONG::" + std::string(orderdomain::kInvalidState));
    // Every line is checked before anything is written.
    for (const auto& it : record.OrderItems)
        if (!it.ImgUrl.starts_with("http")) throw xerror::ORDER_IMPORT_ITEM_IMG_URL_ERROR;
    const auto now = timeutil::NowUTC();
    record.CreateTime = now;
    record.ShopId = shopId;
    for (auto& it : record.OrderItems) {
        it.Id = 0;  // the database numbers the lines
        it.OrderId = record.OrderId;
        it.ShopId = shopId;
        it.CreateTime = now;
    }
    const auto& c = dao::MallOrder.Columns();
    int64_t id = 0;
    db::Mapped([&] {
        dao::MallOrder.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            // Order ids are unique over every shop (the table's key holds it against a racing
            // import too).
            if (dao::MallOrder.Ctx(tx).Where(c.OrderId, record.OrderId).Count() > 0)
                throw xerror::DATA_EXISTS;
            id = dao::MallOrder.Ctx(tx).InsertAndGetId(record);
            if (!record.OrderItems.empty()) dao::MallOrderItems.Ctx(tx).Insert(record.OrderItems);
        });
    });
    return id;
}

}  // namespace logic::admin
