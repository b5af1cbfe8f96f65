// Requests and replies of the storefront address book.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/model/entity/mall_address.h"
#include "app/model/entity/mall_configs.h"
#include "utility/record/record.h"

namespace mallForm {

// Describes the calls with which a shopper keeps delivery addresses: save, list, delete, and ask
// which countries can be delivered to. Each request carries its own route beside the table of its
// fields, so path and payload are declared in one place. Saving serves both cases, with address_id
// 0 for a new address and another id for a change. Listing is paged, with the page embedded in
// both request and reply. The delete request has no reply type of its own here, and the country
// request has no fields at all.
struct AddressAddReq {
    static constexpr rec::Route route{"/address/add", "POST", "收货地址", "添加或修改收货地址"};
    int64_t address_id = 0;
    std::string first_name;
    std::string last_name;
    std::string street;
    std::string apartment;
    std::string city;
    std::string state;
    // Text and not a number, because a number would turn "02134" into 2134 and could not hold
    // letters or the space.
    std::string zip_code;  // as given: "NW1 6XE", "02134"
    std::string country;
    std::string phone;
    int32_t is_default = 0;
    int32_t sort = 0;
    // The rules cap lengths, such as 64 for each name and 20 for the postcode, and none of them
    // demands a value. This table therefore does not tell a handler that a street or city was
    // given.
    static constexpr auto fields = std::tuple{
        rec::Field{"address_id", &AddressAddReq::address_id, "", "地址ID（0为新增）"},
        rec::Field{"first_name", &AddressAddReq::first_name, "max-length:64", "名"},
        rec::Field{"last_name", &AddressAddReq::last_name, "max-length:64", "姓"},
        rec::Field{"street", &AddressAddReq::street, "max-length:255", "街道"},
        rec::Field{"apartment", &AddressAddReq::apartment, "max-length:255", "详细地址"},
        rec::Field{"city", &AddressAddReq::city, "max-length:128", "城市"},
        rec::Field{"state", &AddressAddReq::state, "max-length:128", "州/省"},
        rec::Field{"zip_code", &AddressAddReq::zip_code, "max-length:20", "邮编"},
        rec::Field{"country", &AddressAddReq::country, "max-length:64", "国家"},
        rec::Field{"phone", &AddressAddReq::phone, "max-length:32", "电话"},
        rec::Field{"is_default", &AddressAddReq::is_default, "", "是否默认 0=否 1=是"},
        rec::Field{"sort", &AddressAddReq::sort, "", "排序"},
    };
};

struct AddressAddRes {
    // Lets a caller that sent 0 learn which id to use for later changes or a delete.
    int64_t address_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"address_id", &AddressAddRes::address_id, "", "地址ID"}};
};

struct AddressListReq {
    static constexpr rec::Route route{"/address/list", "POST", "收货地址", "收货地址列表"};
    form::PageReq Page;
    static constexpr auto fields = std::tuple{rec::Embed{&AddressListReq::Page}};
};

struct AddressListRes {
    std::vector<entity::MallAddress> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &AddressListRes::list, "", "收货地址"},
        rec::Embed{&AddressListRes::Page},
    };
};

struct AddressDeleteReq {
    static constexpr rec::Route route{"/address/delete", "POST", "收货地址", "删除收货地址"};
    int64_t address_id = 0;
    // The text after "#" is the message that belongs to the rule before it.
    static constexpr auto fields = std::tuple{
        rec::Field{"address_id", &AddressDeleteReq::address_id, "required#地址ID不能为空", "地址ID"},
    };
};

struct AddressReceivingCountryReq {
    static constexpr rec::Route route{"/address/receiving_country", "POST", "收货地址", "可收货国家"};
    static constexpr auto fields = std::tuple{};
};

struct AddressReceivingCountryRes {
    // Whole configuration rows and not bare country names, so a client has to pick the country out
    // of each row.
    std::vector<entity::MallConfigs> list;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &AddressReceivingCountryRes::list, "", "店铺的PsCountry配置"},
    };
};

}  // namespace mallForm
