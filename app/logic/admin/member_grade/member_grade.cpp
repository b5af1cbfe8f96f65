/*
 * Manages a shop's customer grades, their order thresholds and the member-to-grade pairs, and
 * starts the automatic pass that binds pairs. A grade spans two tables, so creating, changing or
 * deleting one runs in a transaction that handles the grade row before its thresholds. Pairs are
 * read, changed and removed through a subquery on the grades of the caller's shop, which
 * comContext takes from the context. Removing or re-pointing a pair also makes autobind forget the
 * shop. Customer lists come in slices from the customers helpers, fed with the same shop-bound
 * pairs.
 */
#include "app/logic/admin/member_grade/member_grade.h"

#include <algorithm>
#include <map>

#include "app/com/comcontext.h"
#include "app/dao/mall_grade_conditions.h"
#include "app/dao/mall_member_grade_relations.h"
#include "app/dao/mall_member_grades.h"
#include "app/dao/shop_customer.h"
#include "app/logic/admin/member_grade/autobind.h"
#include "app/logic/admin/member_tag/customers.h"
#include "app/model/entity/mall_grade_conditions.h"
#include "app/model/entity/mall_member_grade_relations.h"
#include "app/model/entity/mall_member_grades.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

const auto& kGrade = dao::MallMemberGradesDao::columns;
const auto& kGradeCond = dao::MallGradeConditionsDao::columns;
const auto& kGradeRel = dao::MallMemberGradeRelationsDao::columns;

db::Model GradesOf(model::Context& ctx, int64_t shopId) {
    return dao::MallMemberGrades.Ctx(ctx).Where(kGrade.ShopId, shopId);
}

// The bindings whose grade is one of the caller's shop.
db::Model Bindings(model::Context& ctx) {
    // Binding rows are written here without a shop id, so the shop is found through the grade:
    // with grades 4 and 6 in the caller's shop, a row for grade 9 does not match.
    return dao::MallMemberGradeRelations.Ctx(ctx).WhereIn(
        kGradeRel.GradeId, GradesOf(ctx, comContext::GetShopId(ctx)).Fields(kGrade.Id));
}

// Keeps the shop limit of Bindings, so the check, the unbinding and the re-pointing match nothing
// when the grade belongs to another shop.
db::Model Pair(model::Context& ctx, int64_t memberId, int64_t gradeId) {
    return Bindings(ctx).Where(kGradeRel.MemberId, memberId).Where(kGradeRel.GradeId, gradeId);
}

// Removes inner spaces as well as outer ones, but no tabs: " Gold VIP " becomes "GoldVIP".
std::string WithoutBlanks(std::string name) {
    std::erase(name, ' ');
    return name;
}

std::vector<input::MemberGradeBindingModel> BindingModels(const std::vector<entity::MallMemberGradeRelations>& rows) {
    std::vector<input::MemberGradeBindingModel> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({r.MemberId, r.GradeId, r.CreateTime});
    return out;
}

// The grade's bindings, as the customer lists read them.
customers::Bindings GradeMembers(model::Context& ctx, int64_t gradeId, std::string mark = "") {
    // mark names a binding column whose value comes back with each customer;
    // GetMemberListByGradeId passes Isauto and reads it from b.mark.
    return {Bindings(ctx).Where(kGradeRel.GradeId, gradeId), std::move(mark)};
}

}  // namespace

// The empty test follows the stripping, so a name made of spaces alone is refused before anything
// is written. The result carries the stripped name, as stored.
input::MemberGradeModel sMemberGrade::CreateMemberGrade(model::Context& ctx, const input::MemberGradeInp& in) {
    std::string name = WithoutBlanks(in.GradeName);
    if (name.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    utility::DateTime now = utility::DateTime::Now();
    int64_t id = 0;
    db::Mapped([&] {
        // Both inserts stand or fall together, as the thresholds row needs the id that the first
        // insert yields. The lambda's ctx hides the outer one, so the statements use the context
        // that the transaction passes in.
        dao::MallMemberGrades.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            id = dao::MallMemberGrades.Ctx(ctx).InsertAndGetId(db::Data{{kGrade.GradeName, name},
                                                                        {kGrade.GradeCondition, in.Condition},
                                                                        {kGrade.CreateTime, now},
                                                                        {kGrade.ShopId, in.ShopId}});
            dao::MallGradeConditions.Ctx(ctx).Insert(
                db::Data{{kGradeCond.GradeId, id}, {kGradeCond.TotalNum, in.TotOrd}, {kGradeCond.TotalAmount, in.ConsAmt}});
        });
    });
    return {id, name, in.Condition, now, in.ShopId};
}

