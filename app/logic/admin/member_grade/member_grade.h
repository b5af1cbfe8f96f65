// sMemberGrade: customer grades over mall_member_grades with their thresholds in
// mall_grade_conditions, and the bindings of members in mall_member_grade_relations.
#pragma once

#include "app/service/admin/membergrade.h"

namespace logic::admin {

// Serves the admin side of customer grades: the grades with their thresholds, the pairs of member
// and grade, and the automatic pass over them. It has no data members, so what one call leaves for
// the next is in the database or in the pass state of autobind. Methods that take a shopId list
// that shop, while lookups and changes by grade id or pair are limited to the shop found in the
// context. Changes by hand and the automatic pass meet in one binding table.
class sMemberGrade : public service::admin::IMemberGrade {
public:
    input::MemberGradeModel CreateMemberGrade(model::Context& ctx, const input::MemberGradeInp& in) override;
    bool CheckMemberGradeExist(model::Context& ctx, const input::MemberGradeInp& in) override;
    bool CheckMemberGradeExistById(model::Context& ctx, int64_t gradeId) override;
    input::MemberGradeIdModel DeleteMemberGrade(model::Context& ctx, int64_t gradeId) override;
    // Writes the grade and its thresholds together, and adds the thresholds row if the grade has
    // none. A blank name throws.
    input::MemberGradeUpdateModel UpdateMemberGrade(model::Context& ctx, int64_t gradeId,
                                                    const input::MemberGradeInp& in) override;
    std::vector<input::MemberGradeListModel> GetMemberGradeList(model::Context& ctx, int64_t shopId) override;
    input::MemberGradeBindModel BindMemberGrade(model::Context& ctx, int64_t memberId, int64_t gradeId,
                                                int64_t isAuto) override;
    bool CheckBindMemberGradeExist(model::Context& ctx, int64_t memberId, int64_t gradeId) override;
    // Also makes the next automatic pass read the shop in full, so the pair can come back if the
    // member still qualifies.
    input::MemberGradePairModel UnBindMemberGrade(model::Context& ctx, int64_t memberId, int64_t gradeId) override;
    input::MemberGradeRebindModel UpdateBindMemberGrade(model::Context& ctx, int64_t memberId, int64_t gradeId,
                                                        int64_t newMemberId, int64_t newGradeId) override;
    std::vector<input::MemberGradeBindingModel> GetBindMemberGradeListByMember(model::Context& ctx, int64_t memberId,
                                                                               int page, int limit) override;
    std::vector<input::MemberGradeBindingModel> GetBindMemberGradeListByGrade(model::Context& ctx, int64_t gradeId,
                                                                              int page, int limit) override;
    std::vector<input::MemberGradeNameModel> GetMemberGradeListByShopId(model::Context& ctx, int64_t shopId) override;
    input::MemberGradeExistModel CheckBindMemberGradeExistByMemberId(model::Context& ctx, int64_t memberId,
                                                                     int64_t gradeId) override;
    model::Slices<input::MemberGradeMemberModel> GetMemberListByGradeId(model::Context& ctx,
                                                                        int64_t gradeId) override;
    // Yields no slices when the grade is not one of the caller's shop.
    model::Slices<input::MemberInfoModel> GetUnBindMemberListByGradeId(model::Context& ctx, int64_t gradeId,
                                                                       int64_t shopId) override;
    model::Slices<input::MemberInfoBoundModel> GetMemberListByGradeIdWithBind(model::Context& ctx,
                                                                              int64_t gradeId,
                                                                              int64_t shopId) override;
    // Passes over the shop in the context, or over every shop with grades when that is 0. Errors
    // are logged and thrown on, not turned into false.
    bool AutoBindMember(model::Context& ctx) override;
};

}  // namespace logic::admin
