/*
 * Fills the service interfaces with implementation objects, ties queue topics to their workers,
 * and starts the background parts of the process. The work is split in two: RegisterServices
 * constructs objects and hands them over, together with the queue drivers and workers, while
 * Inject sets up the id generators, the stock event bus and the providers and starts cron last.
 * Code reaches an implementation through an accessor such as service::mall::Order(), so a service
 * has to be registered before its first use. Neither function catches exceptions: a step that
 * throws leaves the later ones undone.
 */
#include "internal/inject.h"

#include <memory>

#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/orderdomain/preorder/credential.h"
#include "app/domain/orderdomain/preorder/orderid.h"
#include "app/factory/queue/kafka.h"
#include "app/factory/queue/redis.h"
#include "app/factory/queue/rocketmq.h"
#include "app/logic/admin/benefitcode/benefitcode.h"
#include "app/logic/admin/cats/cats.h"
#include "app/logic/api/member/member.h"
#include "app/logic/api/push_order_log/push_order_log.h"
#include "app/logic/admin/config/config.h"
#include "app/logic/admin/goodinfo/goodinfo.h"
#include "app/logic/admin/google/google.h"
#include "app/logic/admin/goods/goods.h"
#include "app/logic/admin/email/email.h"
#include "app/logic/admin/dept/dept.h"
#include "app/logic/admin/notice/notice.h"
#include "app/logic/admin/submember/submember.h"
#include "app/logic/admin/member/member.h"
#include "app/logic/admin/member_grade/member_grade.h"
#include "app/logic/admin/member_group/member_group.h"
#include "app/logic/admin/member_post/member_post.h"
#include "app/logic/admin/menu/menu.h"
#include "app/logic/admin/post/post.h"
#include "app/logic/admin/postfee/postfee.h"
#include "app/logic/mall/benefitcode/benefitcode.h"
#include "app/logic/mall/postfee/postfee.h"
#include "app/logic/admin/resource/resource.h"
#include "app/logic/admin/member_remark/member_remark.h"
#include "app/logic/admin/member_tag/member_tag.h"
#include "app/logic/admin/role/role.h"
#include "app/logic/admin/sku/skuprops.h"
#include "app/logic/admin/syn/syn.h"
#include "app/logic/admin/sku/skus.h"
#include "app/logic/admin/sku/skutax.h"
#include "app/logic/admin/shop/shop.h"
#include "app/logic/admin/shopdomain/shopdomain.h"
#include "app/logic/admin/mall_shop_configs/mall_shop_configs.h"
#include "app/logic/admin/mallconfig/mallconfig.h"
#include "app/logic/admin/qynapi/qynapi.h"
#include "app/logic/admin/warehouse/warehouse.h"
#include "app/logic/admin/order/order.h"
#include "app/logic/admin/waybillexp/waybillexp.h"
#include "app/logic/admin/international_waybill/international_waybill.h"
#include "app/logic/mall/member/member.h"
#include "app/logic/mall/oauth/oauth.h"
#include "app/logic/mall/order/order.h"
#include "app/logic/mall/address/address.h"
#include "app/logic/mall/email/email.h"
#include "app/logic/mall/cart/cart.h"
#include "app/logic/mall/fav/fav.h"
#include "app/logic/mall/review/review.h"
#include "app/logic/sys/config/config.h"
#include "app/logic/sys/dict/dict.h"
#include "app/logic/mall/mallconfig/mallconfig.h"
#include "app/logic/mall/shopview/shopview.h"
#include "app/logic/mall/warehouse/warehouse.h"
#include "app/logic/mall/article/article.h"
#include "app/logic/mall/trans/trans.h"
#include "app/logic/mall/uploads/uploads.h"
#include "app/logic/mall/articlecats/articlecats.h"
#include "app/logic/mall/pmethod/pmethod.h"
#include "app/logic/mall/sitemap/sitemap.h"
#include "app/logic/mall/aftersale/aftersale.h"
#include "app/logic/mall/prepay/prepay.h"
#include "app/logic/mall/orderitem/orderitem.h"
#include "app/logic/mall/recharge/recharge.h"
#include "app/logic/admin/trans/trans.h"
#include "app/logic/admin/transtask/transtask.h"
#include "app/logic/admin/translate/translate.h"
#include "app/logic/sys/log/log.h"
#include "app/logic/sys/provinces/provinces.h"
#include "app/logic/sys/resources/resources.h"
#include "app/service/admin/cats.h"
#include "app/service/api/member.h"
#include "app/service/api/push_order_log.h"
#include "app/service/admin/config.h"
#include "app/service/admin/goodinfo.h"
#include "app/service/admin/goods.h"
#include "app/service/admin/dept.h"
#include "app/service/admin/notice.h"
#include "app/service/admin/submember.h"
#include "app/service/admin/email.h"
#include "app/service/admin/member.h"
#include "app/service/admin/member_group.h"
#include "app/service/admin/membergrade.h"
#include "app/service/admin/member_post.h"
#include "app/service/admin/menu.h"
#include "app/service/admin/post.h"
#include "app/service/admin/postfee.h"
#include "app/service/mall/benefitcode.h"
#include "app/service/mall/postfee.h"
#include "app/service/admin/resource.h"
#include "app/service/admin/member_remark.h"
#include "app/service/admin/member_tag.h"
#include "app/service/admin/role.h"
#include "app/service/admin/shop.h"
#include "app/service/admin/shopdomain.h"
#include "app/service/admin/skuprops.h"
#include "app/service/admin/skus.h"
#include "app/service/admin/skutax.h"
#include "app/service/admin/warehouse.h"
#include "app/service/admin/order.h"
#include "app/service/admin/waybillexp.h"
#include "app/service/mall/member.h"
#include "app/service/mall/oauth.h"
#include "app/service/mall/address.h"
#include "app/service/mall/email.h"
#include "app/service/mall/cart.h"
#include "app/service/mall/fav.h"
#include "app/service/mall/review.h"
#include "app/service/sys/config.h"
#include "app/service/sys/dict.h"
#include "app/service/mall/mallconfig.h"
#include "app/service/mall/shopview.h"
#include "app/service/mall/warehouse.h"
#include "app/service/mall/article.h"
#include "app/service/mall/uploads.h"
#include "app/service/mall/articlecats.h"
#include "app/service/mall/pmethod.h"
#include "app/service/mall/sitemap.h"
#include "app/service/admin/transtask.h"
#include "app/service/admin/translate.h"
#include "app/service/mall/cargo_insurance.h"
#include "app/service/sys/log.h"
#include "app/service/sys/provinces.h"
#include "app/service/sys/resources.h"
#include "boot/worker/aiworker/aiworker.h"
#include "boot/worker/google.h"
#include "boot/worker/worker.h"
#include "internal/cron/cron.h"
#include "internal/provider/provider.h"

