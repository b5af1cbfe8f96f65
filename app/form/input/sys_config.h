// Inputs and read models of the system configuration records (sys_config).
#pragma once

#include <cstdint>
#include <string>

#include "app/model/entity/sys_config.h"
#include "utility/record/record.h"

namespace input {

// A whole record: id 0 or less creates one, otherwise the row with that id is rewritten.
struct SysConfigEditInp {
    // The entity is embedded without a key of its own, so the columns accepted here are those the
    // entity declares, and a change to the entity changes this input too.
    entity::SysConfig Config;
    static constexpr auto fields = std::tuple{rec::Embed{&SysConfigEditInp::Config}};
};

// Takes one id. It starts at 0 and has no rule in the table, so 0 is what a handler sees when
// nothing was filled in.
struct SysConfigDeleteInp {
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &SysConfigDeleteInp::Id}};
};

// Carries the value alone, as text; turning it into a number or a list is left to the reader.
struct SysConfigGetValueModel {
    std::string Value;
    static constexpr auto fields =
        std::tuple{rec::Field{"value", &SysConfigGetValueModel::Value, "", "配置值"}};
};

// Starts as false, so a name counts as taken until a check has set it.
struct SysConfigNameUniqueModel {
    bool IsUnique = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"is_unique", &SysConfigNameUniqueModel::IsUnique, "", "是否唯一"},
    };
};

// An integer that starts at 0, which is also what a reader gets when no sort value was set.
struct SysConfigMaxSortModel {
    int Sort = 0;
    static constexpr auto fields = std::tuple{rec::Field{"sort", &SysConfigMaxSortModel::Sort, "", "排序"}};
};

struct SysConfigListInp {
    // With no paging given, the input stands for the first page of ten records.
    int Page = 1;
    int Limit = 10;
    std::string Name;
    std::string Code;
    int64_t DeptId = 0;
    int64_t Mobile = 0;
    std::string Username;
    std::string Realname;
    std::string StartTime;
    std::string EndTime;
    // A plain integer, like DeptId and Mobile, so a 0 that was sent and a filter that was left out
    // look the same in this struct.
    int Status = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"page", &SysConfigListInp::Page},
        rec::Field{"limit", &SysConfigListInp::Limit},
        rec::Field{"name", &SysConfigListInp::Name},
        rec::Field{"code", &SysConfigListInp::Code},
        rec::Field{"dept_id", &SysConfigListInp::DeptId},
        rec::Field{"mobile", &SysConfigListInp::Mobile},
        rec::Field{"username", &SysConfigListInp::Username},
        rec::Field{"realname", &SysConfigListInp::Realname},
        rec::Field{"start_time", &SysConfigListInp::StartTime},
        rec::Field{"end_time", &SysConfigListInp::EndTime},
        rec::Field{"status", &SysConfigListInp::Status},
    };
};

// A listed record; the department and role names stay empty.
struct SysConfigListModel {
    entity::SysConfig Config;
    std::string DeptName;
    std::string RoleName;
    static constexpr auto fields = std::tuple{
        rec::Embed{&SysConfigListModel::Config},
        rec::Field{"dept_name", &SysConfigListModel::DeptName, "", "部门名称"},
        rec::Field{"role_name", &SysConfigListModel::RoleName, "", "角色名称"},
    };
};

}  // namespace input
