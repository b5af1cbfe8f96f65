// Inputs and read models of the customer grades and their bindings. Keys written in capitals
// ("ShopId", "ConsAmt", "TotOrd", "IsAuto") are the console's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// The values of a grade as the console writes them: the grade and its thresholds.
struct MemberGradeInp {
    // This struct has no `fields` table, unlike the other records here, so the code that receives
    // the request has to copy the values in one by one.
    std::string GradeName;
    std::string Condition;
    int64_t ShopId = 0;
    // The two thresholds belong to the grade's condition row, while the members above describe the
    // grade itself. Both are whole numbers, so a fraction of an amount cannot be expressed.
    int64_t ConsAmt = 0;
    int64_t TotOrd = 0;
};

// The grade without its thresholds; `MemberGradeListModel` is the variant that adds them. The
// shop's key is "shop_id" here but "ShopId" in the update and list models, so a client has to read
// the key that fits the reply.
struct MemberGradeModel {
    int64_t Id = 0;
    std::string GradeName;
    std::string Condition;
    // Absent when there is no time to show, so check it before use.
    std::optional<utility::DateTime> CreateTime;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGradeModel::Id, "", "等级ID"},
        rec::Field{"grade_name", &MemberGradeModel::GradeName, "", "等级名称"},
        rec::Field{"condition", &MemberGradeModel::Condition, "", "等级条件"},
        rec::Field{"create_time", &MemberGradeModel::CreateTime, "", "创建时间"},
        rec::Field{"shop_id", &MemberGradeModel::ShopId, "", "店铺ID"},
    };
};

// Leaves out the creation time, which `MemberGradeModel` has, and also the thresholds, although
// `MemberGradeInp` carries them.
struct MemberGradeUpdateModel {
    int64_t Id = 0;
    std::string GradeName;
    std::string Condition;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGradeUpdateModel::Id, "", "等级ID"},
        rec::Field{"grade_name", &MemberGradeUpdateModel::GradeName, "", "等级名称"},
        rec::Field{"condition", &MemberGradeUpdateModel::Condition, "", "等级条件"},
        rec::Field{"ShopId", &MemberGradeUpdateModel::ShopId, "", "店铺ID"},
    };
};

// A grade of the list, with its thresholds (0 and 0 without a condition row).
struct MemberGradeListModel {
    int64_t Id = 0;
    std::string GradeName;
    std::string Condition;
    std::optional<utility::DateTime> CreateTime;
    int64_t ShopId = 0;
    // A 0 can mean a stored threshold of 0 or a missing condition row; the reply does not tell the
    // two apart.
    int64_t ConsAmt = 0;
    int64_t TotOrd = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGradeListModel::Id, "", "等级ID"},
        rec::Field{"grade_name", &MemberGradeListModel::GradeName, "", "等级名称"},
        rec::Field{"condition", &MemberGradeListModel::Condition, "", "等级条件"},
        rec::Field{"create_time", &MemberGradeListModel::CreateTime, "", "创建时间"},
        rec::Field{"ShopId", &MemberGradeListModel::ShopId, "", "店铺ID"},
        rec::Field{"ConsAmt", &MemberGradeListModel::ConsAmt, "", "消费金额"},
        rec::Field{"TotOrd", &MemberGradeListModel::TotOrd, "", "订单总数"},
    };
};

// Wraps the id in an object, so a reply has the form {"id": 5} instead of a bare number, and more
// keys can be added later without changing its shape.
struct MemberGradeIdModel {
    int64_t Id = 0;
    // Braces around a single Field still make a tuple of one entry, so this table can be walked
    // like the longer ones.
    static constexpr auto fields = std::tuple{rec::Field{"id", &MemberGradeIdModel::Id, "", "等级ID"}};
};

// The short form of a grade, enough to show a name and refer back to it by id.
struct MemberGradeNameModel {
    int64_t Id = 0;
    std::string GradeName;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGradeNameModel::Id, "", "等级ID"},
        rec::Field{"grade_name", &MemberGradeNameModel::GradeName, "", "等级名称"},
    };
};

// A binding has no id of its own: member and grade together name it, as in the other binding
// records below.
struct MemberGradeBindModel {
    int64_t MemberId = 0;
    int64_t GradeId = 0;
    std::optional<utility::DateTime> CreateTime;
    // A number, not a bool, so it is written as a number in replies. The key is "is_auto" here and
    // "IsAuto" in `MemberGradeMemberModel`.
    int64_t IsAuto = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberGradeBindModel::MemberId, "", "会员ID"},
        rec::Field{"grade_id", &MemberGradeBindModel::GradeId, "", "等级ID"},
        rec::Field{"create_time", &MemberGradeBindModel::CreateTime, "", "创建时间"},
        rec::Field{"is_auto", &MemberGradeBindModel::IsAuto, "", "是否自动绑定"},
    };
};

// Just the two ids that name a binding, without its time or how it was made.
struct MemberGradePairModel {
    int64_t MemberId = 0;
    int64_t GradeId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberGradePairModel::MemberId, "", "会员ID"},
        rec::Field{"grade_id", &MemberGradePairModel::GradeId, "", "等级ID"},
    };
};

// Names a binding twice, before and after a change. Member 7 going from grade 2 to grade 3 reads
// as member_id 7, grade_id 2, new_member_id 7, new_grade_id 3; the half that does not change is
// repeated.
struct MemberGradeRebindModel {
    int64_t MemberId = 0;
    int64_t GradeId = 0;
    int64_t NewMemberId = 0;
    int64_t NewGradeId = 0;
    std::optional<utility::DateTime> CreateTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberGradeRebindModel::MemberId, "", "会员ID"},
        rec::Field{"grade_id", &MemberGradeRebindModel::GradeId, "", "等级ID"},
        rec::Field{"new_member_id", &MemberGradeRebindModel::NewMemberId, "", "新会员ID"},
        rec::Field{"new_grade_id", &MemberGradeRebindModel::NewGradeId, "", "新等级ID"},
        rec::Field{"create_time", &MemberGradeRebindModel::CreateTime, "", "创建时间"},
    };
};

// A binding as the binding lists show it.
struct MemberGradeBindingModel {
    // Unlike `MemberGradeBindModel`, this row does not say whether the binding was automatic.
    int64_t MemberId = 0;
    int64_t GradeId = 0;
    std::optional<utility::DateTime> CreateTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberGradeBindingModel::MemberId, "", "会员ID"},
        rec::Field{"grade_id", &MemberGradeBindingModel::GradeId, "", "等级ID"},
        rec::Field{"create_time", &MemberGradeBindingModel::CreateTime, "", "创建时间"},
    };
};

// Answers a yes or no question as an object. The default is false, so code that finds a match has
// to set it.
struct MemberGradeExistModel {
    bool Exist = false;
    static constexpr auto fields = std::tuple{rec::Field{"exist", &MemberGradeExistModel::Exist, "", "是否存在"}};
};

// A customer bound to the grade and how the binding was made.
struct MemberGradeMemberModel {
    int64_t MemberId = 0;
    std::string Nick;
    std::string Email;
    // Comes from the binding, not from the customer: the same customer can have another value
    // under another grade.
    int64_t IsAuto = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberGradeMemberModel::MemberId, "", "会员ID"},
        rec::Field{"nick", &MemberGradeMemberModel::Nick, "", "昵称"},
        rec::Field{"email", &MemberGradeMemberModel::Email, "", "邮箱"},
        rec::Field{"IsAuto", &MemberGradeMemberModel::IsAuto, "", "是否自动绑定"},
    };
};

}  // namespace input
