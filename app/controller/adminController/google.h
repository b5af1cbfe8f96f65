// The console's search-console tools (/admin/google/...): the Google authorisation callback and
// the site tools, for the caller's authorisation in the caller's shop.
#pragma once

#include <string>

#include "app/form/adminForm/google.h"
#include "app/model/context.h"

namespace adminController {

inline constexpr const char* kGoogleCallbackTemplate = "./resource/template/admin/google/callback.phtml";

struct sitemapGoogle {
    // Stores the token of an issued state and writes the callback page (no envelope); failures
    // answer as envelopes.
    void OauthCallback(model::Context& ctx, const adminForm::GoogleOauthCallbackReq& req);
    adminForm::GoogleListRes List(model::Context& ctx, const adminForm::GoogleListReq& req);
    adminForm::GoogleOauthUrlRes Add(model::Context& ctx, const adminForm::GoogleAddReq& req);
    adminForm::GoogleOauthUrlRes Submit(model::Context& ctx, const adminForm::GoogleSubmitReq& req);
    adminForm::GoogleUrlIndexRes UrlIndex(model::Context& ctx, const adminForm::GoogleUrlIndexReq& req);
    adminForm::GoogleSearchRes Search(model::Context& ctx, const adminForm::GoogleSearchReq& req);
};

// The template file rendered without variables: its text as it stands.
std::string RenderTemplate(const std::string& path);

}  // namespace adminController