namespace internal {
namespace {

// The shipment receipt's cargo insurance is the storefront order service's.
class OrderCargoInsurance : public service::mall::ICargoInsurance {
public:
    // Asks for the order service on every call instead of keeping a pointer to it. This object can
    // therefore be built before or after the order service is registered; only the first call to
    // Insured needs RegisterOrder to have run. The context and the order id pass through
    // unchanged, and an exception from the order service reaches the caller.
    void Insured(model::Context& ctx, const std::string& orderId) override {
        service::mall::Order().Insured(ctx, orderId);
    }
};

}  // namespace

// Each service line makes one object with std::make_shared and passes it on as a temporary, so
// this function keeps no reference and ownership goes wholly to the Register function. The
// namespaces of a line belong together: logic::admin classes go to service::admin, logic::mall to
// service::mall, and likewise for sys and api. Several class names exist in more than one of them,
// so check both halves of a line when copying it.
void RegisterServices() {
    // make_shared runs the constructor on the spot, in list order. A constructor that asked for
    // another service would need that service registered higher up; a class that looks services up
    // only when it is called, as OrderCargoInsurance does, does not depend on its place in the
    // list.
    service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
    service::admin::RegisterShop(std::make_shared<logic::admin::sShop>());
    service::admin::RegisterMember(std::make_shared<logic::admin::sMember>());
    service::admin::RegisterMemberTag(std::make_shared<logic::admin::sMemberTag>());
    // This is the console's benefit code service. The storefront has its own, sMallBenefitCode,
    // registered near the end of the service list, so a change to one registration does not touch
    // the other.
    service::admin::RegisterBenefitCode(std::make_shared<logic::admin::sBenefitCode>());
    service::admin::RegisterMemberRemark(std::make_shared<logic::admin::sMemberRemark>());
    service::admin::RegisterMemberGroup(std::make_shared<logic::admin::sMemberGroup>());
    // The relation is a service of its own beside sMemberGroup. Registering the group alone does
    // not supply it.
    service::admin::RegisterMemberGroupRelation(std::make_shared<logic::admin::sMemberGroupRelation>());
    service::admin::RegisterMemberGrade(std::make_shared<logic::admin::sMemberGrade>());
    service::mall::RegisterMallMember(std::make_shared<logic::mall::sMallMember>());
    service::mall::RegisterMallShopMember(std::make_shared<logic::mall::sMallShopMember>());
    // Social sign-in: the provider bindings.
    service::mall::RegisterGoogle(std::make_shared<logic::mall::sGoogle>());
    // The search-console tools; site URLs are judged by the system resolver.
    service::admin::RegisterGoogle(std::make_shared<logic::admin::sGoogle>(stringutil::SystemResolve));
    // Microsoft and WeChat continue the social sign-in group opened above. The admin sGoogle
    // between them is a different class from the mall sGoogle: it serves another interface and
    // needs a resolver passed to its constructor, while the sign-in classes are built without
    // arguments.
    service::mall::RegisterMicrosoft(std::make_shared<logic::mall::sMicrosoft>());
    service::mall::RegisterWechat(std::make_shared<logic::mall::sWechat>());
    // Addresses, favourites, subscriptions, reviews, contact and system mail, guests.
    service::mall::RegisterAddress(std::make_shared<logic::mall::sAddress>());
    service::mall::RegisterFav(std::make_shared<logic::mall::sFav>());
    service::mall::RegisterSubscribes(std::make_shared<logic::mall::sSubscribes>());
    service::mall::RegisterReview(std::make_shared<logic::mall::sReview>());
    // Three mail services exist: sEmail and sEmailMessage here for the storefront, and another
    // class called sEmail in logic::admin, registered further down. They are told apart by
    // namespace only.
    service::mall::RegisterEmail(std::make_shared<logic::mall::sEmail>());
    service::mall::RegisterEmailMessage(std::make_shared<logic::mall::sEmailMessage>());
    service::mall::RegisterGuest(std::make_shared<logic::mall::sGuest>());
    // The cart.
    service::mall::RegisterCart(std::make_shared<logic::mall::sCart>());
    // Permission lookups and API resources.
    service::admin::RegisterMenu(std::make_shared<logic::admin::sMenu>());
    // Only the menu side of roles and posts is registered here. The role and post services
    // themselves, sRole and sPost, follow much further down.
    service::admin::RegisterRolemenu(std::make_shared<logic::admin::sRolemenu>());
    service::admin::RegisterPostmenu(std::make_shared<logic::admin::sPostmenu>());
    service::admin::RegisterResource(std::make_shared<logic::admin::sResource>());
    // Not a repeat of the line above: sResource (singular) is the admin service and sResources
    // (plural) the sys one, each with its own interface.
    service::sys::RegisterResources(std::make_shared<logic::sys::sResources>());
    // Mail, the request log, provinces, shop domains, warehouses and post links.
    service::admin::RegisterEmail(std::make_shared<logic::admin::sEmail>());
    // The "request-log" worker at the end of this function fetches this service for each message
    // it gets, so this line must have run before the first such message is handled.
    service::sys::RegisterLog(std::make_shared<logic::sys::sLog>());
    service::sys::RegisterProvinces(std::make_shared<logic::sys::sProvinces>());
    // Shop domains (host checks through the system resolver) and shop views.
    service::admin::RegisterShopdomain(std::make_shared<logic::admin::sShopdomain>(stringutil::SystemResolve));
    // Shop views take no resolver; of the two classes in this group only sShopdomain is given one.
    service::mall::RegisterShopView(std::make_shared<logic::mall::sShopView>());
    // Shop configuration records, plain shop settings and the sourcing platform's partner API.
    service::admin::RegisterMallConfig(std::make_shared<logic::admin::sMallConfig>());
    service::admin::RegisterShopConfigs(std::make_shared<logic::admin::sShopConfigs>());
    // Same class name as the admin sMallConfig two lines up, but a separate class behind a
    // separate storefront interface; both have to be registered.
    service::mall::RegisterMallConfig(std::make_shared<logic::mall::sMallConfig>());
    service::admin::RegisterQynApi(std::make_shared<logic::admin::sQynApi>());
    // The four console warehouse services start here: warehouses, stock, the stock change log and
    // priority shipping. The four storefront services after them use the same class names in
    // logic::mall, so a new warehouse service needed on both sides takes two lines, one in each
    // block.
    service::admin::RegisterWareHouse(std::make_shared<logic::admin::sWareHouse>());
    service::admin::RegisterWareHouseStock(std::make_shared<logic::admin::sWareHouseStock>());
    service::admin::RegisterStockChangeLog(std::make_shared<logic::admin::sStockChangeLog>());
    service::admin::RegisterWareHousePriorityShipping(
        std::make_shared<logic::admin::sWareHousePriorityShipping>());
    service::mall::RegisterWareHouse(std::make_shared<logic::mall::sWareHouse>());
    service::mall::RegisterWareHouseStock(std::make_shared<logic::mall::sWareHouseStock>());
    service::mall::RegisterStockChangeLog(std::make_shared<logic::mall::sStockChangeLog>());
    service::mall::RegisterWareHousePriorityShipping(
        std::make_shared<logic::mall::sWareHousePriorityShipping>());
    // Storefront orders (the status writes of the order state machine and the close job).
    service::mall::RegisterOrder(std::make_shared<logic::mall::sOrder>());
    service::mall::RegisterPrepay(std::make_shared<logic::mall::sPrepay>());
    // Order items are a separate service from sOrder, just as sAfterSaleItem is separate from
    // sAfterSale below. Code that uses both a record and its items depends on two registrations.
    service::mall::RegisterOrderItem(std::make_shared<logic::mall::sOrderItem>());
    service::mall::RegisterRecharge(std::make_shared<logic::mall::sRecharge>());
    service::mall::RegisterAfterSale(std::make_shared<logic::mall::sAfterSale>());
    service::mall::RegisterAfterSaleItem(std::make_shared<logic::mall::sAfterSaleItem>());
    // The one implementation defined in this file rather than in a logic class. It forwards to the
    // sOrder object registered above, so replacing the order service also changes what happens for
    // cargo insurance.
    service::mall::RegisterCargoInsurance(std::make_shared<OrderCargoInsurance>());
    service::mall::RegisterPaymentMethod(std::make_shared<logic::mall::sPaymentMethod>());
    // Console orders and the waybills of orders.
    service::admin::RegisterOrder(std::make_shared<logic::admin::sOrder>());
    service::admin::RegisterWayBillExp(std::make_shared<logic::admin::sWayBillExp>());
    service::admin::RegisterInternationalWaybill(std::make_shared<logic::admin::sInternationalWaybill>());
    service::admin::RegisterMemberPost(std::make_shared<logic::admin::sMemberPost>());
    // A third kind of configuration service, apart from the admin sConfig at the top of the list
    // and the two sMallConfig classes. Each sits behind its own interface, and none stands in for
    // another.
    service::sys::RegisterConfig(std::make_shared<logic::sys::sConfig>());
    service::sys::RegisterDict(std::make_shared<logic::sys::sDict>());
    // Staff sub-accounts, their shops, departments, notices.
    service::admin::RegisterSubmember(std::make_shared<logic::admin::sSubmember>());
    service::admin::RegisterSubmembershop(std::make_shared<logic::admin::sSubmembershop>());
    service::admin::RegisterDept(std::make_shared<logic::admin::sDept>());
    service::admin::RegisterNotice(std::make_shared<logic::admin::sNotice>());
    // Menus' administration (in sMenu above), roles and posts.
    service::admin::RegisterRole(std::make_shared<logic::admin::sRole>());
    service::admin::RegisterPost(std::make_shared<logic::admin::sPost>());
    // Shop categories of goods and their per-view texts.
    service::admin::RegisterCats(std::make_shared<logic::admin::sCats>());
    service::admin::RegisterCatsSub(std::make_shared<logic::admin::sCatsSub>());
    // Properties and values of goods, SKUs and the SKU tax table.
    service::admin::RegisterSkuProps(std::make_shared<logic::admin::sSkuProps>());
    // The Sub classes are services in their own right, listed directly after their main class:
    // properties, values and SKUs each have such a pair, while sMallSkuTax stands alone. A pair
    // shares no object here, so leaving out one line removes just that half.
    service::admin::RegisterSkuPropsSub(std::make_shared<logic::admin::sSkuPropsSub>());
    service::admin::RegisterSkuValues(std::make_shared<logic::admin::sSkuValues>());
    service::admin::RegisterSkuValuesSub(std::make_shared<logic::admin::sSkuValuesSub>());
    service::admin::RegisterSkus(std::make_shared<logic::admin::sSkus>());
    service::admin::RegisterSkusSub(std::make_shared<logic::admin::sSkusSub>());
    service::admin::RegisterMallSkuTax(std::make_shared<logic::admin::sMallSkuTax>());
    // Goods rows and their per-view copies.
    service::admin::RegisterGoods(std::make_shared<logic::admin::sGoods>());
    service::admin::RegisterGoodsSub(std::make_shared<logic::admin::sGoodsSub>());
    // Standard categories, their parameters and goods' parameter values.
    service::admin::RegisterScats(std::make_shared<logic::admin::sScats>());
    service::admin::RegisterGoodInfos(std::make_shared<logic::admin::sGoodInfos>());
    // The parameter values form a service separate from the parameters registered on the line
    // above.
    service::admin::RegisterGoodInfoValues(std::make_shared<logic::admin::sGoodInfoValues>());
    // Attachments.
    service::mall::RegisterUploads(std::make_shared<logic::mall::sUploads>());
    // Articles, article categories and their translation jobs.
    service::mall::RegisterArticle(std::make_shared<logic::mall::sArticle>());
    service::mall::RegisterArticleSub(std::make_shared<logic::mall::sArticleSub>());
    service::mall::RegisterArticleCats(std::make_shared<logic::mall::sArticleCats>());
    service::mall::RegisterArticleCatsSub(std::make_shared<logic::mall::sArticleCatsSub>());
    service::mall::RegisterSiteMap(std::make_shared<logic::mall::sSiteMap>());
    service::admin::RegisterTransTask(std::make_shared<logic::admin::sTransTask>());
    // UI phrases.
    service::admin::RegisterTrans(std::make_shared<logic::admin::sTrans>());
    // The storefront's phrase service, a different class from the admin sTrans above. Neither is
    // the sTransTask of the article group nor the sTranslate registered below, despite the similar
    // names.
    service::mall::RegisterTrans(std::make_shared<logic::mall::sTrans>());
    // The open API group's member service.
    service::api::RegisterMember(std::make_shared<logic::api::sMember>());
    // The sourcing platform's declaration and shipment receipts.
    service::api::RegisterPushOrderLog(std::make_shared<logic::api::sPushOrderLog>());
    // Freight templates (console) and freight calculation (storefront).
    service::admin::RegisterPostfee(std::make_shared<logic::admin::sPostfee>());
    service::mall::RegisterPostfee(std::make_shared<logic::mall::sPostfee>());
    service::admin::RegisterTranslate(std::make_shared<logic::admin::sTranslate>());
    service::mall::RegisterMallBenefitCode(std::make_shared<logic::mall::sMallBenefitCode>());
    // Product-import connections.
    service::admin::RegisterSyn(std::make_shared<logic::admin::sSyn>());

    // Queue drivers by `queue.driver`, and the workers of the topics built so far.
    queue::RegisterKafkaDriver();
    // The drivers are registered in three separate calls, with RocketMQ after most of the workers.
    // All three are registered whatever the configuration says; nothing in this function reads
    // `queue.driver`.
    queue::RegisterRedisDriver();
    // The first argument is the topic name, a plain string that the compiler cannot compare with
    // the name used by the code that publishes. Rename a topic in both places together.
    worker::RegisterWorker("send_email", worker::SendEmailWorker);
    // Takes no arguments, so the topics of these workers are chosen inside aiworker and do not
    // appear in this list.
    worker::aiworker::RegisterWorkers();
    // Topic and function names do not follow one pattern: "synchronize_products" is handled by
    // ProductsWorker and "google_url_index" by TopicGoogleUrlIndex. Search for the topic string to
    // find the handler of a message.
    worker::RegisterWorker("synchronize_products", worker::ProductsWorker);
    worker::RegisterWorker("order_flow", worker::OrderFlowWorker);
    worker::RegisterWorker("google_url_index", worker::TopicGoogleUrlIndex);
    queue::RegisterRocketMqDriver();
    // The lambda turns a member function call into the plain callable a worker needs. It captures
    // nothing and looks the log service up for each message, handing the body on unparsed. Note
    // the hyphen in this topic name, where the others here use underscores.
    worker::RegisterWorker("request-log", [](model::Context& ctx, const std::string& body) {
        service::sys::Log().QueueJob(ctx, body);
    });
}

// The order of the steps matters: whatever may run on its own comes after what it could rely on.
// Inject does not call RegisterServices, so the program has to call both.
void Inject() {
    // The order id generator: a host whose machine id cannot be found stops here.
    preorder::InitOrderIds();
    // Prepay ids have a set-up call of their own; initialising the order ids does not cover them.
    preorder::InitPrepayIds();
    // The stock event bus, before the first request publishes.
    eventdomain::InitStockEvent();
    provider::Inject();
    // Last, so that a scheduled job starts with the id generators, the event bus and the providers
    // already set up. If an earlier step throws, no job is started.
    cron::Start();
}

}  // namespace internal
