// Requests and replies of the console's shop domains. Every call works in the caller's shop;
// a "shop_id" sent is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/model/entity/mall_shop_domain.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the calls that add, change, list, fetch and delete a shop's domains. One request both
// adds and changes: domain_id 0 creates a row, another value names the row to change. The list
// wraps each row to add a computed flag, while both fetching calls answer with the plain row. No
// field here carries a rule, so an absent number arrives as 0 and an absent text as empty, and
// checks on them belong to the code that handles the request.
struct DomainAddReq {
    static constexpr rec::Route route{"/domain/add", "POST", "domain", "添加或修改域名"};
    int64_t domain_id = 0;
    int64_t shop_id = 0;
    std::string domain;
    std::string type;
    int is_main = 0;
    std::string google_verify_id;
    std::string bing_verify_id;
    std::string baidu_verify_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"domain_id", &DomainAddReq::domain_id, "", "域名ID，0为新增"},
        rec::Field{"shop_id", &DomainAddReq::shop_id, "", "店铺ID（不使用）"},
        rec::Field{"domain", &DomainAddReq::domain, "", "域名"},
        rec::Field{"type", &DomainAddReq::type, "", "域名类型"},
        rec::Field{"is_main", &DomainAddReq::is_main, "", "是否为主域名 0=否 1=是"},
        rec::Field{"google_verify_id", &DomainAddReq::google_verify_id, "", "Google验证ID"},
        rec::Field{"bing_verify_id", &DomainAddReq::bing_verify_id, "", "Bing验证ID"},
        rec::Field{"baidu_verify_id", &DomainAddReq::baidu_verify_id, "", "百度验证ID"},
    };
};

struct DomainAddRes {
    int64_t domain_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"domain_id", &DomainAddRes::domain_id, "", "域名ID"}};
};

struct DomainListReq {
    static constexpr rec::Route route{"/domain/list", "POST", "domain", "域名列表"};
    form::PageReq Page;
    int64_t shop_id = 0;
    // Matches as a part of the name: "shop" finds a domain that contains "shop" anywhere.
    std::string domain;
    static constexpr auto fields = std::tuple{
        rec::Embed{&DomainListReq::Page},
        rec::Field{"shop_id", &DomainListReq::shop_id, "", "店铺ID（不使用）"},
        rec::Field{"domain", &DomainListReq::domain, "", "域名（包含）"},
    };
};

// A listed domain: the row and whether it serves as a storefront host.
struct DomainListItem {
    // The row is embedded, so its columns and is_valid sit side by side in one object. The flag
    // stays out of the entity because it is not part of the stored row, and no column may use the
    // same key.
    entity::MallShopDomain Row;
    bool is_valid = false;
    static constexpr auto fields = std::tuple{
        rec::Embed{&DomainListItem::Row},
        rec::Field{"is_valid", &DomainListItem::is_valid, "", "域名是否有效"},
    };
};

struct DomainListRes {
    std::vector<DomainListItem> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &DomainListRes::list, "", "域名列表"},
        rec::Embed{&DomainListRes::Page},
    };
};

struct DomainGetReq {
    static constexpr rec::Route route{"/domain/get", "POST", "domain", "域名详情"};
    int64_t domain_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"domain_id", &DomainGetReq::domain_id, "", "域名ID"}};
};

struct DomainGetMainReq {
    static constexpr rec::Route route{"/domain/get_main", "POST", "domain", "获取主域名"};
    int64_t shop_id = 0;
    // Chooses between two lookups and is not a plain yes/no filter. For shop 12, the value 1 asks
    // for the host that starts with "store12." and ends in the configured main domain; 0, also the
    // value when absent, asks for one domain that is not the main one.
    int is_main = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &DomainGetMainReq::shop_id, "", "店铺ID（不使用）"},
        rec::Field{"is_main", &DomainGetMainReq::is_main, "", "1: 店铺的主域名 (store<shop_id>.<server.mainDomain>)；0 或缺省: 一个非主域名"},
    };
};

// The reply of get and get_main: the row's members.
struct DomainRes {
    // Embedded, so the client reads the columns directly, without a "Row" key. List items have the
    // same shape plus is_valid.
    entity::MallShopDomain Row;
    static constexpr auto fields = std::tuple{rec::Embed{&DomainRes::Row}};
};

struct DomainDeleteReq {
    static constexpr rec::Route route{"/domain/delete", "POST", "domain", "删除域名"};
    // The only parameter; the shop is not sent, since it comes from the caller.
    int64_t domain_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"domain_id", &DomainDeleteReq::domain_id, "", "域名ID"}};
};

}  // namespace adminForm
