/*
 * Applies promotion codes to a member's checkout preview and records their use on orders. Operate
 * runs under a per-member lock: it picks the code row for a shop in the preview, checks stacking,
 * threshold, rule, targets and limits, and stores the accepted detail in the member's cached promo
 * record. Reapply clears that record and sends each stored code through Operate again. At order
 * time PlaceOrderCheckApplied repeats the open, target and limit checks without writing, and
 * PromoLog then takes a use from each code, or gives it back on "del".
 */
#include "app/logic/mall/benefitcode/benefitcode.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "app/dao/mall_benefit_code.h"
#include "app/dao/mall_benefit_code_order_items_logs.h"
#include "app/dao/mall_benefit_code_order_logs.h"
#include "app/dao/mall_benefit_condition.h"
#include "app/dao/mall_benefit_target_user_info_list.h"
#include "app/dao/mall_member_grade_relations.h"
#include "app/dao/mall_member_grades.h"
#include "app/dao/mall_member_group_relations.h"
#include "app/dao/mall_member_groups.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/model/entity/mall_benefit_code_order_items_logs.h"
#include "app/model/entity/mall_benefit_code_order_logs.h"
#include "app/service/admin/shop.h"
#include "app/service/promoservice/promoservice.h"
#include "app/service/redisservice/pool.h"
#include "db/dao.h"
#include "db/error.h"
#include "internal/http/request.h"
#include "utility/money/decimal.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace logic::mall {

