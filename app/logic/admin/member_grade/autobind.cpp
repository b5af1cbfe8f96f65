#include "app/logic/admin/member_grade/autobind.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/mall_grade_conditions.h"
#include "app/dao/mall_member_grade_relations.h"
#include "app/dao/mall_member_grades.h"
#include "app/dao/mall_order.h"
#include "app/dao/mall_shop_member.h"
#include "app/dao/shop_customer.h"
#include "app/model/entity/mall_grade_conditions.h"
#include "app/model/entity/mall_member_grades.h"
#include "app/service/redisservice/redisservice.h"
#include "db/error.h"
#include "db/result.h"
#include "db/slices.h"
#include "utility/datetime.h"
#include "utility/logger.h"

namespace logic::admin::autobind {
namespace {

const auto& kGrade = dao::MallMemberGradesDao::columns;
const auto& kGradeCond = dao::MallGradeConditionsDao::columns;
const auto& kGradeRel = dao::MallMemberGradeRelationsDao::columns;
const auto& kOrder = dao::MallOrderDao::columns;
const auto& kShopMember = dao::MallShopMemberDao::columns;

constexpr size_t kChunk = 1000;            // rows per insert
constexpr int64_t kMembershipLag = 600;    // seconds a membership row may be written before its commit
constexpr int64_t kFullPassEvery = 86400;  // a whole-shop pass at least this often
// How long the kept state lives: past it the next pass reads every shop in full.
constexpr int64_t kStateTtl = 2 * kFullPassEvery;

void Check(const model::Context& ctx) {
    if (ctx.Cancel && ctx.Cancel->load()) throw db::Cancelled("the grade pass was stopped");
}

// The thresholds of a shop's grades, in grade order; 0 and 0 without a condition row (the
// first condition row of a grade holds).
struct Grade {
    int64_t id = 0;
    int64_t totalNum = 0;
    int64_t totalAmount = 0;
};

std::vector<Grade> GradesOf(model::Context& ctx, int64_t shopId) {
    std::vector<Grade> out;
    for (int64_t id : dao::MallMemberGrades.Ctx(ctx).Where(kGrade.ShopId, shopId).OrderAsc(kGrade.Id).Array<int64_t>(kGrade.Id))
        out.push_back({id});
    if (out.empty()) return out;
    std::vector<int64_t> ids;
    for (const auto& g : out) ids.push_back(g.id);
    std::map<int64_t, entity::MallGradeConditions> first;
    for (auto& c : dao::MallGradeConditions.Ctx(ctx).WhereIn(kGradeCond.GradeId, ids).OrderAsc(kGradeCond.Id)
                       .All<entity::MallGradeConditions>())
        first.emplace(c.GradeId, c);
    for (auto& g : out)
        if (auto it = first.find(g.id); it != first.end()) {
            g.totalNum = it->second.TotalNum;
            g.totalAmount = it->second.TotalAmount;
        }
    return out;
}

// What decides a shop's bindings besides its customers' orders: a change of it reads the shop
// in full.
std::string Fingerprint(const std::vector<Grade>& grades) {
    std::string out;
    for (const auto& g : grades)
        out += std::to_string(g.id) + ":" + std::to_string(g.totalNum) + ":" + std::to_string(g.totalAmount) + ";";
    return out;
}

struct Totals {
    int64_t count = 0;
    double amount = 0;
};

// The order counts and sums of the shop's customers; `only` narrows the read to those members
// (none: every customer).
std::map<int64_t, Totals> OrderTotals(model::Context& ctx, int64_t shopId, const std::vector<int64_t>* only) {
    std::map<int64_t, Totals> out;
    auto read = [&](const db::Model& m) {
        Check(ctx);
        db::Result r = m.Fields("member_id, COUNT(*) AS n, SUM(payment) AS amount").GroupBy(kOrder.MemberId).Select();
        for (size_t i = 0; i < r.Rows(); ++i)
            out[db::detail::CellInt(r.At(i, 0), "member_id")] = {
                db::detail::CellInt(r.At(i, 1), "n"),
                r.At(i, 2).IsNull() ? 0.0 : db::detail::CellDouble(r.At(i, 2), "amount")};
    };
    auto shop = dao::MallOrder.Ctx(ctx).Where(kOrder.ShopId, shopId);
    if (!only) {
        read(shop);
    } else {
        db::InSlices(*only, [&](const std::vector<int64_t>& ids) { read(shop.WhereIn(kOrder.MemberId, ids)); });
    }
    return out;
}

struct ShopWork {
    bool full = false;
    std::vector<int64_t> members;  // changed members (any shop membership), when not full
};

// Binds the customers of one shop (`work.members` or all) to the grades they reach.
void BindShop(model::Context& ctx, int64_t shopId, const std::vector<Grade>& grades, const ShopWork& work,
              Counts& counts) {
    std::vector<int64_t> customers;
    if (work.full) {
        Check(ctx);
        customers = dao::ShopCustomerIds(ctx, shopId);
    } else {
        db::InSlices(work.members, [&](const std::vector<int64_t>& ids) {
            Check(ctx);
            auto part = dao::MallShopMember.Ctx(ctx)
                            .Where(kShopMember.ShopId, shopId)
                            .WhereIn(kShopMember.MemberId, ids)
                            .Array<int64_t>(kShopMember.MemberId);
            customers.insert(customers.end(), part.begin(), part.end());
        });
    }
    if (customers.empty()) return;
    counts.members += static_cast<int64_t>(customers.size());
    auto totals = OrderTotals(ctx, shopId, work.full ? nullptr : &customers);

    std::vector<int64_t> gradeIds;
    for (const auto& g : grades) gradeIds.push_back(g.id);
    std::set<std::pair<int64_t, int64_t>> bound;
    auto readBound = [&](const db::Model& m) {
        Check(ctx);
        db::Result r = m.Fields("member_id, grade_id").Select();
        for (size_t i = 0; i < r.Rows(); ++i)
            bound.emplace(db::detail::CellInt(r.At(i, 0), "member_id"), db::detail::CellInt(r.At(i, 1), "grade_id"));
    };
    auto pairs = dao::MallMemberGradeRelations.Ctx(ctx).WhereIn(kGradeRel.GradeId, gradeIds);
    if (work.full) {
        readBound(pairs);
    } else {
        db::InSlices(customers, [&](const std::vector<int64_t>& ids) { readBound(pairs.WhereIn(kGradeRel.MemberId, ids)); });
    }

    // A customer reaches a grade with as many orders or as much spent as its thresholds (a
    // customer without orders has 0 and 0); a pair bound already, by hand or by a pass, stays.
    std::vector<db::Data> rows;
    auto flush = [&] {
        if (rows.empty()) return;
        Check(ctx);
        // IGNORE: a console bind or a pass of another process may bind the pair meanwhile.
        counts.inserted += dao::MallMemberGradeRelations.Ctx(ctx).InsertIgnore(rows).rowsAffected;
        rows.clear();
    };
    const utility::DateTime now = utility::DateTime::Now();
    std::set<int64_t> seen;
    for (int64_t memberId : customers) {
        if (!seen.insert(memberId).second) continue;
        Totals t;
        if (auto it = totals.find(memberId); it != totals.end()) t = it->second;
        for (const auto& g : grades) {
            if (t.count < g.totalNum && t.amount < static_cast<double>(g.totalAmount)) continue;
            if (bound.count({memberId, g.id})) continue;
            rows.push_back(db::Data{{kGradeRel.MemberId, memberId},
                                    {kGradeRel.GradeId, g.id},
                                    {kGradeRel.CreateTime, now},
                                    {kGradeRel.Isauto, 1}});
            if (rows.size() >= kChunk) flush();
        }
    }
    flush();
}

// What the pass before saw, kept between passes.
struct State {
    bool present = false;
    int64_t ordersAfter = 0;      // orders with a larger id are new to this pass
    int64_t nextOrdersAfter = 0;  // the largest order id when the pass before started
    int64_t membersSince = 0;     // membership rows written since then are new to this pass
    int64_t nextMembersSince = 0;
    int64_t fullAt = 0;           // when every shop was last read in full
    std::map<std::string, std::string> shops;  // shop id -> fingerprint of its grades
};

State LoadState() {
    State s;
    std::optional<std::string> text;
    try {
        text = redisservice::RedisService().Get(kPassStateKey);
    } catch (const std::exception& e) {
        utility::Error(std::string("grade pass: reading the state failed, every shop is read in full: ") + e.what());
        return s;
    }
    if (!text) return s;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) return s;
    try {
        s.ordersAfter = j.at("orders_after").get<int64_t>();
        s.nextOrdersAfter = j.at("next_orders_after").get<int64_t>();
        s.membersSince = j.at("members_since").get<int64_t>();
        s.nextMembersSince = j.at("next_members_since").get<int64_t>();
        s.fullAt = j.at("full_at").get<int64_t>();
        s.shops = j.at("shops").get<std::map<std::string, std::string>>();
        s.present = true;
    } catch (const std::exception&) {
        return State{};
    }
    return s;
}

void SaveState(const State& s) {
    nlohmann::json j = {{"orders_after", s.ordersAfter},         {"next_orders_after", s.nextOrdersAfter},
                        {"members_since", s.membersSince},       {"next_members_since", s.nextMembersSince},
                        {"full_at", s.fullAt},                   {"shops", s.shops}};
    try {
        redisservice::RedisService().Set(kPassStateKey, j.dump(), kStateTtl);
    } catch (const std::exception& e) {
        utility::Error(std::string("grade pass: saving the state failed, the next pass reads every shop: ") + e.what());
    }
}

std::string ForgetKey(int64_t shopId) { return std::string(kPassStateKey) + "_forget_" + std::to_string(shopId); }

// Changed by every ForgetShop of the shop: part of the shop's fingerprint, so a forget while a
// pass reads the shop still makes the next pass read it in full.
std::string ForgetToken(int64_t shopId) {
    try {
        return redisservice::RedisService().Get(ForgetKey(shopId)).value_or("");
    } catch (const std::exception&) {
        return "?";  // unknown: differs from what a pass saved, so the shop is read in full
    }
}

Counts PassAll(model::Context& ctx) {
    Counts counts;
    const utility::DateTime started = utility::DateTime::Now();
    State old = LoadState();

    // The largest order id now: the next pass but one starts after it, so an order whose
    // transaction was still open at this moment is read by the next pass.
    Check(ctx);
    db::Result maxId = dao::MallOrder.Ctx(ctx).Fields("MAX(id)").Select();
    const int64_t orderMark =
        maxId.Rows() && !maxId.At(0, 0).IsNull() ? db::detail::CellInt(maxId.At(0, 0), "id") : 0;
    // Order ids below the mark of the pass before (a restored or emptied table) say nothing of
    // what changed.
    if (old.present && orderMark < old.nextOrdersAfter) old = State{};
    const bool allFull = !old.present || started.unix - old.fullAt >= kFullPassEvery;

    // The customers whose orders or membership changed, per shop.
    std::map<int64_t, std::vector<int64_t>> changed;
    if (!allFull) {
        Check(ctx);
        db::Result r = dao::MallOrder.Ctx(ctx)
                           .Fields("shop_id, member_id")
                           .WhereGT(kOrder.Id, old.ordersAfter)
                           .GroupBy("shop_id, member_id")
                           .Select();
        for (size_t i = 0; i < r.Rows(); ++i)
            changed[db::detail::CellInt(r.At(i, 0), "shop_id")].push_back(db::detail::CellInt(r.At(i, 1), "member_id"));
        Check(ctx);
        db::Result m = dao::MallShopMember.Ctx(ctx)
                           .Fields("shop_id, member_id")
                           .WhereGTE(kShopMember.CreateTime, utility::DateTime{old.membersSince})
                           .Select();
        for (size_t i = 0; i < m.Rows(); ++i)
            changed[db::detail::CellInt(m.At(i, 0), "shop_id")].push_back(db::detail::CellInt(m.At(i, 1), "member_id"));
    }

    State next;
    next.present = true;
    next.ordersAfter = old.present ? old.nextOrdersAfter : orderMark;
    next.nextOrdersAfter = orderMark;
    next.membersSince = (old.present ? old.nextMembersSince : started.unix) - kMembershipLag;
    next.nextMembersSince = started.unix;
    next.fullAt = allFull ? started.unix : old.fullAt;

    Check(ctx);
    for (int64_t shop : dao::MallMemberGrades.Ctx(ctx).GroupBy(kGrade.ShopId).Array<int64_t>(kGrade.ShopId)) {
        std::vector<Grade> grades = GradesOf(ctx, shop);
        if (grades.empty()) continue;
        const std::string key = std::to_string(shop);
        const std::string print = Fingerprint(grades) + ForgetToken(shop);
        ShopWork work;
        auto was = old.shops.find(key);
        work.full = allFull || was == old.shops.end() || was->second != print;
        if (!work.full) {
            auto it = changed.find(shop);
            if (it == changed.end()) {
                next.shops[key] = print;
                ++counts.shops;
                continue;
            }
            work.members = std::move(it->second);
        }
        ++counts.shops;
        if (work.full) ++counts.fullShops;
        BindShop(ctx, shop, grades, work, counts);
        next.shops[key] = print;
    }
    SaveState(next);
    return counts;
}

}  // namespace

Counts Run(model::Context& ctx, int64_t shopId) {
    if (shopId <= 0) return PassAll(ctx);
    Counts counts;
    std::vector<Grade> grades = GradesOf(ctx, shopId);
    if (grades.empty()) return counts;
    counts.shops = counts.fullShops = 1;
    BindShop(ctx, shopId, grades, ShopWork{true, {}}, counts);
    return counts;
}

void ForgetShop(model::Context&, int64_t shopId) {
    try {
        redisservice::RedisService().Set(ForgetKey(shopId), redisservice::RedisService::NewLockToken(), kStateTtl);
    } catch (const std::exception& e) {
        // The binding is removed all the same; the daily whole-shop pass binds it again.
        utility::Error("grade pass: marking shop " + std::to_string(shopId) + " for a full read failed: " + e.what());
    }
}

}  // namespace logic::admin::autobind
