/*
 * Turns goods rows into one exchange shape and serialises property records to text. A base row and
 * a view row each become a GoodDetail through their own FromRow overload, and ReplaceGoods can
 * then merge the second into the first. Both String methods share one template that turns an
 * encoding exception into an empty string.
 */
#include "app/model/catalogue.h"

#include "utility/record/record_json.h"

namespace model {
namespace {

template <class R>
std::string JsonText(const R& r) {
    try {
        return rec::ToJson(r).dump();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::string PropsAllValues::String() const { return JsonText(*this); }

GoodDetail GoodDetail::FromRow(const entity::MallGoods& g) {
    GoodDetail d;
    d.good_id = g.GoodId;
    d.from_platform = g.FromPlatform;
    d.from_good_id = g.FromGoodId;
    d.shop_id = g.ShopId;
    d.cat_id = g.CatId;
    d.title = g.Title;
    d.desc = g.Desc;
    d.note = g.Note;
    d.video_url = g.VideoUrl;
    d.image_url = g.ImageUrl;
    d.image_url_1 = g.ImageUrl1;
    d.image_url_2 = g.ImageUrl2;
    d.image_url_3 = g.ImageUrl3;
    d.image_url_4 = g.ImageUrl4;
    d.on_shelves = g.OnShelves;
    d.create_time = g.CreateTime;
    d.update_time = g.UpdateTime;
    d.slug = g.Slug;
    d.cid = g.Cid;
    d.rate = g.Rate;
    d.sub_title = g.SubTitle;
    d.sales_num = g.SalesNum;
    d.weight = g.Weight;
    d.is_gift = g.Isgift;
    d.ai = g.Ai;
    return d;
}

// Fields this row does not supply, such as on_shelves, rate and sales_num, keep their zero
// defaults; ReplaceGoods does not copy them, so those zeros never reach the base.
GoodDetail GoodDetail::FromRow(const entity::MallGoodsSub& s) {
    GoodDetail d;
    d.good_id = s.GoodId;
    d.shop_id = s.ShopId;
    d.view_id = s.ViewId;
    d.cat_id = s.CatId;
    d.title = s.Title;
    d.sub_title = s.SubTitle;
    d.desc = s.Desc;
    d.note = s.Note;
    d.video_url = s.VideoUrl;
    d.image_url = s.ImageUrl;
    d.image_url_1 = s.ImageUrl1;
    d.image_url_2 = s.ImageUrl2;
    d.image_url_3 = s.ImageUrl3;
    d.image_url_4 = s.ImageUrl4;
    d.slug = s.Slug;
    d.create_time = s.CreateTime;
    d.update_time = s.UpdateTime;
    d.ai = s.Ai;
    return d;
}

GoodDetail& ReplaceGoods(GoodDetail& b, const GoodDetail& s) {
    b.view_id = s.view_id;
    // With base category 12, a copy holding 0 leaves 12, while a copy holding 7 gives 7.
    if (s.cat_id > 0) b.cat_id = s.cat_id;
    // The braced list needs a single deduced type, so only std::string members can join it.
    for (auto m :
         {&GoodDetail::title, &GoodDetail::desc, &GoodDetail::note, &GoodDetail::video_url,
          &GoodDetail::image_url, &GoodDetail::image_url_1, &GoodDetail::image_url_2,
          &GoodDetail::image_url_3, &GoodDetail::image_url_4, &GoodDetail::slug, &GoodDetail::sub_title}) {
        if (!(s.*m).empty()) b.*m = s.*m;
    }
    b.ai = s.ai;
    return b;
}
std::string SubPropsAllValues::String() const { return JsonText(*this); }

}  // namespace model
