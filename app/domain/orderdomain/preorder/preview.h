// Preview: a checkout request priced into one order per shop, in the shops' quote currencies.
// Solute checks the lines against the catalogue, splits them into shop orders with fresh order
// ids and reads the shipping address; PreviewSummary prices shipping, caches the preview for
// the member's promotion codes, applies them, records each shop's rate into the payment
// currency and computes discounts, insurance and import tax.
//
//   preorder::Preview p(model::Context::Background(), request, "EUR");
//   auto problems = p.Solute();                      // fatal problems are thrown
//   auto [result, more] = p.PreviewSummary(false);   // strict: placement's checks
//
// Problems found along the way are collected in order and returned (coded errors, or plain
// errors keeping their text); failures are thrown. With `strict` the shipping choice and the
// number forms of the address ids are problems too; without it they are only logged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/checkout.h"
#include "app/dao/promo.h"
#include "app/domain/orderdomain/request.h"
#include "app/model/context.h"
#include "app/model/entity/mall_address.h"
#include "xerror/xerror.h"

namespace preorder {

using Problems = std::vector<xerror::AnyError>;

class Preview {
public:
    Preview(model::Context ctx, orderdomain::OrderRequest request, std::string transCurrency);

    // Failures: WRONG_SKU_ID, NO_SKU_INFO, NO_GOODS_INFO, NOT_FOR_SALE_ITEMS, UNABLE_GEN_ORDER_ID,
    // the SKU read's own failure and that of the shipping address (NO_DATA). The problems found
    // before a failure stay readable with Collected().
    Problems Solute();
    // Failures: SHOP_DOES_NOT_EXIST (3500), CURRENCY_SETTER_WRONG (3501).
    std::pair<dao::PreorderResult, Problems> PreviewSummary(bool strict);

    const Problems& Collected() const { return problems_; }
    const dao::OrderComponent& Component() const { return component_; }
    // The member's promotion record that PreviewSummary applied; null when it applied none.
    const dao::Promo* Applied() const { return applied_ ? &*applied_ : nullptr; }

private:
    struct Shipping {
        std::map<int64_t, dao::Express> chosen;  // shop id -> its option
        bool identityCheck = false;
    };
    // strict: a chosen carry mode that is none of its shop's options fails (3007, or 3010 for a
    // shop offered none) after the pricing.
    Shipping ExpressMatch(bool strict);
    // `read`: the preview in hand is the member's cached one and `*read` the member's record
    // read with its store; neither is read again. Null: both are read.
    void PromoMatch(const std::optional<dao::Promo>* read);
    // The member's address `id`; another member's counts as missing (NO_DATA). Each address is
    // read once per preview: the shipping and billing addresses are often one.
    entity::MallAddress OwnAddress(uint64_t id);

    model::Context ctx_;
    orderdomain::OrderRequest request_;
    std::string transCurrency_;
    dao::OrderComponent component_;
    std::optional<dao::Promo> applied_;
    std::map<uint64_t, entity::MallAddress> addresses_;  // read by OwnAddress, by id
    std::map<int64_t, double> weights_;                  // of the goods read by Solute, by good id
    Problems problems_;
};

}  // namespace preorder
