/*
 * Keeps the sync settings of each shop in admin_syn_config and prepares the API address for a
 * connection. Add seals the app secret and the token before they are stored, and List opens them
 * again; both build the same context from column and shop, or the texts would not open. Target
 * touches no table: it splits the URL, checks the host through resolve_ and returns the URL with a
 * pinned address.
 */
#include "app/logic/admin/syn/syn.h"

#include <string_view>
#include <utility>

#include "app/dao/admin_syn_config.h"
#include "utility/datetime.h"
#include "utility/secret/secret.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The cipher texts of a row are bound to their column and shop: copied to another shop's row
// they do not open.
std::string SealContext(std::string_view column, int64_t shopId) {
    // Column "token" of shop 12 gives "admin_syn_config.token:12". Changing this format would
    // leave the stored cipher texts unreadable.
    return "admin_syn_config." + std::string(column) + ":" + std::to_string(shopId);
}

std::string Seal(std::string_view column, int64_t shopId, const std::string& plain) {
    // An empty secret is stored empty, not as the cipher text of nothing.
    if (plain.empty()) return {};
    return secret::Encrypt(plain, SealContext(column, shopId));
}

// Rows written before secrets were sealed read as they stand.
std::string Open(std::string_view column, int64_t shopId, const std::string& stored) {
    if (!secret::IsEncrypted(stored)) return stored;
    // A cipher text that does not open reads as empty, so one bad row does not fail the whole
    // list.
    return secret::Decrypt(stored, SealContext(column, shopId)).value_or("");
}

[[noreturn]] void Refuse(const std::string& why) {
    // Keeps the code of the common parameter error and adds the reason after "::".
    throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(), "REQUEST_PARAMETER_WRONG::" + why);
}

}  // namespace

sSyn::sSyn(stringutil::AddressResolver resolve) : resolve_(std::move(resolve)) {}

std::vector<entity::AdminSynConfig> sSyn::List(model::Context& ctx, int64_t shopId, int64_t id) {
    const auto& c = dao::AdminSynConfig.Columns();
    // Database errors are answered as they come (code 1 with their text).
    auto q = dao::AdminSynConfig.Ctx(ctx).Where(c.ShopId, shopId);
    // An id of 0 lists all settings of the shop.
    if (id != 0) q = q.Where(c.Id, id);
    auto rows = q.OrderAsc(c.Id).All<entity::AdminSynConfig>();
    for (auto& row : rows) {
        row.AppSecret = Open(c.AppSecret, row.ShopId, row.AppSecret);
        row.Token = Open(c.Token, row.ShopId, row.Token);
    }
    return rows;
}

int64_t sSyn::Add(model::Context& ctx, int64_t shopId, int64_t id, const std::string& apiUrl,
                  const std::string& synType, const std::string& appKey, const std::string& appSecret,
                  const std::string& token, const std::string& data) {
    const auto& c = dao::AdminSynConfig.Columns();
    // The mask sent back means the secret was not changed, so the stored value stays. An empty
    // text is different: on an update it clears the value.
    const bool keepSecret = appSecret == secret::kMask, keepToken = token == secret::kMask;
    if (id > 0) {
        db::Data set{{c.ApiUrl, apiUrl}, {c.SynType, synType}, {c.AppKey, appKey}, {c.Data, data}};
        if (!keepSecret) set.Set(c.AppSecret, Seal(c.AppSecret, shopId, appSecret));
        if (!keepToken) set.Set(c.Token, Seal(c.Token, shopId, token));
        // With another shop's id the filter matches nothing, and the id is returned all the same.
        dao::AdminSynConfig.Ctx(ctx).Where(c.Id, id).Where(c.ShopId, shopId).Update(set);
        return id;
    }
    entity::AdminSynConfig row;
    row.ShopId = shopId;
    row.SynType = synType;
    row.ApiUrl = apiUrl;
    row.AppKey = appKey;
    // A new row has no earlier secret to keep, so the mask is stored as empty and not taken for a
    // secret.
    row.AppSecret = keepSecret ? std::string() : Seal(c.AppSecret, shopId, appSecret);
    row.Token = keepToken ? std::string() : Seal(c.Token, shopId, token);
    row.Data = data;
    row.CreateTime = utility::DateTime::Now();
    return dao::AdminSynConfig.Ctx(ctx).InsertAndGetId(row);
}

void sSyn::Delete(model::Context& ctx, int64_t shopId, int64_t id) {
    const auto& c = dao::AdminSynConfig.Columns();
    dao::AdminSynConfig.Ctx(ctx).Where(c.Id, id).Where(c.ShopId, shopId).Delete();
}

service::admin::SynTarget sSyn::Target(const std::string& apiUrl) {
    if (!stringutil::EqualFold(std::string_view(apiUrl).substr(0, 8), "https://"))
        Refuse("api_url must start with https://");
    std::string hostPort = stringutil::GetHostFromUrl(apiUrl);
    if (hostPort.empty()) Refuse("api_url names no host");
    std::string host = hostPort, port = "443";
    // An IPv6 host contains colons itself, so its port is looked for only behind the bracket:
    // "[a::b]:8443" gives host a::b and port 8443.
    if (host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) Refuse("api_url names no host");
        if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
        host = host.substr(1, close - 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // Catches "host:" and ":8443", where one side of the colon is empty.
    if (host.empty() || port.empty()) Refuse("api_url names no host");
    auto checked = stringutil::CheckPublicHost(host, resolve_);
    if (checked.address.empty()) Refuse("api_url " + checked.refusal);
    // The address that was checked is the one pinned, so the connection need not rely on a second
    // lookup that could answer differently.
    return {apiUrl, {stringutil::PinEntry(host, port, checked.address)}};
}

}  // namespace logic::admin
