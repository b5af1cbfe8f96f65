// The UI-string translation commands: documentAdminTrans and documentMallTrans fill the missing
// translations of `admin_trans` and `mall_trans` through the AI translator (shop 1 pays);
// translate turns the back end's Chinese catalogue into English and French catalogue files
// through the chat-completion service directly.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace model {
class Context;
}

namespace boot {

// One target of translate: the code and its Chinese name.
using CatalogueTarget = std::pair<std::string, std::string>;

// kind "admin" (`admin_trans`) or "mall" (`mall_trans`): every language of the "lang" setting
// other than the default, in pages of 50 source rows of the default language; a page's
// missing strings go to the translator in one call. A missing "lang" setting throws.
void TransJob(model::Context& ctx, const std::string& kind);

// translate: "./i18n/zh-CN.toml" into "./i18n/en.toml" and "./i18n/fr.toml", which must exist
// and are emptied first, in batches of 50. Throws with a clear error when the API key is unset,
// a target file cannot be opened or the source cannot be read, before any request.
void Trans(model::Context& ctx);
// One batch (a JSON object of keys to texts) for every target, each appended as a TOML block to
// its file. A failed call gives up the batch's remaining targets.
void NewDoJob(model::Context& ctx, const std::string& batch, const std::vector<CatalogueTarget>& targets);

}  // namespace boot
