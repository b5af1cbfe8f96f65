// Requests and replies of the console's dictionaries: types (sys_dict_type) and their entries
// (sys_dict_data).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/model/entity/sys_dict_data.h"
#include "app/model/entity/sys_dict_type.h"
#include "utility/record/record.h"

namespace adminForm {

// Carries the calls on dictionary types and on the entries under them. An entry belongs to a type
// through the type's text, not its numeric id, so the entry list, the highest sort value and the
// attribute call all require "type". The type list and its export share one filter struct.
// Starting as false, IsUnique reports a value as taken unless the reply is filled in.
struct DictUniqueRes {
    bool IsUnique = false;
    static constexpr auto fields =
        std::tuple{rec::Field{"is_unique", &DictUniqueRes::IsUnique, "", "是否唯一"}};
};

struct DictMaxSortRes {
    int Sort = 0;
    static constexpr auto fields = std::tuple{rec::Field{"sort", &DictMaxSortRes::Sort, "", "排序"}};
};

// ---- entries ---------------------------------------------------------------------------------

struct DictDataUniqueReq {
    static constexpr rec::Route route{"/dict_data/unique", "GET", "dict", "数据键值是否唯一"};
    // Value and Type are both required because an entry's value is checked together with its type:
    // the value "1" can be asked about in one type and again in another.
    std::string Value;
    std::string Type;
    // Has no rule, so the check can be made for an entry that is not saved yet; Id then stays 0.
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"value", &DictDataUniqueReq::Value, "required#数据键值不能为空", "数据键值"},
        rec::Field{"type", &DictDataUniqueReq::Type, "required#字典类型不能为空", "字典类型"},
        rec::Field{"id", &DictDataUniqueReq::Id, "", "字典数据ID"},
    };
};

struct DictDataMaxSortReq {
    static constexpr rec::Route route{"/dict_data/max_sort", "GET", "dict", "查询字典数据最大排序"};
    std::string Type;
    static constexpr auto fields = std::tuple{
        rec::Field{"type", &DictDataMaxSortReq::Type, "required#字典类型不能为空", "字典类型"},
    };
};

// "id": one id or a list of ids.
struct DictDataDeleteReq {
    static constexpr rec::Route route{"/dict_data/delete", "POST", "dict", "删除字典数据"};
    std::vector<int64_t> Id;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &DictDataDeleteReq::Id, "required#字典数据ID不能为空", "字典数据ID"},
    };
};

struct DictDataEditReq {
    static constexpr rec::Route route{"/dict_data/edit", "POST", "dict", "修改/新增字典数据"};
    // The body is the entry itself, without a "Data" key; fields of entity::SysDictData are the
    // parameters.
    entity::SysDictData Data;
    static constexpr auto fields = std::tuple{rec::Embed{&DictDataEditReq::Data}};
};

struct DictDataViewReq {
    static constexpr rec::Route route{"/dict_data/view", "GET", "dict", "获取指定字典数据信息"};
    // Text, although the delete call takes numbers. The rule only asks for a value, so "abc"
    // passes it, and code that needs a number has to convert Id first.
    std::string Id;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &DictDataViewReq::Id, "required#字典数据ID不能为空", "字典数据ID"},
    };
};

struct DictDataListReq {
    static constexpr rec::Route route{"/dict_data/list", "GET", "dict", "获取字典数据列表"};
    form::PageReq Page;
    // Required, so one call lists the entries of a single type; there is no way to page through
    // all types together.
    std::string Type;
    static constexpr auto fields = std::tuple{
        rec::Embed{&DictDataListReq::Page},
        rec::Field{"type", &DictDataListReq::Type, "required#字典类型不能为空", "字典类型"},
    };
};

struct DictDataListRes {
    // nullopt and an empty vector are different values here, so test List before using its rows.
    std::optional<std::vector<entity::SysDictData>> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &DictDataListRes::List, "", "字典数据列表"},
        rec::Embed{&DictDataListRes::Page},
    };
};

