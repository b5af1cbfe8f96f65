/*
 * Turns recorded promotion results into discounts per order and adds the gift lines they grant.
 * NewPromo groups results, orders and lines by shop; Use then walks the orders, lets each result
 * of the shop add to one shared PromoMaps, and converts the maps to doubles at the end. Amounts
 * are not capped at the price or freight here: Discount::Calculate does that when it applies the
 * maps.
 */
#include "app/domain/orderdomain/preorder/promo.h"

#include <algorithm>
#include <stdexcept>

#include "app/domain/orderdomain/preorder/pricing.h"

namespace preorder {
namespace {

using money::Decimal;

// The working discount maps, exact until they are written out.
struct PromoMaps {
    std::map<std::string, Decimal> postage, order;
    std::map<std::string, std::map<int64_t, Decimal>> items;

    dao::Discount Out() const {
        dao::Discount d;
        for (const auto& [k, v] : postage) d.PostageDiscount[k] = v.ToDouble();
        for (const auto& [k, v] : order) d.OrderDiscount[k] = v.ToDouble();
        for (const auto& [k, skus] : items) {
            auto& m = d.ItemsDiscount[k];
            // SKU ids become decimal strings here, the form in which Discount::Calculate looks
            // them up.
            for (const auto& [sku, v] : skus) m[std::to_string(sku)] = v.ToDouble();
        }
        return d;
    }
};

void ApplyDiscount(PromoMaps& maps, const ShopOrder& o, const dao::PromoDetail& detail) {
    std::map<int64_t, Decimal> perUnit;
    for (const auto& s : detail.ItemsLevelSummaries) perUnit[s.SkuId] = Dec(s.Discount);
    auto& items = maps.items[o.Order.OrderId];
    for (const auto& line : o.Items) {
        // A gift line added by an earlier code keeps the discount that came with it; without this
        // skip a later code for the same SKU would add to it.
        if (line.IsGift == 1) continue;
        auto it = perUnit.find(line.SkuId);
        Decimal d = it == perUnit.end() ? Decimal() : it->second.RoundDown();
        // Codes stack, each rounded down before it is added: unit discounts of 1.239 and 2.005
        // give 1.23 + 2.00 = 3.23.
        items[line.SkuId] = (items[line.SkuId] + d).RoundDown();
    }
    auto& orderDiscount = maps.order[o.Order.OrderId];
    orderDiscount = (orderDiscount + Dec(detail.OrderLevelSummary)).RoundDown();
}

void ApplyGifts(PromoMaps& maps, ShopOrder& o, const dao::PromoDetail& detail) {
    auto& items = maps.items[o.Order.OrderId];
    for (const auto& gift : detail.GiftItemsSummary) {
        // Searching from the back finds the last line of the SKU, which may be a bought line or a
        // gift appended by an earlier code.
        auto last = std::find_if(o.Items.rbegin(), o.Items.rend(),
                                 [&](const entity::MallOrderItems& l) { return l.SkuId == gift.SkuId; });
        if (last == o.Items.rend()) {
            items[gift.SkuId] = Dec(gift.Discount);
            entity::MallOrderItems line;
            line.OrderId = o.Order.OrderId;
            line.ShopId = o.Order.ShopId;
            line.GoodId = gift.GoodId;
            line.SkuId = gift.SkuId;
            line.Num = gift.Num;
            line.Price = gift.Price;
            line.ActivityInfo = gift.ActivityInfo;
            line.Title = gift.Title;
            line.ImgUrl = gift.ImgUrl;
            line.SkuProp = gift.SkuProp;
            line.IsGift = 1;
            line.CreateTime = o.Order.CreateTime;
            o.Items.push_back(std::move(line));
            continue;
        }
        // The gift SKU is bought already: one line, the per-unit discount averaged over both.
        Decimal n(last->Num), m(gift.Num);
        // The map holds one discount per SKU, so the average is weighted by quantity. Two units at
        // 1.00 off and one gift at 9.00 off give 11 / 3, cut to 3.66; over 3 units that is 10.98,
        // not more than the 11 granted.
        Decimal merged = (items[gift.SkuId] * n + Dec(gift.Discount) * m).Div(n + m).RoundDown();
        items[gift.SkuId] = merged;
        last->Num += gift.Num;
    }
}

}  // namespace

Promo NewPromo(const dao::Promo& record, const dao::OrderComponent& component) {
    Promo p;
    p.PreviewId = component.PreviewId;
    for (const auto& detail : record.PromoDetails) {
        auto& shop = p.PromoChart[detail.ShopId];
        std::erase_if(shop, [&](const dao::PromoDetail& d) { return d.PromoCode == detail.PromoCode; });
        shop.push_back(detail);
        p.ValidCodes[detail.PromoCode] = detail.ShopId;
    }
    std::map<int64_t, std::vector<entity::MallOrderItems>> lines;
    for (const auto& line : component.OrderItems) lines[line.ShopId].push_back(line);
    // Shops are the key, so a shop has one order here. An order without lines gets an empty list,
    // and lines of a shop without an order are left out.
    for (const auto& order : component.SubOrders)
        p.Orders[order.ShopId] = ShopOrder{order, lines[order.ShopId]};
    return p;
}

PromoDoneResult Promo::Use() const {
    PromoMaps maps;
    PromoDoneResult out;
    for (const auto& [shopId, shopOrder] : Orders) {
        // Gifts are appended to this copy, so Use leaves Orders unchanged and a second call does
        // not add them twice.
        ShopOrder o = shopOrder;
        auto chart = PromoChart.find(shopId);
        if (chart != PromoChart.end()) {
            for (const auto& detail : chart->second) {
                switch (detail.PromoType) {
                    case 1:
                    case 2:
                        ApplyDiscount(maps, o, detail);
                        break;
                    case 3:
                        ApplyGifts(maps, o, detail);
                        break;
                    case 4: {
                        auto& postage = maps.postage[o.Order.OrderId];
                        postage = (postage + Dec(detail.PostSummary)).RoundDown();
                        break;
                    }
                    default:
                        throw std::runtime_error("promo code matching failed");
                }
                // Codes of a shop that has no order in the preview are not reached and so not
                // reported as applied.
                out.PromoCodes.push_back(detail.PromoCode);
            }
        }
        out.Order.push_back(o.Order);
        out.Items.insert(out.Items.end(), o.Items.begin(), o.Items.end());
    }
    out.Discount = maps.Out();
    return out;
}

}  // namespace preorder
