// Requests and replies of the console's freight templates and carry modes (/admin/postfee/...).
// Any shop_id sent is replaced by the caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/postfee.h"
#include "app/form/common.h"
#include "app/model/entity/mall_fare_template.h"
#include "utility/record/record.h"

namespace adminForm {

// Covers freight pricing in two levels: templates, which name the countries served, and carry
// modes, which hold the amounts and belong to a template. The calls follow that order: adding a
// template returns a fare_id, which the mode request sends back, and adding a mode returns the
// carry_id that checkout refers to. The same add call edits when its id is greater than 0. Both
// add replies carry a notice, because a shop may store templates and modes that checkout does not
// price with.
struct PostfeeListReq {
    static constexpr rec::Route route{"/postfee/list", "POST", "postfee", "运费列表"};
    form::PageReq Page;
    // Narrows the list to one template when greater than 0; the initial 0 leaves it unfiltered.
    int64_t FareId = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&PostfeeListReq::Page},
        rec::Field{"fare_id", &PostfeeListReq::FareId, "", "运费模板ID（大于0时只查该模板）"},
        rec::Field{"shop_id", &PostfeeListReq::ShopId, "", "店铺ID（不使用）"},
    };
};

// Returns whole template entities, the same type that PostfeeAddReq embeds, so a listed row has
// the keys an edit sends back.
struct PostfeeListRes {
    std::vector<entity::MallFareTemplate> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &PostfeeListRes::list, "", "运费模板列表"},
        rec::Embed{&PostfeeListRes::Page},
    };
};

struct PostfeeAddReq {
    static constexpr rec::Route route{
        "/postfee/add", "POST", "postfee", "运费模板新增/编辑",
        "Only the platform shop's (shop 1, the administrator's) templates price shipping, for every shop. "
        "region: the countries served, a JSON list of country codes as a text, e.g. \"[\\\"US\\\",\\\"CA\\\"]\"; a "
        "country belongs to one template of a shop (7109)."};
    // Embedded, so the entity's columns are the request's own keys and a column added to the
    // entity's fields becomes part of this request. `region` is a string holding JSON, not an
    // array. If one template of a shop serves ["US","CA"], a second template of that shop listing
    // "CA" is refused with 7109, while another shop may list it.
    entity::MallFareTemplate Template;
    static constexpr auto fields = std::tuple{rec::Embed{&PostfeeAddReq::Template}};
};

// "notice": for a shop other than the platform's, that checkouts are priced with the platform
// shop's templates, not with this one (empty for the platform shop).
struct PostfeeAddRes {
    // Needed by the next step: PostfeeModeAddReq takes it as fare_id to attach a carry mode to
    // this template.
    int64_t fare_id = 0;
    std::string notice;
    static constexpr auto fields = std::tuple{
        rec::Field{"fare_id", &PostfeeAddRes::fare_id, "", "运费模板ID"},
        rec::Field{"notice", &PostfeeAddRes::notice, "", "提示：非平台店铺的运费模板不用于结账"},
    };
};

