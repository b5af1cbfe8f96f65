// The API document pages (/docs): one Swagger UI page per document, the page itself the whole
// reply, showing the document in the language the request asks (DocLanguageOf). The browser
// loads Swagger UI 4.5.0 from `docs.swaggerUiBase`: by default kSwaggerUiLocal, the copy of the
// npm package swagger-ui-dist@4.5.0 that scripts/setup installs under the server root; a CDN by
// setting. Each file is checked against the digest of the package's own file.
#pragma once

#include <string>
#include <string_view>

#include "app/form/docForm/doc.h"
#include "app/model/context.h"

namespace http {
class Request;
}

namespace docController {

inline constexpr std::string_view kSwaggerUiBaseSetting = "docs.swaggerUiBase";
inline constexpr std::string_view kSwaggerUiLocal = "/swagger-ui";

// Subresource-integrity digests (sha384, base64) of the files of swagger-ui-dist@4.5.0.
inline constexpr std::string_view kSwaggerUiCss = "swagger-ui.css";
inline constexpr std::string_view kSwaggerUiCssSha384 =
    "sha384-pzdBB6iZwPIzBHgXle+9cgvKuMgtWNrBopXkjrWnKCi3m4uJsPPdLQ4IPMqRDirS";
inline constexpr std::string_view kSwaggerUiBundleJs = "swagger-ui-bundle.js";
inline constexpr std::string_view kSwaggerUiBundleJsSha384 =
    "sha384-xy3YXp34ftsoHshRtcUFjOl/M22B5OEHD5S9AjtVzQokz+BxNff8vNW08msKmH46";
inline constexpr std::string_view kSwaggerUiStandalonePresetJs = "swagger-ui-standalone-preset.js";
inline constexpr std::string_view kSwaggerUiStandalonePresetJsSha384 =
    "sha384-67Dt+EznqwOy4Q+qrAtv8QY9b5c3odJnkNUt1eYWaZ7xxZygTv0fSENJCA7ueNBM";

// The page that shows the document at `documentUrl`, loading Swagger UI from `swaggerUiBase`
// (a trailing "/" is dropped); `lang` is the page's language.
std::string SwaggerPage(std::string_view swaggerUiBase, std::string_view documentUrl,
                        std::string_view lang = "zh-CN");

// The language a request asks the API document in: the query's "lang" when it is zh-CN, en-US or
// fr-FR, else the request's locale (cookie "vsf-locale" or "admin_locale", header "Admin-Locale";
// zh-CN by default).
std::string DocLanguageOf(const http::Request& r);

// The file of a divided document in a language: "admin_api.json" in zh-CN (or no language),
// "admin_api.en-US.json" in en-US.
std::string DocFileName(std::string_view file, std::string_view lang);

struct cDoc {
    void GetAdminAPIDoc(model::Context& ctx,
                        const docForm::GetAdminAPIDocReq& req);                     // /openapi/admin_api.json
    void GetMallAPIDoc(model::Context& ctx, const docForm::GetMallAPIDocReq& req);  // /openapi/mall_api.json
    void GetOpenAPIDoc(model::Context& ctx, const docForm::GetOpenAPIDocReq& req);  // /openapi/open_api.json
};

}  // namespace docController