// Strips the name as CreateMemberGrade does, so asking for "Gold VIP" finds a stored "GoldVIP".
bool sMemberGrade::CheckMemberGradeExist(model::Context& ctx, const input::MemberGradeInp& in) {
    return dao::MallMemberGrades.CheckExistByName(ctx, WithoutBlanks(in.GradeName), in.ShopId);
}

// Answers false for a grade of another shop just as for an unknown id; two of the customer lists
// below use it as their gate.
bool sMemberGrade::CheckMemberGradeExistById(model::Context& ctx, int64_t gradeId) {
    return db::Mapped(
        [&] { return GradesOf(ctx, comContext::GetShopId(ctx)).Where(kGrade.Id, gradeId).Count() > 0; });
}

input::MemberGradeIdModel sMemberGrade::DeleteMemberGrade(model::Context& ctx, int64_t gradeId) {
    db::Mapped([&] {
        dao::MallMemberGrades.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            // The conditions query filters by grade id alone, so this shop-bound delete decides:
            // if it removes no row, the lambda ends and the thresholds of a grade outside the
            // caller's shop stay untouched.
            if (GradesOf(ctx, comContext::GetShopId(ctx)).Where(kGrade.Id, gradeId).Delete() == 0) return;
            dao::MallGradeConditions.Ctx(ctx).Where(kGradeCond.GradeId, gradeId).Delete();
        });
    });
    return {gradeId};
}

input::MemberGradeUpdateModel sMemberGrade::UpdateMemberGrade(model::Context& ctx, int64_t gradeId,
                                                              const input::MemberGradeInp& in) {
    if (stringutil::TrimSpace(in.GradeName).empty()) throw xerror::LEVEL_NAME_CANNOT_BE_EMPTY;
    db::Mapped([&] {
        dao::MallMemberGrades.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            // The row lock makes two updates of one grade take turns, so they cannot both find the
            // thresholds missing and insert them twice. Without a row in the caller's shop nothing
            // is written, which matters because the conditions query below has no shop filter.
            if (!GradesOf(ctx, comContext::GetShopId(ctx)).Where(kGrade.Id, gradeId).ForUpdate().First<entity::MallMemberGrades>())
                return;
            GradesOf(ctx, comContext::GetShopId(ctx))
                .Where(kGrade.Id, gradeId)
                .Update(db::Data{{kGrade.GradeName, in.GradeName},
                                 {kGrade.GradeCondition, in.Condition},
                                 {kGrade.ShopId, in.ShopId}});
            auto cond = dao::MallGradeConditions.Ctx(ctx).Where(kGradeCond.GradeId, gradeId);
            db::Data values{{kGradeCond.TotalNum, in.TotOrd}, {kGradeCond.TotalAmount, in.ConsAmt}};
            // Zero updated rows does not prove that the row is missing, since a database may count
            // only rows whose values changed. Saving 10 and 500 over 10 and 500 can give 0, but
            // Count then gives 1 and no second row is inserted.
            if (cond.Update(values) == 0 && cond.Count() == 0) {
                values.Set(kGradeCond.GradeId, gradeId);
                dao::MallGradeConditions.Ctx(ctx).Insert(values);
            }
        });
    });
    return {gradeId, in.GradeName, in.Condition, in.ShopId};
}

