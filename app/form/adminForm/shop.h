// Requests and replies of the console's shops. Every call works for the caller's account and
// shop, taken from its token; shop rows in replies carry no store-service secret and show a
// stored mail password as "******".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/mall_shops.h"
#include "app/form/common.h"
#include "app/model/entity/admin_submember_shop.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace adminForm {

// A shop row as the console shows it: `auth_secret` left out, the mail password masked.
struct ShopRow {
    // The row is a struct of its own instead of the table entity, so a column reaches the console
    // once it is given a member and a Field here. That is how `auth_secret` stays out, and a new
    // sensitive column stays out the same way.
    int64_t shop_id = 0;
    int64_t user_id = 0;
    // The three setters are settings kept as text in this row; ShopInfoRes has them as objects. A
    // client showing both has to parse these and not those. The mail password inside
    // `email_setter` is already masked.
    std::string title, logo, address, shipping_policy, currency_setter, payment_setter, email_setter,
        admin_emails;
    uint64_t auth_serial_no = 0;
    // Counted in cents although the type is double: 1250 means 12.50. Divide by 100 for display,
    // and do not add it to amounts held in whole units.
    double money = 0;
    // Optional, so a row without a time is told apart from one with a default date.
    std::optional<utility::DateTime> create_time, update_time;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopRow::shop_id, "", "店铺ID"},
        rec::Field{"user_id", &ShopRow::user_id, "", "商户ID"},
        rec::Field{"title", &ShopRow::title, "", "店铺名称"},
        rec::Field{"logo", &ShopRow::logo, "", "店铺图标"},
        rec::Field{"address", &ShopRow::address, "", "地址"},
        rec::Field{"shipping_policy", &ShopRow::shipping_policy, "", "发货策略"},
        rec::Field{"currency_setter", &ShopRow::currency_setter, "", "币种设置"},
        rec::Field{"payment_setter", &ShopRow::payment_setter, "", "支付设置"},
        rec::Field{"email_setter", &ShopRow::email_setter, "", "邮件设置"},
        rec::Field{"admin_emails", &ShopRow::admin_emails, "", "管理员邮箱"},
        rec::Field{"auth_serial_no", &ShopRow::auth_serial_no, "", "店铺服务序列号"},
        rec::Field{"money", &ShopRow::money, "", "店铺资金，单位分"},
        rec::Field{"create_time", &ShopRow::create_time, "", "创建时间"},
        rec::Field{"update_time", &ShopRow::update_time, "", "更新时间"},
    };
};

// The shop with its decoded settings (`auth_secret` left out, the mail password masked).
struct ShopInfoRes {
    // Follows ShopRow member by member, apart from the types of the three setters. A column added
    // to one struct does not appear in the other, so both need the change.
    int64_t shop_id = 0;
    int64_t user_id = 0;
    std::string title, logo, address, shipping_policy;
    // A decoded object held by value, like `payment_setter`, so the reply has the key even when
    // nothing has been set and the members then have their initial values.
    dao::CurrencySetter currency_setter;
    dao::PaymentSetter payment_setter;
    // Optional, unlike the two setters above, so a shop without mail settings can be told from one
    // whose settings are blank. The "******" shown for a password is a display value; sending it
    // back as a new password would lose the real one.
    std::optional<mailservice::EmailSetter> email_setter;
    // Stays plain text here as in ShopRow; decoding covers the three setters.
    std::string admin_emails;
    uint64_t auth_serial_no = 0;
    double money = 0;
    std::optional<utility::DateTime> create_time, update_time;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopInfoRes::shop_id, "", "店铺ID"},
        rec::Field{"user_id", &ShopInfoRes::user_id, "", "商户ID"},
        rec::Field{"title", &ShopInfoRes::title, "", "店铺名称"},
        rec::Field{"logo", &ShopInfoRes::logo, "", "店铺图标"},
        rec::Field{"address", &ShopInfoRes::address, "", "地址"},
        rec::Field{"shipping_policy", &ShopInfoRes::shipping_policy, "", "发货策略"},
        rec::Field{"currency_setter", &ShopInfoRes::currency_setter, "", "币种设置"},
        rec::Field{"payment_setter", &ShopInfoRes::payment_setter, "", "支付设置"},
        rec::Field{"email_setter", &ShopInfoRes::email_setter, "", "邮件设置"},
        rec::Field{"admin_emails", &ShopInfoRes::admin_emails, "", "管理员邮箱"},
        rec::Field{"auth_serial_no", &ShopInfoRes::auth_serial_no, "", "店铺服务序列号"},
        rec::Field{"money", &ShopInfoRes::money, "", "店铺资金，单位分"},
        rec::Field{"create_time", &ShopInfoRes::create_time, "", "创建时间"},
        rec::Field{"update_time", &ShopInfoRes::update_time, "", "更新时间"},
    };
};