// Takes no page part, unlike DictDataListReq. Its reply is an alias for the bare list, so the
// client gets the array itself and not an object with "list" and page keys.
struct DictAttributeReq {
    static constexpr rec::Route route{"/dict/attribute", "GET", "dict", "获取指定字典类型的属性数据"};
    std::string Type;
    static constexpr auto fields = std::tuple{
        rec::Field{"type", &DictAttributeReq::Type, "required#字典类型不能为空", "字典类型"},
    };
};

// Every entry of the type; null when it has none.
using DictAttributeRes = std::optional<std::vector<entity::SysDictData>>;

// ---- types -----------------------------------------------------------------------------------

// The conditions of the type list and of its export.
struct DictTypeFilter {
    // The embeds nest: a list request embeds the filter, which embeds the page, date and status
    // parts, yet all keys end up on one level beside name and type. A key added to any part must
    // not repeat one of the others.
    form::PageReq Page;
    form::RangeDateReq Range;
    form::StatusReq Status;
    std::string Name;
    std::string Type;
    static constexpr auto fields = std::tuple{
        rec::Embed{&DictTypeFilter::Page},
        rec::Embed{&DictTypeFilter::Range},
        rec::Embed{&DictTypeFilter::Status},
        rec::Field{"name", &DictTypeFilter::Name, "", "字典名称"},
        rec::Field{"type", &DictTypeFilter::Type, "", "字典类型"},
    };
};

struct DictTypeExportReq {
    static constexpr rec::Route route{"/dict_type/export", "GET", "dict", "导出字典类型"};
    // Shares the filter with DictTypeListReq, so a condition added there is accepted by the export
    // as well, and the two cannot drift apart in what they take.
    DictTypeFilter Filter;
    static constexpr auto fields = std::tuple{rec::Embed{&DictTypeExportReq::Filter}};
};

struct DictTypeRefreshCacheReq {
    static constexpr rec::Route route{"/dict_type/refresh_cache", "GET", "dict", "刷新字典缓存"};
    static constexpr auto fields = std::tuple{};
};

struct DictTypeDeleteReq {
    static constexpr rec::Route route{"/dict_type/delete", "POST", "dict", "删除字典类型"};
    // A vector, so one call can delete several types.
    std::vector<int64_t> Id;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &DictTypeDeleteReq::Id, "required#字典类型ID不能为空", "字典类型ID"},
    };
};

struct DictTypeEditReq {
    static constexpr rec::Route route{"/dict_type/edit", "POST", "dict", "修改/新增字典类型"};
    // Here Type is the whole entity, not the type's text as in the other requests; its fields are
    // lifted to the top level.
    entity::SysDictType Type;
    static constexpr auto fields = std::tuple{rec::Embed{&DictTypeEditReq::Type}};
};

struct DictTypeUniqueReq {
    static constexpr rec::Route route{"/dict_type/unique", "GET", "dict", "类型是否唯一"};
    std::string Type;
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"type", &DictTypeUniqueReq::Type, "required#字典类型不能为空", "字典类型"},
        rec::Field{"id", &DictTypeUniqueReq::Id, "", "字典类型ID"},
    };
};

struct DictTypeViewReq {
    static constexpr rec::Route route{"/dict_type/view", "GET", "dict", "获取指定字典类型信息"};
    // Text, as in DictDataViewReq, and needs the same conversion before use as a number.
    std::string Id;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &DictTypeViewReq::Id, "required#字典类型ID不能为空", "字典类型ID"},
    };
};

struct DictTypeListReq {
    static constexpr rec::Route route{"/dict_type/list", "GET", "dict", "获取字典类型列表"};
    DictTypeFilter Filter;
    static constexpr auto fields = std::tuple{rec::Embed{&DictTypeListReq::Filter}};
};

struct DictTypeListRes {
    std::optional<std::vector<entity::SysDictType>> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &DictTypeListRes::List, "", "字典类型列表"},
        rec::Embed{&DictTypeListRes::Page},
    };
};

}  // namespace adminForm
