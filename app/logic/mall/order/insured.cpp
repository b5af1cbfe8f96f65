// sOrder::Insured and sOrder::InsuredFee: cargo insurance of an order and the insurance fee of
// a cached preview.
#include <optional>
#include <stdexcept>
#include <string>

#include "app/dao/mall_country.h"
#include "app/dao/mall_order_insured.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/logic/mall/order/insure.h"
#include "app/logic/mall/order/order.h"
#include "app/model/entity/mall_country.h"
#include "app/service/admin/config.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "db/error.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

// The broker account when insurance is switched on and every member of it is set.
std::optional<adminForm::InsureAccount> InsureAccount(model::Context& ctx) {
    auto setting = service::admin::Config().Insure(ctx);
    if (!setting.ok()) throw std::runtime_error(setting.error);
    // Insurance switched off, or no setting at all, is a normal state and gives nullopt; only a
    // failure to load the setting throws.
    if (!setting.value || !setting.value->Enable) return std::nullopt;
    const auto& a = setting.value->Insure1;
    // These are all the account texts that BuildPacket and Call use. EnvelopeXml would silently
    // drop an empty one, so a newly used member belongs in this list as well.
    for (const std::string* v :
         {&a.Url, &a.SoapAction, &a.UserId, &a.Pwd, &a.Trade, &a.CertificateNo, &a.Name, &a.ContackName,
          &a.Phone, &a.ProposerLinkmanEmail, &a.ProposerAddress, &a.ProposerPostcode})
        if (v->empty()) return std::nullopt;
    return a;
}

// An empty code and an unknown code both end in NO_DATA. If several rows share a code, the one
// with the lowest id wins.
std::string CountryName(model::Context& ctx, const std::string& code) {
    if (code.empty()) throw xerror::NO_DATA;
    const auto& c = dao::MallCountry.Columns();
    auto row = db::Mapped([&] {
        return dao::MallCountry.Ctx(ctx)
            .Fields(c.CountriesName)
            .Where(c.CountriesCountryCode, code)
            .OrderAsc(c.Id)
            .First<entity::MallCountry>();
    });
    if (!row) throw xerror::NO_DATA;
    return row->CountriesName;
}

}  // namespace

// The account is checked first, so without a usable one nothing is read, sent or stored. The order
// and country checks throw before the call, so an order that fails them reaches neither the broker
// nor the table.
void sOrder::Insured(model::Context& ctx, const std::string& orderId) {
    auto account = InsureAccount(ctx);
    if (!account) return;
    dao::Order order = GetOrderTransInfo(ctx, orderId);
    if (order.OrderItem.empty()) throw xerror::NO_DATA;
    insure::Subject subject;
    // Only a pointer is kept, so order must stay alive until BuildPacket has copied its texts.
    subject.order = &order;
    subject.countryName = CountryName(ctx, order.MallOrder.Country);
    subject.email =
        service::mall::MallMember().Profile(ctx, static_cast<uint64_t>(order.MallOrder.MemberId)).Email;
    subject.extsequenceNo = insure::NewExtsequenceNo();
    auto packet = insure::BuildPacket(*account, cfgutil::Get("insure.namespace"), subject);
    // A failed call does not throw for a transport error but returns status 2, so it is recorded
    // below like a success. The stored JSON is made from the same packet, so it carries the
    // sequence number that was sent.
    auto outcome = insure::Call(*account, insure::EnvelopeXml(packet), orderId);

    // One row per order (a unique key on order_id): a later application overwrites it.
    const auto& c = dao::MallOrderInsured.Columns();
    db::Data row;
    row.Set(c.ShopId, order.MallOrder.ShopId)
        .Set(c.OrderId, orderId)
        .Set(c.PushData, insure::StoredJson(packet))
        .Set(c.ReveiveData, outcome.receiveJson)
        .Set(c.ErrData, outcome.errJson)
        .Set(c.Status, outcome.status)
        .Set(c.CreateTime, utility::DateTime::Now());
    db::Mapped([&] { dao::MallOrderInsured.Ctx(ctx).Upsert(row); });
}

double sOrder::InsuredFee(int64_t memberId, const std::string& previewSerialId) {
    model::Context ctx = model::Context::Background();
    dao::OrderComponent preview;
    try {
        preview = preorder::Cache(ctx).GetPreviewCredential(memberId);
    } catch (const redisservice::RedisError&) {
        throw;  // Redis away: busy, not a missing checkout
    } catch (const std::exception&) {
        throw xerror::NO_PREORDER_INFO;
    }
    // The cache is looked up by member alone, so this comparison ensures the fee belongs to the
    // preview the caller means.
    if (preview.PreviewSerialId != previewSerialId) throw xerror::INVALID_PREVIEW_CREDENTIAL;
    // The fee is 0.5% of the preview's payment: 200 gives 1.
    return money::Decimal::FromDouble(0.005 * preview.Payment).Round().ToDouble();
}

}  // namespace logic::mall
