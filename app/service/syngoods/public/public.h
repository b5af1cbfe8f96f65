// The source-neutral goods of the product import, the sourcing platform's category and the
// queue message that starts an import.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "utility/record/record.h"

namespace syngoods {

// The message of "synchronize_products": the shop and a reference to the token of the merchant
// who started the import (the token itself stays in Redis, see syngoods::KeepToken).
struct SynchronizeProducts {
    int64_t shop_id = 0;
    std::string token;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &SynchronizeProducts::shop_id},
        rec::Field{"token", &SynchronizeProducts::token},
    };
};

// sku_properties: entries "source prop id:source value id:name:value;"; text after the last
// ";" is dropped.
struct Skus {
    int PartnerId = 0;
    int StoreId = 0;
    std::string SkuId;
    std::string ItemId;
    std::string ImgUrl;
    std::string BarCode;
    std::string SkuOuterId;
    std::string SkuProperties;
    double SkuPrice = 0;
    int SkuStocks = 0;
    int StatusId = 0;
    double TaxRate = 0;
    int XianGou = 0;
    int StartNum = 0;
    std::string PSkuId;
    static constexpr auto fields = std::tuple{
        rec::Field{"partner_id", &Skus::PartnerId},
        rec::Field{"store_id", &Skus::StoreId},
        rec::Field{"sku_id", &Skus::SkuId},
        rec::Field{"item_id", &Skus::ItemId},
        rec::Field{"imgurl", &Skus::ImgUrl},
        rec::Field{"barcode", &Skus::BarCode},
        rec::Field{"sku_outer_id", &Skus::SkuOuterId},
        rec::Field{"sku_properties", &Skus::SkuProperties},
        rec::Field{"sku_price", &Skus::SkuPrice},
        rec::Field{"sku_stocks", &Skus::SkuStocks},
        rec::Field{"status_id", &Skus::StatusId},
        rec::Field{"tax_rate", &Skus::TaxRate},
        rec::Field{"xian_gou", &Skus::XianGou},
        rec::Field{"start_num", &Skus::StartNum},
        rec::Field{"p_sku_id", &Skus::PSkuId},
    };
};

struct Goods {
    int PartnerId = 0;
    int StoreId = 0;
    std::string PItemId;
    std::string ItemId;  // decimal text; becomes from_good_id
    int64_t CategoryId = 0;
    std::string CategoryName;  // the shop category the goods are filed under
    std::string Title;
    std::string OuterId;
    std::string Barcode;
    std::string Img;
    std::string Img1, Img2, Img3, Img4;
    double Price = 0;
    double PackingFee = 0;
    std::string LimitPay;
    std::string Note;
    std::string Description;
    int OnShelves = 0;
    int IsInclPostage = 0;
    int FareId = 0;
    double Weight = 0;
    int StockNum = 0;
    int64_t SaleNum = 0;
    std::string DeliveryAddr;
    std::string TagIds;
    std::string VDesc;
    bool IsVirtual = false;
    int InCart = 0;
    int XType = 0;
    std::vector<Skus> SkuList;
    std::string CreatedAt, UpdatedAt;  // as the source writes them
    static constexpr auto fields = std::tuple{
        rec::Field{"partner_id", &Goods::PartnerId},
        rec::Field{"store_id", &Goods::StoreId},
        rec::Field{"p_item_id", &Goods::PItemId},
        rec::Field{"item_id", &Goods::ItemId},
        rec::Field{"category_id", &Goods::CategoryId},
        rec::Field{"category_name", &Goods::CategoryName},
        rec::Field{"title", &Goods::Title},
        rec::Field{"outer_id", &Goods::OuterId},
        rec::Field{"barcode", &Goods::Barcode},
        rec::Field{"img", &Goods::Img},
        rec::Field{"img_1", &Goods::Img1},
        rec::Field{"img_2", &Goods::Img2},
        rec::Field{"img_3", &Goods::Img3},
        rec::Field{"img_4", &Goods::Img4},
        rec::Field{"price", &Goods::Price},
        rec::Field{"packing_fee", &Goods::PackingFee},
        rec::Field{"limit_pay", &Goods::LimitPay},
        rec::Field{"note", &Goods::Note},
        rec::Field{"description", &Goods::Description},
        rec::Field{"on_shelves", &Goods::OnShelves},
        rec::Field{"is_incl_postage", &Goods::IsInclPostage},
        rec::Field{"fare_id", &Goods::FareId},
        rec::Field{"weight", &Goods::Weight},
        rec::Field{"stock_num", &Goods::StockNum},
        rec::Field{"sale_num", &Goods::SaleNum},
        rec::Field{"delivery_addrs", &Goods::DeliveryAddr},
        rec::Field{"tag_ids", &Goods::TagIds},
        rec::Field{"vdesc", &Goods::VDesc},
        rec::Field{"is_virtual", &Goods::IsVirtual},
        rec::Field{"in_cart", &Goods::InCart},
        rec::Field{"xtype", &Goods::XType},
        rec::Field{"skus", &Goods::SkuList},
        rec::Field{"CreatedAt", &Goods::CreatedAt},
        rec::Field{"UpdatedAt", &Goods::UpdatedAt},
    };
};

struct Category {
    int Cid = 0;
    int Level = 0;
    std::string Name;
    int64_t ParentId = 0;
    int ParentCid = 0;
    int Sort = 0;
    int StoreId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"cid", &Category::Cid},
        rec::Field{"level", &Category::Level},
        rec::Field{"name", &Category::Name},
        rec::Field{"parent_id", &Category::ParentId},
        rec::Field{"parent_cid", &Category::ParentCid},
        rec::Field{"sort", &Category::Sort},
        rec::Field{"store_id", &Category::StoreId},
    };
};

// A source: the goods of one connection row, all or none (an error ends the run).
using GoodsList = std::vector<Goods>;

}  // namespace syngoods