// Joins grades and thresholds in memory by grade id, which takes at most two reads however many
// grades the shop has.
std::vector<input::MemberGradeListModel> sMemberGrade::GetMemberGradeList(model::Context& ctx, int64_t shopId) {
    auto grades = db::Mapped([&] { return GradesOf(ctx, shopId).All<entity::MallMemberGrades>(); });
    std::vector<int64_t> ids;
    for (const auto& g : grades) ids.push_back(g.Id);
    std::map<int64_t, entity::MallGradeConditions> conds;
    // A shop without grades skips the second read, which would otherwise filter on an empty id
    // list.
    if (!ids.empty()) {
        for (auto& c : db::Mapped([&] {
                 return dao::MallGradeConditions.Ctx(ctx).WhereIn(kGradeCond.GradeId, ids).All<entity::MallGradeConditions>();
             }))
            conds.emplace(c.GradeId, c);
    }
    std::vector<input::MemberGradeListModel> out;
    out.reserve(grades.size());
    for (auto& g : grades) {
        // A grade without a conditions row is still listed, with both thresholds as 0.
        auto c = conds.find(g.Id);
        out.push_back({g.Id, std::move(g.GradeName), std::move(g.GradeCondition), g.CreateTime, shopId,
                       c == conds.end() ? 0 : c->second.TotalAmount, c == conds.end() ? 0 : c->second.TotalNum});
    }
    return out;
}

// One timestamp serves the row and the result, so they agree. ForgetShop is not needed here,
// because a new pair leaves a pass nothing to bind again.
input::MemberGradeBindModel sMemberGrade::BindMemberGrade(model::Context& ctx, int64_t memberId, int64_t gradeId,
                                                          int64_t isAuto) {
    utility::DateTime now = utility::DateTime::Now();
    dao::SinglePair([&] {
        return dao::MallMemberGradeRelations.Ctx(ctx).Insert(db::Data{{kGradeRel.MemberId, memberId},
                                                                      {kGradeRel.GradeId, gradeId},
                                                                      {kGradeRel.CreateTime, now},
                                                                      {kGradeRel.Isauto, isAuto}});
    });
    return {memberId, gradeId, now, isAuto};
}

bool sMemberGrade::CheckBindMemberGradeExist(model::Context& ctx, int64_t memberId, int64_t gradeId) {
    return db::Mapped([&] { return Pair(ctx, memberId, gradeId).Count() > 0; });
}

input::MemberGradePairModel sMemberGrade::UnBindMemberGrade(model::Context& ctx, int64_t memberId, int64_t gradeId) {
    // The delete comes first: forgetting the shop earlier would let a pass run in between, read
    // the shop while the pair is still bound and use up the full read.
    db::Mapped([&] { Pair(ctx, memberId, gradeId).Delete(); });
    autobind::ForgetShop(ctx, comContext::GetShopId(ctx));  // a pass binds the pair again when it qualifies
    return {memberId, gradeId};
}

// Changes the row in place, so a column left out of the update, such as Isauto, keeps its value,
// while CreateTime restarts. The old pair goes into the filter and the new one into the data.
input::MemberGradeRebindModel sMemberGrade::UpdateBindMemberGrade(model::Context& ctx, int64_t memberId,
                                                                  int64_t gradeId, int64_t newMemberId,
                                                                  int64_t newGradeId) {
    utility::DateTime now = utility::DateTime::Now();
    dao::SinglePair([&] {
        return Pair(ctx, memberId, gradeId)
            .Update(db::Data{{kGradeRel.MemberId, newMemberId}, {kGradeRel.GradeId, newGradeId}, {kGradeRel.CreateTime, now}});
    });
    autobind::ForgetShop(ctx, comContext::GetShopId(ctx));  // the old pair is free again

    return {memberId, gradeId, newMemberId, newGradeId, now};
}

std::vector<input::MemberGradeBindingModel> sMemberGrade::GetBindMemberGradeListByMember(model::Context& ctx,
                                                                                         int64_t memberId, int page,
                                                                                         int limit) {
    return BindingModels(db::Mapped([&] {
        return Bindings(ctx).Where(kGradeRel.MemberId, memberId).Page(page, limit).All<entity::MallMemberGradeRelations>();
    }));
}

