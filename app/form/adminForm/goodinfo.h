// Requests and replies of the standard categories and their parameters, and of a goods'
// parameter values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/entity/mall_good_infos.h"
#include "app/model/entity/mall_scats.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the calls that list the standard categories, add, edit, list and delete their
// parameters, and remove one good's value for a parameter. A request pairs a route with the
// members to be filled, and its fields table ties a key, a member pointer, a validation rule and a
// label together. The two list replies carry entity rows directly, so a change to MallScats or
// MallGoodInfos also changes what clients receive.
struct StandardCatReq {
    static constexpr rec::Route route{"/standard/cat", "POST", "standard_cat", "标准类目列表"};
    static constexpr auto fields = std::tuple{};
};

struct StandardCatRes {
    std::vector<entity::MallScats> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &StandardCatRes::list, "", "标准类目"}};
};

struct GoodInfoAddReq {
    static constexpr rec::Route route{"/good/info/add", "POST", "standard_cat", "标准类目参数新增/编辑"};
    // One call serves both adding and editing, so the id has no rule; a body without it leaves 0
    // here.
    int64_t info_id = 0;
    int64_t cid = 0;
    std::string name;
    static constexpr auto fields = std::tuple{
        rec::Field{"info_id", &GoodInfoAddReq::info_id, "", "参数ID"},
        rec::Field{"cid", &GoodInfoAddReq::cid, "required", "标准类目ID"},
        rec::Field{"name", &GoodInfoAddReq::name, "required", "参数名称"},
    };
};

struct GoodInfoIdRes {
    int64_t info_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"info_id", &GoodInfoIdRes::info_id, "", "参数ID"}};
};

struct GoodInfoListReq {
    static constexpr rec::Route route{"/good/info/list", "POST", "good_view", "标准类目列表"};
    int64_t cid = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"cid", &GoodInfoListReq::cid, "required", "标准类目ID"}};
};

struct GoodInfoListRes {
    std::vector<entity::MallGoodInfos> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &GoodInfoListRes::list, "", "参数列表"}};
};

struct GoodInfoDeleteReq {
    static constexpr rec::Route route{"/good/info/delete/one", "POST", "standard_cat", "标准类目参数删除"};
    int64_t info_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"info_id", &GoodInfoDeleteReq::info_id, "required", "参数ID"}};
};

// Takes the pair because the value belongs to one good, while GoodInfoDeleteReq names the
// parameter itself by its id alone.
struct GoodInfoValueDeleteReq {
    static constexpr rec::Route route{"/good/info/value/delete/one", "POST", "good_delete", "删除商品参数值"};
    int64_t good_id = 0;
    int64_t info_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &GoodInfoValueDeleteReq::good_id, "required", "商品ID"},
        rec::Field{"info_id", &GoodInfoValueDeleteReq::info_id, "required", "参数ID"},
    };
};

}  // namespace adminForm
