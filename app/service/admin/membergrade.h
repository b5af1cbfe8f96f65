// IMemberGrade: customer grades of the shops (console) and the bindings of members to them.
//
// Every operation works in the caller's shop: a grade of another shop is treated as no grade, and
// a binding is visible only while its grade is one of the shop's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/form/input/member_grade.h"
#include "app/form/input/member_tag.h"
#include "app/model/context.h"
#include "app/model/slices.h"

namespace service::admin {

class IMemberGrade {
public:
    virtual ~IMemberGrade() = default;
    // Stores the name with its blanks removed (REQUEST_PARAMETER_WRONG when nothing is left),
    // with its condition row, in one transaction.
    virtual input::MemberGradeModel CreateMemberGrade(model::Context& ctx, const input::MemberGradeInp& in) = 0;
    // Whether the shop has a grade of the name with its blanks removed.
    virtual bool CheckMemberGradeExist(model::Context& ctx, const input::MemberGradeInp& in) = 0;
    virtual bool CheckMemberGradeExistById(model::Context& ctx, int64_t gradeId) = 0;
    // The grade and its condition row; bindings stay.
    virtual input::MemberGradeIdModel DeleteMemberGrade(model::Context& ctx, int64_t gradeId) = 0;
    // LEVEL_NAME_CANNOT_BE_EMPTY for a name blank after trimming; the name is stored as sent.
    virtual input::MemberGradeUpdateModel UpdateMemberGrade(model::Context& ctx, int64_t gradeId,
                                                            const input::MemberGradeInp& in) = 0;
    virtual std::vector<input::MemberGradeListModel> GetMemberGradeList(model::Context& ctx, int64_t shopId) = 0;
    // DATA_REPEAT when the pair is bound already.
    virtual input::MemberGradeBindModel BindMemberGrade(model::Context& ctx, int64_t memberId, int64_t gradeId,
                                                        int64_t isAuto) = 0;
    virtual bool CheckBindMemberGradeExist(model::Context& ctx, int64_t memberId, int64_t gradeId) = 0;
    virtual input::MemberGradePairModel UnBindMemberGrade(model::Context& ctx, int64_t memberId,
                                                          int64_t gradeId) = 0;
    // DATA_REPEAT, changing nothing, when the new pair is bound already.
    virtual input::MemberGradeRebindModel UpdateBindMemberGrade(model::Context& ctx, int64_t memberId,
                                                                int64_t gradeId, int64_t newMemberId,
                                                                int64_t newGradeId) = 0;
    virtual std::vector<input::MemberGradeBindingModel> GetBindMemberGradeListByMember(model::Context& ctx,
                                                                                       int64_t memberId, int page,
                                                                                       int limit) = 0;
    virtual std::vector<input::MemberGradeBindingModel> GetBindMemberGradeListByGrade(model::Context& ctx,
                                                                                      int64_t gradeId, int page,
                                                                                      int limit) = 0;
    virtual std::vector<input::MemberGradeNameModel> GetMemberGradeListByShopId(model::Context& ctx,
                                                                                int64_t shopId) = 0;
    virtual input::MemberGradeExistModel CheckBindMemberGradeExistByMemberId(model::Context& ctx, int64_t memberId,
                                                                             int64_t gradeId) = 0;
    // The shop's customers bound to the grade.
    virtual model::Slices<input::MemberGradeMemberModel> GetMemberListByGradeId(model::Context& ctx,
                                                                                int64_t gradeId) = 0;
    // The shop's customers not bound to the grade.
    virtual model::Slices<input::MemberInfoModel> GetUnBindMemberListByGradeId(model::Context& ctx,
                                                                               int64_t gradeId,
                                                                               int64_t shopId) = 0;
    // Every customer of the shop, with whether it is bound to the grade.
    virtual model::Slices<input::MemberInfoBoundModel> GetMemberListByGradeIdWithBind(model::Context& ctx,
                                                                                      int64_t gradeId,
                                                                                      int64_t shopId) = 0;
    // Binds the customers of the context's shop (of every shop with grades when the context
    // carries none) to each grade whose thresholds they reach, skipping existing bindings. True
    // when the pass ran to its end; throws the first failure.
    virtual bool AutoBindMember(model::Context& ctx) = 0;
};

IMemberGrade& MemberGrade();
void RegisterMemberGrade(std::shared_ptr<IMemberGrade> impl);

}  // namespace service::admin