// A grade of another shop gives an empty list, not an error, because Bindings filters it out.
std::vector<input::MemberGradeBindingModel> sMemberGrade::GetBindMemberGradeListByGrade(model::Context& ctx,
                                                                                        int64_t gradeId, int page,
                                                                                        int limit) {
    return BindingModels(db::Mapped([&] {
        return Bindings(ctx).Where(kGradeRel.GradeId, gradeId).Page(page, limit).All<entity::MallMemberGradeRelations>();
    }));
}

std::vector<input::MemberGradeNameModel> sMemberGrade::GetMemberGradeListByShopId(model::Context& ctx,
                                                                                  int64_t shopId) {
    auto rows = db::Mapped([&] { return GradesOf(ctx, shopId).All<entity::MallMemberGrades>(); });
    std::vector<input::MemberGradeNameModel> out;
    out.reserve(rows.size());
    for (auto& g : rows) out.push_back({g.Id, std::move(g.GradeName)});
    return out;
}

input::MemberGradeExistModel sMemberGrade::CheckBindMemberGradeExistByMemberId(model::Context& ctx,
                                                                               int64_t memberId, int64_t gradeId) {
    return {CheckBindMemberGradeExist(ctx, memberId, gradeId)};
}

model::Slices<input::MemberGradeMemberModel> sMemberGrade::GetMemberListByGradeId(model::Context& ctx,
                                                                                  int64_t gradeId) {
    auto next = customers::BoundCustomers(ctx, comContext::GetShopId(ctx),
                                          GradeMembers(ctx, gradeId, std::string(kGradeRel.Isauto)));
    // Each call pulls one slice from the source and reshapes it, so the whole grade is not
    // converted up front. The source is moved into the closure because it must outlive this
    // method.
    return [next = std::move(next)]() {
        std::vector<input::MemberGradeMemberModel> out;
        for (auto& b : next())
            out.push_back({static_cast<int64_t>(b.member.MemberId), std::move(b.member.Nick),
                           std::move(b.member.Email), b.mark});
        return out;
    };
}

model::Slices<input::MemberInfoModel> sMemberGrade::GetUnBindMemberListByGradeId(model::Context& ctx,
                                                                                 int64_t gradeId,
                                                                                 int64_t shopId) {
    // The grade is looked up in the caller's shop, while the customers are taken from shopId. A
    // grade that fails the test would leave GradeMembers with no pairs.
    if (!CheckMemberGradeExistById(ctx, gradeId))
        return model::NoSlices<input::MemberInfoModel>();  // no grade: no list, not every customer
    return customers::Except(ctx, shopId, GradeMembers(ctx, gradeId));
}

model::Slices<input::MemberInfoBoundModel> sMemberGrade::GetMemberListByGradeIdWithBind(model::Context& ctx,
                                                                                        int64_t gradeId,
                                                                                        int64_t shopId) {
    // The same gate as for the unbound list, so customers are not marked against a grade the
    // caller's shop does not have.
    if (!CheckMemberGradeExistById(ctx, gradeId)) return model::NoSlices<input::MemberInfoBoundModel>();
    return customers::Marked(ctx, shopId, GradeMembers(ctx, gradeId));
}

// Returns true or throws; it has no false result.
bool sMemberGrade::AutoBindMember(model::Context& ctx) {
    try {
        // Without a shop (the scheduled job) every shop that has grades takes its pass.
        auto counts = db::Mapped([&] { return autobind::Run(ctx, comContext::GetShopId(ctx)); });
        // A pass that read no customers is not logged. With 3 shops, 1 in full, 120 customers and
        // 5 new pairs the line reads "grade pass: 3 shops (1 in full), 120 customers read, 5
        // bindings made".
        if (counts.members > 0)
            utility::Info("grade pass: " + std::to_string(counts.shops) + " shops (" + std::to_string(counts.fullShops) +
                          " in full), " + std::to_string(counts.members) + " customers read, " +
                          std::to_string(counts.inserted) + " bindings made");
        return true;
    } catch (const std::exception& e) {
        // The bare throw passes the same exception on after logging, so the caller can still tell
        // errors apart by type.
        utility::Error(std::string("error message: ") + e.what());
        throw;
    }
}

}  // namespace logic::admin
