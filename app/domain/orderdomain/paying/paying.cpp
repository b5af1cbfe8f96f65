/*
 * Issues short-lived payment credentials and turns a placed prepay into a gateway payment attempt.
 * Both paths start from the cached prepay, which must have an order in the request's shop. An
 * attempt then moves from checks to lasting effects: credential, bans, paying lock, database row,
 * transaction, gateway. It draws new serials each time and commits them before the gateway is
 * called, so the gateway is not sent a serial that has yet to be stored. Amounts come from the
 * cached result, while the status and the pay window come from the database row.
 */
#include "app/domain/orderdomain/paying/paying.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "app/dao/shop_customer.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/domain/orderdomain/preorder/credential.h"
#include "app/model/entity/mall_paying_flow.h"
#include "app/service/mall/order.h"
#include "app/service/mall/prepay.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "utility/ksuid.h"
#include "utility/logger.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace paying {
namespace {

constexpr const char* kPrepaid = "PREPAID";

uint64_t ParsePayWay(const std::string& text) {
    uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops at the first character it cannot use, so the end pointer must reach the end
    // of the text: "18" gives 18, while "18x", " 18", "-1" and a number above the 64-bit range are
    // refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("pay_way_id: parsing \"" + text +
                                 "\": not an unsigned 64-bit decimal number");
    return id;
}

// Equal texts, compared in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b) {
    // The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both buffers.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void CheckCredential(const std::string& prepayId, const std::string& credentialId) {
    std::string stored;
    try {
        stored = redisservice::RedisService().MustGetString(CredentialKey(prepayId));
    } catch (const std::exception&) {
        // An expired credential and a failed Redis read end in the same answer, so callers cannot
        // tell them apart here.
        throw xerror::INVALID_PREPAY_CREDENTIAL;
    }
    if (!SameSecret(stored, credentialId)) throw xerror::INVALID_PREPAY_CREDENTIAL;
}

// The payment record of the converted result: every shop order and its lines in the payment
// currency; the payment is the sum of the orders' payments.
dao::OrderPersistence PaymentRecord(const dao::PreorderResult& converted, const entity::MallPrepay& prepay,
                                    const std::string& masterSerial) {
    dao::OrderPersistence p;
    p.PaymentAmount = converted.Payment;
    p.TransCurrency = converted.TransCurrency;
    p.MemberId = converted.MemberId;
    // The two ids change places here: RequestID keeps the prepay's own id, while PrepayId carries
    // this attempt's master serial, which the provider sends as the master order number.
    p.RequestID = converted.PrepayId;
    p.PrepayId = masterSerial;
    p.PrepayList.Prepay = prepay;
    for (const auto& [key, entry] : converted.Orders) {
        p.Orders.push_back(entry.Order);
        // The lines of all orders go into one flat list, so OrderId is what still ties a line to
        // its order; Pay has to change both sides together.
        p.Items.insert(p.Items.end(), entry.OrderItem.begin(), entry.OrderItem.end());
    }
    return p;
}

}  // namespace

std::string CredentialKey(std::string_view prepayId) { return std::string(prepayId) + "_payemnt_credential"; }

dao::PreorderResult UsablePrepay(model::Context& ctx, int64_t shopId, const std::string& prepayId) {
    dao::PreorderResult cached;
    try {
        preorder::Cache(ctx).GetPrepayCredential(prepayId, cached);
    } catch (const xerror::Error&) {
        throw xerror::INVALID_PREPAY_CREDENTIAL;
    }
    // One order of the shop is enough, even when the prepay spans several shops. A prepay without
    // orders is refused, as any_of is false on an empty range.
    const bool inShop = std::any_of(cached.Orders.begin(), cached.Orders.end(),
                                    [&](const auto& e) { return e.second.Order.ShopId == shopId; });
    if (!inShop) throw xerror::INVALID_PREPAY_CREDENTIAL;
    return cached;
}