// The three amounts come as decimal text; a text that is not a number counts as 0.
struct PostfeeModeAddReq {
    static constexpr rec::Route route{
        "/postfee/mode-add", "POST", "postfee", "运费方式新增/编辑",
        "A carry mode of a template (its carry_id is what the checkout's express names). billing_method 1: "
        "fixed_freight; 2: first_amount up to first_piece of weight, then second_amount for every started "
        "second_piece; 3: the same by pieces. Amounts are decimal texts."};
    // 0 adds a mode and a greater value edits that one, so an edit that leaves it out is taken as
    // an add.
    int64_t CarryId = 0;
    int64_t FareId = 0;
    std::string CarryName;
    std::string Remark;
    // Decides which amounts count. With method 2, first_piece "1", first_amount "10", second_piece
    // "0.5" and second_amount "2", a weight of 1.7 is 0.7 over the first step, which starts two
    // further steps, so freight is 10 + 2 * 2 = 14. Method 3 runs the same sum on the number of
    // pieces, and method 1 takes fixed_freight alone.
    int BillingMethod = 0;
    // Kept as text, as are the four members below, so the decimal digits arrive as typed and not
    // as a binary fraction.
    std::string FixedFreight;
    std::string FirstPiece;
    std::string FirstAmount;
    std::string SecondPiece;
    std::string SecondAmount;
    // 1 switches the extra conditions on; `ConditionInterval` then tells what they are measured by
    // (1 goods total, 2 parcel weight, 3 number of pieces) and `CarrySubMode` lists them.
    int ExtraCondition = 0;
    int ConditionInterval = 0;
    // Accepted so that a client can send a listed row back unchanged; neither this nor
    // `UpdateTime` is used.
    std::string CreateTime;
    std::string UpdateTime;
    // A JSON array written as text, like a template's `region`, so the client serializes it before
    // placing it in the request.
    std::string CarrySubMode;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"carry_id", &PostfeeModeAddReq::CarryId, "", "运费方式ID（0新增，大于0编辑）"},
        rec::Field{"fare_id", &PostfeeModeAddReq::FareId, "", "运费模板ID"},
        rec::Field{"carry_name", &PostfeeModeAddReq::CarryName, "", "运费方式名称"},
        rec::Field{"remark", &PostfeeModeAddReq::Remark, "", "说明"},
        rec::Field{"billing_method", &PostfeeModeAddReq::BillingMethod, "",
                   "计费方式 1=固定计费 2=首续重 3=首续件"},
        rec::Field{"fixed_freight", &PostfeeModeAddReq::FixedFreight, "", "固定运费"},
        rec::Field{"first_piece", &PostfeeModeAddReq::FirstPiece, "", "首重/首件"},
        rec::Field{"first_amount", &PostfeeModeAddReq::FirstAmount, "", "首重/首件费用"},
        rec::Field{"second_piece", &PostfeeModeAddReq::SecondPiece, "", "续重/续件"},
        rec::Field{"second_amount", &PostfeeModeAddReq::SecondAmount, "", "续重/续件费用"},
        rec::Field{"extra_condition", &PostfeeModeAddReq::ExtraCondition, "",
                   "是否启用额外条件 0=关闭 1=开启"},
        rec::Field{"condition_interval", &PostfeeModeAddReq::ConditionInterval, "",
                   "条件区间 1=按商品总价 2=按包裹重量 3=按商品件数"},
        rec::Field{"create_time", &PostfeeModeAddReq::CreateTime, "", "创建时间（不使用）"},
        rec::Field{"update_time", &PostfeeModeAddReq::UpdateTime, "", "更新时间（不使用）"},
        rec::Field{"carry_sub_mode", &PostfeeModeAddReq::CarrySubMode, "", "额外条件（JSON数组文本）"},
        rec::Field{"shop_id", &PostfeeModeAddReq::ShopId, "", "店铺ID（不使用）"},
    };
};

// Mirrors PostfeeAddRes with the mode's id in place of the template's; an empty notice means the
// mode belongs to the platform shop.
struct PostfeeModeAddRes {
    int64_t carry_id = 0;
    std::string notice;  // as PostfeeAddRes's
    static constexpr auto fields = std::tuple{
        rec::Field{"carry_id", &PostfeeModeAddRes::carry_id, "", "运费方式ID"},
        rec::Field{"notice", &PostfeeModeAddRes::notice, "", "提示：非平台店铺的运费方式不用于结账"},
    };
};

// Lists modes across templates unless fare_id is greater than 0. The carry_id is accepted but does
// not narrow the result.
struct PostfeeModeListReq {
    static constexpr rec::Route route{"/postfee/mode-list", "POST", "postfee", "运费方式列表"};
    form::PageReq Page;
    int64_t FareId = 0;
    int64_t CarryId = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&PostfeeModeListReq::Page},
        rec::Field{"fare_id", &PostfeeModeListReq::FareId, "", "运费模板ID（大于0时只查该模板）"},
        rec::Field{"carry_id", &PostfeeModeListReq::CarryId, "", "运费方式ID（不使用）"},
        rec::Field{"shop_id", &PostfeeModeListReq::ShopId, "", "店铺ID（不使用）"},
    };
};

// Rows come from the dao's own list type, not from a table entity as in PostfeeListRes.
struct PostfeeModeListRes {
    std::vector<dao::ModeListContent> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &PostfeeModeListRes::list, "", "运费方式列表"},
        rec::Embed{&PostfeeModeListRes::Page},
    };
};

}  // namespace adminForm
