// IPostfee (storefront): freight calculation for a checkout. Each shop's receiving countries
// and identity-document rule ("PsCountry") are enforced; the shipping options come from the
// platform shop's (id 1) template for the destination country, one per carry mode priced, in
// the shop's quote currency, cheapest first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/postfee.h"
#include "app/model/context.h"
#include "app/model/entity/mall_order_items.h"
#include "utility/record/record.h"

namespace service::mall {

// What freight calculation reads of the checkout record: its lines (shop_id, good_id, num,
// price), the destination country and the payer's identity-document name and number. Weights
// holds the goods weights the caller has read already (good id -> weight); the weight of any
// other goods of the lines is read.
struct FreightInp {
    std::vector<entity::MallOrderItems> OrderItems;
    std::string Country;
    std::string IdName;
    std::string IdNumber;
    std::map<int64_t, double> Weights;  // not part of the record
    static constexpr auto fields = std::tuple{
        rec::Field{"order_items", &FreightInp::OrderItems},
        rec::Field{"country", &FreightInp::Country},
        rec::Field{"id_name", &FreightInp::IdName},
        rec::Field{"id_number", &FreightInp::IdNumber},
    };
};

class IPostfee {
public:
    virtual ~IPostfee() = default;
    // The options of every shop of the checkout that has some: a shop without a template for
    // the country (or without carry modes) has no entry; one whose modes all go unpriced has an
    // empty list. `idCheck` is set, also when the call fails, to whether the country requires
    // the payer's identity document. Failures: the "PsCountry" read's own error,
    // NO_REVIVE_COUNTRY_DATA, FAILED_CONVERT_TO_ARRAY, REVIVE_COUNTRY_OUT_OF_RANGE,
    // OPEN_CHECK_ID_CARD (idCheck true), ID_NUMBER_LENGTH_ERROR, ID_NUMBER_ERROR and
    // SHOP_DOES_NOT_EXIST when the platform shop's or a shop's information cannot be read.
    virtual dao::PostFeeList CalculateFreight(model::Context& ctx, const FreightInp& in, bool& idCheck) = 0;
};

IPostfee& Postfee();
void RegisterPostfee(std::shared_ptr<IPostfee> impl);

}  // namespace service::mall