namespace {

// The member's promotion lock, freed however the operation ends.
class PromoLock {
public:
    // The key is per member, such as "Operate_42", so operations of different members do not wait
    // on each other. When the constructor throws, no destructor runs and nothing is freed.
    PromoLock(const preorder::Cache& cache, int64_t memberId)
        : cache_(cache), key_("Operate_" + std::to_string(memberId)) {
        try {
            token_ = cache_.TryLockPromo(key_);
        } catch (const xerror::Error& e) {
            if (e == xerror::LOCK_IN_USE) throw xerror::CLICK_SPEED_TOO_FAST_ERR;
            throw;
        }
    }
    // Nothing may escape from here, since an exception leaving a destructor ends the program.
    ~PromoLock() {
        try {
            cache_.FreePromoLock(key_, token_);
        } catch (const std::exception&) {  // the lock lapses on its own
        }
    }
    PromoLock(const PromoLock&) = delete;
    PromoLock& operator=(const PromoLock&) = delete;

private:
    // Held by reference, so the cache must outlive the lock; Operate declares the cache first for
    // that reason.
    const preorder::Cache& cache_;
    std::string key_;
    std::string token_;
};

// Open and not expired: 4011, 4012. End times are compared to the second.
void CheckOpen(const entity::MallBenefitCode& code) {
    // Closed is tested before expired, so a code that is both answers as closed. A code without an
    // end time does not expire, and one whose end time equals now already has.
    if (code.ActivityStatus == 0) throw xerror::BENEFIT_CODE_CLOSED_ERROR;
    if (code.EndTime && timeutil::NowUTC() >= *code.EndTime) throw xerror::BENEFIT_CODE_EXPIRE_ERROR;
}

// Of the rows with the text, the lowest id of one of the shops (any shop when `shops` is
// empty); none: 4010, or 4059 when the text exists for other shops only.
entity::MallBenefitCode CodeOf(model::Context& ctx, const std::string& text, const std::set<int64_t>* shops) {
    const auto& c = dao::MallBenefitCode.Columns();
    auto rows = db::Mapped([&] {
        return dao::MallBenefitCode.Ctx(ctx)
            .Where(c.PromotionCode, text)
            .OrderAsc(c.Id)
            .All<entity::MallBenefitCode>();
    });
    if (rows.empty()) throw xerror::NO_BENEFIT_CODE_ERROR;
    // The choice hangs on the pointer: null takes the lowest id of any shop, while a set that is
    // present but empty matches no row and ends in BENEFIT_CODE_NOT_MATCH_SHOP_ERROR. With ids 10
    // (shop 5) and 12 (shop 7), the set {7} picks 12.
    if (!shops) return rows.front();
    for (const auto& row : rows)
        if (shops->count(row.ShopId)) return row;
    throw xerror::BENEFIT_CODE_NOT_MATCH_SHOP_ERROR;
}

// Whether the member is among the code's targets (read failures of relations count as none).
bool Targeted(model::Context& ctx, const entity::MallBenefitCode& code, int64_t memberId) {
    // Type 0 is open to everyone. Types 1, 2 and 3 match by member id, group and grade; any other
    // type finds no match and returns false.
    if (code.TargetUserType == 0) return true;
    const auto& t = dao::MallBenefitTargetUserInfoList.Columns();
    auto rows = db::Mapped([&] {
        return dao::MallBenefitTargetUserInfoList.Ctx(ctx)
            .Where(t.CodeId, code.Id)
            .Where(t.TargetUserType, code.TargetUserType)
            .All<entity::MallBenefitTargetUserInfoList>();
    });
    for (const auto& row : rows) {
        try {
            if (code.TargetUserType == 1 && row.MemberId == memberId) return true;
            if (code.TargetUserType == 2) {
                const auto& r = dao::MallMemberGroupRelations.Columns();
                const auto& g = dao::MallMemberGroups.Columns();
                // The relation alone is not enough: the group must also be one of the code's shop.
                // The grade branch below follows the same rule.
                if (dao::MallMemberGroupRelations.Ctx(ctx)
                            .Where(r.MemberId, memberId)
                            .Where(r.GroupId, row.GroupId)
                            .Count() > 0 &&
                    dao::MallMemberGroups.Ctx(ctx)
                            .Where(g.Id, row.GroupId)
                            .Where(g.ShopId, code.ShopId)
                            .Count() > 0)
                    return true;
            }
            if (code.TargetUserType == 3) {
                const auto& r = dao::MallMemberGradeRelations.Columns();
                const auto& g = dao::MallMemberGrades.Columns();
                if (dao::MallMemberGradeRelations.Ctx(ctx)
                            .Where(r.MemberId, memberId)
                            .Where(r.GradeId, row.Level)
                            .Count() > 0 &&
                    dao::MallMemberGrades.Ctx(ctx)
                            .Where(g.Id, row.Level)
                            .Where(g.ShopId, code.ShopId)
                            .Count() > 0)
                    return true;
            }
        } catch (const db::DbError&) {
        }
    }
    return false;
}

// Targets and limits: 4025, 2201, 4026, 4027. The member's uses are counted in the code's shop.
void CheckTargetsAndLimits(model::Context& ctx, const entity::MallBenefitCode& code, int64_t memberId) {
    if (!Targeted(ctx, code, memberId)) throw xerror::BENEFIT_TARGET_USED_CHECK_ERROR;
    // -1 lifts the limit. With a limit of 2, members with 0 or 1 logged uses pass and the next
    // attempt is refused; a limit of 0 refuses everybody.
    if (code.AcquirePerUserLimit != -1) {
        const auto& l = dao::MallBenefitCodeOrderLogs.Columns();
        int64_t used = 0;
        try {
            used = dao::MallBenefitCodeOrderLogs.Ctx(ctx)
                       .Where(l.MemberId, memberId)
                       .Where(l.PromoCode, code.PromotionCode)
                       .Where(l.ShopId, code.ShopId)
                       .Count();
        } catch (const db::DbError&) {
            throw xerror::NO_DATA;
        }
        if (used >= code.AcquirePerUserLimit) throw xerror::BENEFIT_CODE_BE_USED_ERROR;
    }
    // This only looks at the number in the row already read. The use itself is taken later in
    // PromoLog, which tests the number again in the database.
    if (code.PublishNum != -1 && code.PublishNum < 1) throw xerror::BENEFIT_CODE_USED_UP_ERROR;
}

dao::OrderComponent PreviewOf(const preorder::Cache& cache, int64_t memberId, const std::string& serial) {
    dao::OrderComponent preview;
    try {
        preview = cache.GetPreviewCredential(memberId);
    } catch (const redisservice::RedisError&) {
        throw;  // Redis away: busy, not a missing checkout
    } catch (const std::exception&) {
        throw xerror::NO_PREORDER_INFO;
    }
    // The cache is asked by member only, so the serial is what shows that the preview found is the
    // checkout the caller means.
    if (preview.PreviewSerialId != serial) throw xerror::INVALID_PREVIEW_CREDENTIAL;
    return preview;
}

void StorePromo(const preorder::Cache& cache, int64_t memberId, const dao::Promo& record) {
    try {
        cache.SetPromo(memberId, &record, service::mall::kPromoCacheSeconds);
    } catch (const std::exception&) {
        throw xerror::BENEFIT_CODE_CACHE_SET_ERROR;
    }
}

void DropCode(dao::Promo& record, const std::string& text) {
    // Compares the text alone, so every detail with it goes, whatever its shop.
    std::erase_if(record.PromoDetails, [&](const dao::PromoDetail& d) { return d.PromoCode == text; });
}

// The rule's failure as the type's code; 4057 passes unchanged for free shipping.
template <class F>
void RunRule(const xerror::Error& as, F&& rule, bool keep4057 = false) {
    try {
        rule();
    } catch (const xerror::Error& e) {
        if (keep4057 && e == xerror::SHIPPING_ADDRESS_MATCHING_ERROR) throw;
        throw as;
    } catch (const promoservice::GiftNotOffered&) {
        throw;  // answered with the gift's name
    } catch (const std::exception&) {
        throw as;
    }
}

// The code row a detail or log of a shop stands for: the lowest id with the text in that shop.
std::optional<entity::MallBenefitCode> ShopCode(model::Context& ctx, const std::string& text,
                                                int64_t shopId) {
    const auto& c = dao::MallBenefitCode.Columns();
    auto rows = db::Mapped([&] {
        return dao::MallBenefitCode.Ctx(ctx)
            .Where(c.PromotionCode, text)
            .Where(c.ShopId, shopId)
            .OrderAsc(c.Id)
            .Limit(1)
            .All<entity::MallBenefitCode>();
    });
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// The threshold and the amount of a refusal in the shopper's currency at the shop's rate for it
// (each rounded to the cent), named; left in the shop's quote currency when the shop has no rate
// for it (or none is given).
void InShopperCurrency(model::Context& ctx, int64_t shopId, const std::string& currency, dao::Promo& p) {
    if (currency.empty()) return;
    double rate = 0;
    try {
        // Fetched before any field changes: on failure both amounts and the currency name stay as
        // they were, never half converted. At a rate of 0.9, a threshold of 50.00 and an amount of
        // 33.33 become 45.00 and 30.00.
        rate = service::admin::Shop().GetCurrencyRate(ctx, shopId, currency, nullptr);
    } catch (const std::exception&) {
        return;
    }
    const money::Decimal r = money::Decimal::FromDouble(rate);
    p.MinAmount = (money::Decimal::FromDouble(p.MinAmount) * r).Round().ToDouble();
    p.Amount = (money::Decimal::FromDouble(p.Amount) * r).Round().ToDouble();
    p.Currency = currency;
}

}  // namespace

// "use" tries to add the code, "del" takes it out of the cached record, and any other operation
// ends in an empty Promo after the common checks. A successful "use" returns only the detail of
// this code, not the whole record.
dao::Promo sMallBenefitCode::Operate(model::Context& ctx, const std::string& text, int64_t memberId,
                                     const std::string& previewSerialId, int64_t viewId,
                                     const std::vector<entity::MallOrderItems>& gifts, const std::string& operate,
                                     const std::string& currency) {
    preorder::Cache cache(ctx);
    // Held until the method returns or throws, so the read, change and store of the promo record
    // below are not interleaved with another Operate for the same member.
    PromoLock lock(cache, memberId);
    // Validity: a row with the text must exist before the preview is read.
    entity::MallBenefitCode code = CodeOf(ctx, text, nullptr);
    dao::OrderComponent preview;
    std::set<int64_t> shops;
    try {
        preview = PreviewOf(cache, memberId, previewSerialId);
    } catch (const xerror::Error&) {
        // A closed or expired code is reported ahead of the preview's own error, so the shopper
        // first learns what is wrong with the code.
        CheckOpen(code);
        throw;
    }
    for (const auto& o : preview.SubOrders) shops.insert(o.ShopId);
    // Of the rows with the text, the one of a shop in the preview.
    try {
        // Replaces the first row found by one whose shop takes part in the preview; from here on
        // the limits, condition and benefit type are those of that row.
        code = CodeOf(ctx, text, &shops);
    } catch (const xerror::Error& e) {
        if (!(e == xerror::BENEFIT_CODE_NOT_MATCH_SHOP_ERROR)) throw;
        CheckOpen(code);
        throw;
    }
    CheckOpen(code);

    dao::Promo cached;
    try {
        cached = cache.GetPromo(memberId, previewSerialId);
    } catch (const std::exception&) {
        // An unreadable record counts as no code applied yet.
        cached = dao::Promo{};
    }
    const bool hasCached = !cached.PromoDetails.empty();

    promoservice::Promo rule;
    rule.Code = text;
    rule.CodeRow = code;
    rule.Cache = cached;
    if (rule.Cache.PreviewSerialId.empty()) rule.Cache.PreviewSerialId = previewSerialId;
    const bool isUse = operate == service::mall::kPromoUse;
    // Types 1 to 3 work with a condition row, and a failed read of it stops the operation; type 4
    // runs without one.
    const bool needsCondition = isUse && code.BenefitType >= 1 && code.BenefitType <= 3;
    if (needsCondition) {
        const auto& cc = dao::MallBenefitCondition.Columns();
        try {
            rule.Condition = dao::MallBenefitCondition.Ctx(ctx)
                                 .Where(cc.CodeId, code.Id)
                                 .One<entity::MallBenefitCondition>();
        } catch (const db::DbError&) {
            throw xerror::BENEFIT_CONDITION_FIELD_ERROR;
        }
    }

    // Handled before any stacking or threshold check, since taking a code away needs none of them.
    // A text absent from a non-empty record changes nothing, but the record is stored again all
    // the same.
    if (operate == service::mall::kPromoDel) {
        if (!hasCached) throw xerror::NO_BENEFIT_CODE_CACHE_ERROR;
        DropCode(cached, text);
        StorePromo(cache, memberId, cached);
        return {};
    }
    if (!isUse) return {};

    if (hasCached) {
        for (const auto& d : cached.PromoDetails) {
            // The same text may come back only together with chosen gifts, which is the second
            // step of a type 3 code: first the candidates are answered, then the choice is sent.
            if (d.PromoCode == text && gifts.empty()) throw xerror::BENEFIT_CODE_CANNOT_BE_REUSED_ERROR;
            // A cached code whose row is gone is skipped (the next rebuild drops it).
            const auto& c = dao::MallBenefitCode.Columns();
            auto rows = db::Mapped([&] {
                return dao::MallBenefitCode.Ctx(ctx)
                    .Where(c.PromotionCode, d.PromoCode)
                    .Where(c.ShopId, d.ShopId)
                    .OrderAsc(c.Id)
                    .All<entity::MallBenefitCode>();
            });
            if (!rows.empty() && rows.front().OverlayDiscountCode == 0)
                throw xerror::BENEFIT_CODE_OVERLAPPING_USED_ERROR;
        }
        // From here the thresholds and rules work on the preview returned for the codes already
        // applied, no longer on the raw one.
        preview = rule.DiscountOrderInfo(ctx, preview);
    }

    dao::Promo result;
    result.PreviewSerialId = previewSerialId;
    // Captures `result` by reference, so the figures must be written into it before the refusal is
    // thrown.
    auto refuse = [&](const xerror::Error& e) -> http::ErrorWithResult {
        return http::ErrorWithResult(e, result);
    };
    try {
        // The counterpart of the loop above: there each stored code had to allow stacking, here
        // the new one must.
        if (code.OverlayDiscountCode == 0 && hasCached && gifts.empty())
            throw xerror::BENEFIT_CODE_OVERLAY_USAGE_ERROR;
        auto threshold = dao::Person::Parse(code.BenefitEvent);
        if (!threshold) throw xerror::BENEFIT_EVENT_ASSIGNMENT_ERROR;
        // Amount thresholds are held in cents and count thresholds in pieces; a threshold of any
        // other type is not tested.
        if (threshold->Type == dao::kThresholdAmount) {
            double amount = 0;
            try {
                amount = promoservice::PriceMinThreshold(ctx, code, preview);
            } catch (const std::exception&) {
                throw xerror::BENEFIT_CODE_LOCK_MIN_AMOUNT_ERROR;
            }
            // Cents against two-decimal amounts, compared in whole cents.
            if (static_cast<int64_t>(std::llround(amount * 100)) < threshold->MinThreshold) {
                // With a threshold of 5000 and goods for 49.99, 4999 is below 5000, so the refusal
                // carries MinAmount 50.00 and Amount 49.99. Rounding comes first because a double
                // such as 0.29 * 100 lands just under 29 and a plain cast would lose a cent.
                result.MinAmount = static_cast<double>(threshold->MinThreshold) / 100;
                result.Amount = amount;
                InShopperCurrency(ctx, code.ShopId, currency, result);
                throw xerror::ORDER_PAYMENT_AMOUNT_NOT_MEET_DISCOUNT_INFO_ERROR;
            }
        } else if (threshold->Type == dao::kThresholdCount) {
            int64_t count = 0;
            try {
                count = promoservice::NumMinThreshold(ctx, code, preview);
            } catch (const std::exception&) {
                throw xerror::BENEFIT_CODE_LOCK_MIN_NUM_ERROR;
            }
            if (count < threshold->MinThreshold) {
                result.MinNum = threshold->MinThreshold;
                result.Num = count;
                throw xerror::ORDER_ITEM_COUNT_NOT_MEET_DISCOUNT_INFO_ERROR;
            }
        }
        // Set only after a rule has run without throwing, so a half-filled `d` never reaches the
        // result.
        std::optional<dao::PromoDetail> detail;
        dao::PromoDetail d;
        switch (code.BenefitType) {
            case 1:
                RunRule(xerror::BENEFIT_DISCOUNT_CHECK_ERROR,
                        [&] { rule.NoFixedDiscount(ctx, preview, *threshold, d); });
                detail = d;
                break;
            case 2:
                RunRule(xerror::BENEFIT_GU_DING_CHECK_ERROR,
                        [&] { rule.FixedAmountDiscount(ctx, preview, *threshold, d); });
                detail = d;
                break;
            case 3:
                RunRule(xerror::BENEFIT_MAN_SONG_CHECK_ERROR,
                        [&] { rule.FullDelivery(ctx, preview, *threshold, gifts, viewId, d); });
                // Removes an earlier choice for this code so that the new one replaces it instead
                // of standing beside it. Only the local copy changes here; it is written back at
                // the end.
                if (hasCached) DropCode(cached, text);
                // Once gifts are chosen the candidates are cleared, so the stored detail does not
                // carry them.
                if (!gifts.empty()) d.GiftGoods.reset();
                detail = d;
                break;
            case 4:
                RunRule(
                    xerror::BENEFIT_FREE_SHIPPING_CHECK_ERROR,
                    [&] { rule.FreeShipping(preview, *threshold, d); }, true);
                detail = d;
                break;
            default:
                break;
        }
        if (detail) result.PromoDetails.push_back(*detail);
        // Comes last, so a shopper who misses the threshold is told that, with the figures, before
        // any target or limit refusal. Nothing has been stored by this point.
        CheckTargetsAndLimits(ctx, code, memberId);
    } catch (const xerror::Error& e) {
        // Only these two refusals travel with `result`, because only they have figures to show;
        // the others go on as bare errors.
        if (e == xerror::ORDER_PAYMENT_AMOUNT_NOT_MEET_DISCOUNT_INFO_ERROR ||
            e == xerror::ORDER_ITEM_COUNT_NOT_MEET_DISCOUNT_INFO_ERROR)
            throw refuse(e);
        throw;
    } catch (const promoservice::GiftNotOffered& g) {
        // A chosen gift the code does not offer: 4058, naming it.
        result.GoodName = g.GoodName();
        throw refuse(xerror::DISCOUNT_ITEM_MATCHING_ERROR);
    }
    // Buy X get Y without a choice yet: the candidates are answered, nothing is stored.
    if (code.BenefitType == 3 && gifts.empty()) return result;
    if (hasCached) {
        // The new detail joins those already stored, and the record is written back whole.
        for (const auto& d : result.PromoDetails) cached.PromoDetails.push_back(d);
        StorePromo(cache, memberId, cached);
    } else {
        StorePromo(cache, memberId, result);
    }
    return result;
}

dao::Promo sMallBenefitCode::GetAllProInfo(model::Context& ctx, int64_t memberId,
                                           const std::string& previewSerialId, int64_t viewId) {
    return Reapply(ctx, memberId, previewSerialId, viewId, nullptr, nullptr);
}

dao::Promo sMallBenefitCode::GetAllProInfoOnCached(model::Context& ctx, int64_t memberId,
                                                   const std::string& previewSerialId, int64_t viewId,
                                                   const dao::OrderComponent& preview,
                                                   const std::optional<dao::Promo>& record) {
    // Passes the address of `record` even when the optional is empty; Reapply needs that to tell
    // "read, but nothing there" from "not read yet".
    return Reapply(ctx, memberId, previewSerialId, viewId, &preview, &record);
}

// Rebuilds the discounts by replaying the stored codes in their order, each one seeing the effect
// of those before it. A given `preview` serves only for the serial check here; Operate reads the
// preview from the cache itself.
dao::Promo sMallBenefitCode::Reapply(model::Context& ctx, int64_t memberId, const std::string& previewSerialId,
                                     int64_t viewId, const dao::OrderComponent* preview,
                                     const std::optional<dao::Promo>* read) {
    preorder::Cache cache(ctx);
    if (!preview)
        PreviewOf(cache, memberId, previewSerialId);
    else if (preview->PreviewSerialId != previewSerialId)
        throw xerror::INVALID_PREVIEW_CREDENTIAL;
    dao::Promo record;
    try {
        // Three cases: a null `read` fetches the record from the cache, a filled optional is used
        // as it is, and an empty one counts as NO_CACHE. That error reaches the caller, as does a
        // Redis failure, while other failures give an empty Promo.
        if (!read)
            record = cache.GetPromo(memberId, previewSerialId);
        else if (*read)
            record = **read;
        else
            throw xerror::NO_CACHE;
    } catch (const xerror::Error& e) {
        if (e == xerror::NO_CACHE) throw;
        return {};
    } catch (const redisservice::RedisError&) {
        throw;  // Redis away: busy, not a missing checkout
    } catch (const std::exception&) {
        return {};
    }
    // Must come before the loop: Operate would otherwise find each code still in the record and
    // refuse it as reused or not stackable.
    cache.ClearPromo(memberId);
    for (const auto& d : record.PromoDetails) {
        try {
            // Each call takes and frees the member's lock itself. Holding it around the loop would
            // make the first Operate fail on its own member's lock.
            Operate(ctx, d.PromoCode, memberId, previewSerialId, viewId, d.GiftItemsSummary,
                    service::mall::kPromoUse);
        } catch (const http::ErrorWithResult& e) {
            // Unwraps the refusal to its plain error, so callers do not receive the threshold
            // figures.
            std::rethrow_exception(e.Error());
        }
    }
    try {
        // Read back from the cache because each Operate returns just its own detail, whereas the
        // stored record holds them all.
        return cache.GetPromo(memberId, previewSerialId);
    } catch (const redisservice::RedisError&) {
        throw;  // Redis away: busy, not a missing checkout
    } catch (const std::exception&) {
        return {};
    }
}

void sMallBenefitCode::PlaceOrderCheckPromo(model::Context& ctx, int64_t memberId,
                                            const std::string& previewSerialId) {
    dao::Promo record = preorder::Cache(ctx).GetPromo(memberId, previewSerialId);
    PlaceOrderCheckApplied(ctx, memberId, previewSerialId, &record);
}

// The serial is not used here. Thresholds are not measured again; the checks cover the code's
// existence, a readable preview, opening, targets and limits, and the first failure ends the loop.
void sMallBenefitCode::PlaceOrderCheckApplied(model::Context& ctx, int64_t memberId, const std::string&,
                                              const dao::Promo* applied) {
    if (!applied) throw xerror::NO_CACHE;
    preorder::Cache cache(ctx);
    for (const auto& d : applied->PromoDetails) {
        std::optional<entity::MallBenefitCode> code;
        // A failed lookup leaves `code` empty and is therefore answered like a code that does not
        // exist.
        try {
            code = ShopCode(ctx, d.PromoCode, d.ShopId);
        } catch (const xerror::Error&) {
        }
        if (!code) throw xerror::NO_BENEFIT_CODE_ERROR;
        try {
            // The preview itself is dropped; the call only proves that it can still be read.
            cache.GetPreviewCredential(memberId);
        } catch (const redisservice::RedisError&) {
            throw;  // Redis away: busy, not a missing checkout
        } catch (const std::exception&) {
            throw xerror::NO_PREORDER_INFO;
        }
        CheckOpen(*code);
        CheckTargetsAndLimits(ctx, *code, memberId);
    }
}

// "use" logs the codes applied to one order and takes one use from each, "del" undoes this from
// the logs, and any other operation does nothing.
void sMallBenefitCode::PromoLog(model::Context& ctx, const std::string& operate, int64_t memberId,
                                const dao::Order& order, const dao::Promo* applied) {
    const auto& row = order.MallOrder;
    const auto& l = dao::MallBenefitCodeOrderLogs.Columns();
    const auto& il = dao::MallBenefitCodeOrderItemsLogs.Columns();
    const auto& c = dao::MallBenefitCode.Columns();
    if (operate == service::mall::kPromoUse) {
        dao::Promo record;
        // A record passed in is preferred; without one the member's cached record is read, and if
        // that fails nothing is logged.
        if (applied) {
            record = *applied;
        } else {
            try {
                record = preorder::Cache(ctx).GetPromoCache(memberId);
            } catch (const std::exception&) {
                return;
            }
        }
        db::Mapped([&] {
            // The inner `ctx` hides the outer one on purpose of use: every query in this body runs
            // on the transaction's context, so uses and logs are written together.
            dao::MallBenefitCodeOrderLogs.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
                for (const auto& d : record.PromoDetails) {
                    // A checkout can span several shops while an order belongs to one, so details
                    // of the other shops are left for their own orders.
                    if (d.ShopId != row.ShopId) continue;
                    // Makes a repeated "use" harmless: a code already logged for this order is
                    // skipped before a second use could be taken.
                    if (dao::MallBenefitCodeOrderLogs.Ctx(ctx)
                            .Where(l.OrderId, row.OrderId)
                            .Where(l.PromoCode, d.PromoCode)
                            .Count() > 0)
                        continue;
                    // One use of the code, only while one is left; -1 (unlimited) stays.
                    auto code = ShopCode(ctx, d.PromoCode, row.ShopId);
                    if (!code) throw xerror::NO_BENEFIT_CODE_ERROR;
                    // Test and decrement sit in one UPDATE, so when two orders want the last use,
                    // one moves the number from 1 to 0 and the other changes no row and is
                    // refused.
                    if (code->PublishNum != -1 &&
                        dao::MallBenefitCode.Ctx(ctx)
                                .Where(c.Id, code->Id)
                                .WhereGT(c.PublishNum, 0)
                                .Update(db::Data().Set(c.PublishNum, db::Expr{"`publish_num` - 1", {}})) == 0)
                        throw xerror::BENEFIT_CODE_USED_UP_ERROR;
                    // Declared inside the loop, so both sums start at zero for each code. A unit
                    // discount of 2.50 on 3 pieces adds 7.50, and an order-level part of 5.00
                    // makes the logged discount 12.50.
                    money::Decimal discount, payment;
                    auto now = timeutil::NowUTC();
                    // The discount sum is what the order was given off: each line's per-unit
                    // discount times its quantity (truncated, as the preview prices the line),
                    // then the order-level part.
                    auto itemLog = [&](const entity::MallOrderItems& line, double unitDiscount) {
                        entity::MallBenefitCodeOrderItemsLogs r;
                        r.OrderId = row.OrderId;
                        r.ShopId = row.ShopId;
                        r.GoodId = line.GoodId;
                        r.SkuId = line.SkuId;
                        r.Num = line.Num;
                        r.Price = line.Price;
                        r.Discount = unitDiscount;
                        r.TotalPayment = line.TotalPayment;
                        r.Title = line.Title;
                        r.ImgUrl = line.ImgUrl;
                        r.SkuProp = line.SkuProp;
                        r.CreateTime = now;
                        dao::MallBenefitCodeOrderItemsLogs.Ctx(ctx).Insert(r);
                        discount = discount + (money::Decimal::FromDouble(unitDiscount).RoundDown() *
                                               money::Decimal(line.Num))
                                                  .RoundDown();
                        payment = payment + money::Decimal::FromDouble(line.TotalPayment);
                    };
                    // Item-level entries are matched to the order's lines by SKU, and entries
                    // without a line log nothing. Without such entries the chosen gifts supply the
                    // lines.
                    if (!d.ItemsLevelSummaries.empty()) {
                        for (const auto& e : d.ItemsLevelSummaries)
                            for (const auto& line : order.OrderItem)
                                if (line.SkuId == e.SkuId) itemLog(line, e.Discount);
                    } else {
                        for (const auto& gift : d.GiftItemsSummary) itemLog(gift, gift.Discount);
                    }
                    if (d.OrderLevelSummary > 0)
                        discount = discount + money::Decimal::FromDouble(d.OrderLevelSummary);
                    entity::MallBenefitCodeOrderLogs logRow;
                    logRow.ShopId = row.ShopId;
                    logRow.OrderId = row.OrderId;
                    logRow.MemberId = row.MemberId;
                    logRow.TaxFee = row.TaxFee;
                    logRow.PromoCode = d.PromoCode;
                    logRow.BenefitType = d.PromoType;
                    logRow.Operate = operate;
                    logRow.Discount = discount.ToDouble();
                    // Sums TotalPayment of the lines logged for this code, not of the whole order.
                    logRow.Payment = payment.ToDouble();
                    logRow.PostFee = d.PostSummary > 0 ? d.PostSummary : 0;
                    logRow.CreateTime = now;
                    dao::MallBenefitCodeOrderLogs.Ctx(ctx).Insert(logRow);
                }
            });
        });
        return;
    }
    if (operate != service::mall::kPromoDel) return;
    db::Mapped([&] {
        dao::MallBenefitCodeOrderLogs.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            // Works from the order's logs instead of the cached record, so it gives back what was
            // really taken even after the cache has gone.
            auto logs = dao::MallBenefitCodeOrderLogs.Ctx(ctx)
                            .Where(l.OrderId, row.OrderId)
                            .All<entity::MallBenefitCodeOrderLogs>();
            for (const auto& used : logs) {
                // Only the "del" that deletes the row gives its use back.
                if (dao::MallBenefitCodeOrderLogs.Ctx(ctx).Where(l.Id, used.Id).Delete() == 0) continue;
                auto code = ShopCode(ctx, used.PromoCode, used.ShopId);
                // The code row is gone, so there is no number to raise; the log row has been
                // deleted all the same.
                if (!code) continue;
                // The condition keeps unlimited codes out: raising -1 by one would give 0 and turn
                // an unlimited code into a used-up one.
                dao::MallBenefitCode.Ctx(ctx)
                    .Where(c.Id, code->Id)
                    .WhereGTE(c.PublishNum, 0)
                    .Update(db::Data().Set(c.PublishNum, db::Expr{"`publish_num` + 1", {}}));
            }
            // Item logs are removed for the whole order at once, in the same transaction as the
            // code logs.
            dao::MallBenefitCodeOrderItemsLogs.Ctx(ctx).Where(il.OrderId, row.OrderId).Delete();
        });
    });
}

}  // namespace logic::mall