// Takes page values and nothing else. No account or shop can be chosen, as these come from the
// token.
struct ShopListReq {
    static constexpr rec::Route route{"/shop/list", "POST", "shop", "店铺列表"};
    form::PageReq Page;
    static constexpr auto fields = std::tuple{rec::Embed{&ShopListReq::Page}};
};

// Lists ShopRow values, so the settings arrive as text; a client that needs them decoded asks for
// a single shop.
struct ShopListRes {
    std::vector<ShopRow> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &ShopListRes::list, "", "店铺列表"},
        rec::Embed{&ShopListRes::Page},
    };
};

// Binds shops to a sub-account, and ShopGetBindReq reads the bindings back by the same member_id.
// The shops are sent as one list of ids, while the read returns whole link entities.
struct ShopUpdateBindReq {
    static constexpr rec::Route route{"/shop/update_bind", "POST", "shop", "绑定子账号店铺"};
    int64_t member_id = 0;
    std::vector<int64_t> shop_ids;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &ShopUpdateBindReq::member_id, "", "子账号ID"},
        rec::Field{"shop_ids", &ShopUpdateBindReq::shop_ids, "", "店铺ID列表"},
    };
};

struct ShopGetBindReq {
    static constexpr rec::Route route{"/shop/get_bind_shop", "POST", "shop", "子账号绑定的店铺"};
    int64_t member_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"member_id", &ShopGetBindReq::member_id, "", "子账号ID"}};
};

// Without page figures, as the bindings of one sub-account come together.
struct ShopGetBindRes {
    std::vector<entity::AdminSubmemberShop> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &ShopGetBindRes::list, "", "绑定列表"}};
};

struct ShopGetInfoReq {
    static constexpr rec::Route route{"/shop/getinfo", "POST", "shop", "店铺详情"};
    // Accepted for clients that send it but not used: the shop is the one in the caller's token,
    // so another id here does not open another shop.
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"shop_id", &ShopGetInfoReq::shop_id, "", "店铺ID（不使用）"}};
};

// Needs no input for the same reason that ShopGetInfoReq ignores its shop_id.
struct ShopInfoReq {
    static constexpr rec::Route route{"/shop/info", "POST", "shop", "当前店铺详情"};
    static constexpr auto fields = std::tuple{};
};

struct ShopAddReq {
    static constexpr rec::Route route{"/shop/add", "POST", "shop", "添加或修改店铺"};
    // 0 adds a shop and another value changes one. It is also the initial value, so a change that
    // leaves the id out is taken as an add.
    int64_t shop_id = 0;
    // Required for changes as well as adds, so a client changing the address alone has to send the
    // present title along.
    std::string title;
    std::string address;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopAddReq::shop_id, "", "店铺ID：0新增"},
        rec::Field{"title", &ShopAddReq::title, "required", "店铺名称"},
        rec::Field{"address", &ShopAddReq::address, "", "地址"},
    };
};

// Gives the caller the id of a newly added shop, which it could not know beforehand and needs for
// a later change or for `shop_ids` in a binding.
struct ShopAddRes {
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"shop_id", &ShopAddRes::shop_id, "", "店铺ID"}};
};

}  // namespace adminForm