std::string GenerateCredential(model::Context& ctx, int64_t memberId, int64_t shopId,
                               const std::string& prepayId) {
    dao::PreorderResult cached = UsablePrepay(ctx, shopId, prepayId);
    if (cached.MemberId != memberId) throw xerror::INVALID_PREPAY_CREDENTIAL;
    std::string credential = utility::NewKsuid();
    redisservice::RedisService().Set(CredentialKey(prepayId), credential, kCredentialSeconds);
    return credential;
}

Attempt Pay(model::Context& ctx, int64_t shopId, const PayInput& in) {
    const uint64_t payWayId = ParsePayWay(in.PayWayId);
    // The credentials first: a caller without them cannot hold the paying lock.
    dao::PreorderResult cached = UsablePrepay(ctx, shopId, in.PrepayId);
    CheckCredential(in.PrepayId, in.CredentialId);
    // The buyer's bans as the database holds them, in every shop of the prepay.
    std::vector<int64_t> shops;
    for (const auto& [key, entry] : cached.Orders) shops.push_back(entry.Order.ShopId);
    dao::CheckNotBanned(ctx, cached.MemberId, shops);

    preorder::Cache cache(ctx);
    try {
        cache.TryLockPaying(in.PrepayId);
    } catch (const xerror::Error& e) {
        if (e != xerror::LOCK_IN_USE) throw;
        // The lock can run out between the failed try and this read, so a negative time left is
        // raised to 0.
        return Attempt{std::nullopt, std::max<int64_t>(0, cache.GetPayingLockTTL(in.PrepayId))};
    }

    auto& prepays = service::mall::Prepay();
    // Read only once the lock is held, so the checks below see the status as it stands for this
    // attempt and not as it was cached.
    entity::MallPrepay prepay = prepays.GetByPrepayId(ctx, in.PrepayId);
    if (prepay.Status != kPrepaid) throw xerror::ORDER_PAID;
    // The window is already over in the second it ends: an EndTime equal to now is refused, and so
    // is a missing one.
    if (!prepay.EndTime || prepay.EndTime->unix <= timeutil::NowUTC().unix) throw xerror::INVALID_PREPAY_CREDENTIAL;

    const dao::PreorderResult converted = cached.CurrencyConversion();
    const preorder::PrepayCredential credential = preorder::NewPrepayCredential(converted);
    const std::string masterSerial = credential.GenSerialID();
    dao::OrderPersistence record = PaymentRecord(converted, prepay, masterSerial);

    db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        // The update applies only while the status is still PREPAID. A count of 0 means it changed
        // after the check above, and the throw rolls the transaction back before any sub serial is
        // written.
        if (prepays.UpdateByPrepayId(tx, in.PrepayId, db::Data{{"serial_id", masterSerial}}, kPrepaid) == 0)
            throw xerror::ORDER_PAID;
        for (auto& order : record.Orders) {
            // Kept before the overwrite below, since the prepay detail and the paying flow are
            // still found under the stored id. The callback changes the record in place, so it
            // suits a single run: a second would take the new serial for the stored id.
            const std::string storedId = order.OrderId;
            const std::string sub = credential.GenSerialID();
            // Moves the order's lines to the new serial: with order "A" becoming "S1", each line
            // marked "A" is marked "S1" too.
            for (auto& item : record.Items)
                if (item.OrderId == storedId) item.OrderId = sub;
            order.OrderId = sub;
            prepays.UpdatePrepayDetailByDetailId(tx, storedId, db::Data{{"sub_serial_id", sub}});
            entity::MallPayingFlow flow;
            flow.OrderId = storedId;
            flow.PayingId = sub;
            // The flow links the stored order to the serial that the gateway receives as this
            // attempt's sub-order number.
            flow.Status = 0;
            flow.CreateTime = timeutil::NowUTC();
            service::mall::Order().CreatePayingFlow(tx, flow);
        }
    });

    payment::SceneInfo scene;
    scene.SceneType = in.SceneType;
    // Runs after the commit, so no transaction stays open during the gateway call. The record
    // already carries the new serials and is moved away here, so it must not be used afterwards.
    payment::Provider provider = payment::NewProvider(std::move(record), std::move(scene), payWayId);
    return Attempt{provider.Payment(), 0};
}

}  // namespace paying
