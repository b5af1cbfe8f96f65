/*
 * Builds the Swagger UI page as one string and writes it into the reply. Each handler names only
 * its document's base file; WritePage settles the place of the Swagger UI files and the language,
 * derives the document's address from them and replaces whatever the reply buffer held. The page
 * contains no API description itself: the browser fetches it from /openapi/ once the scripts have
 * loaded.
 */
#include "app/controller/docController/doc.h"

#include <stdexcept>

#include "app/middleware/middleware.h"
#include "internal/http/request.h"
#include "internal/openapi/translate.h"
#include "utility/cfgutil/cfgutil.h"

namespace docController {
namespace {

// The text as an HTML attribute value between double quotes.
std::string Attr(std::string_view text) {
    // One pass over the bytes escapes each character once, so the ampersand of an inserted entity
    // is not escaped again. UTF-8 text stays intact, since none of the four characters occurs
    // inside a multi-byte sequence.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Adds the one slash between the parts, so base must come without a trailing one, as SwaggerPage
// leaves it: "/swagger-ui" and "swagger-ui.css" give "/swagger-ui/swagger-ui.css".
std::string Asset(std::string_view base, std::string_view file) {
    return Attr(std::string(base) + "/" + std::string(file));
}

void WritePage(model::Context& ctx, std::string_view documentFile) {
    // Both the language and the reply are taken from the request, so nothing can be done without
    // one.
    if (!ctx.Request) throw std::runtime_error("no reply to write the document page into");
    std::string base = cfgutil::Get(kSwaggerUiBaseSetting);
    if (base.empty()) base = kSwaggerUiLocal;
    std::string lang = DocLanguageOf(*ctx.Request);
    http::Response& w = ctx.Request->Reply();
    w.ClearBuffer();
    w.SetHeader("Content-Type", "text/html; charset=utf-8");
    w.Write(SwaggerPage(base, "/openapi/" + DocFileName(documentFile, lang), lang));
}

}  // namespace

std::string DocLanguageOf(const http::Request& r) {
    auto it = r.Query().find("lang");
    if (it != r.Query().end() && !it->second.empty()) {
        // Only the first "lang" value counts. One that DocLanguage does not know comes back empty
        // and falls through to the locale instead of failing.
        std::string_view asked = openapi::DocLanguage(it->second.front());
        if (!asked.empty()) return std::string(asked);
    }
    return middleware::GetLocale(r);
}

std::string DocFileName(std::string_view file, std::string_view lang) {
    std::string name(file);
    if (lang.empty() || lang == openapi::kDocLanguages[0]) return name;
    // A name without ".json" makes rfind return npos, and substr then keeps it whole: "x" in fr-FR
    // becomes "x.fr-FR.json".
    return name.substr(0, name.rfind(".json")) + "." + std::string(lang) + ".json";
}

std::string SwaggerPage(std::string_view swaggerUiBase, std::string_view documentUrl, std::string_view lang) {
    while (!swaggerUiBase.empty() && swaggerUiBase.back() == '/') swaggerUiBase.remove_suffix(1);
    // The loop above drops every trailing slash, not just one: "/ui//" becomes "/ui", and "/"
    // becomes empty, which makes the assets start at the server root.
    std::string page;
    page +=
        "<!DOCTYPE html>\n"
        "<html lang=\"" +
        Attr(lang) +
        "\">\n"
        "<head>\n"
        "  <meta charset=\"utf-8\" />\n"
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
        "  <meta name=\"description\" content=\"SwaggerUI\" />\n"
        "  <title>SwaggerUI</title>\n";
    // The browser refuses a file whose digest differs, so a change of the Swagger UI version needs
    // new digests too. The crossorigin attribute is what lets it check a file loaded from another
    // host.
    page += "  <link rel=\"stylesheet\" href=\"" + Asset(swaggerUiBase, kSwaggerUiCss) + "\" integrity=\"" +
            std::string(kSwaggerUiCssSha384) + "\" crossorigin=\"anonymous\" />\n";
    page +=
        "</head>\n"
        "<body>\n"
        "<div id=\"swagger-ui\"></div>\n";
    // The two scripts define the globals SwaggerUIBundle and SwaggerUIStandalonePreset. The inline
    // script uses both, and waits for window.onload so that they have run by then.
    page += "<script src=\"" + Asset(swaggerUiBase, kSwaggerUiBundleJs) + "\" integrity=\"" +
            std::string(kSwaggerUiBundleJsSha384) + "\" crossorigin=\"anonymous\"></script>\n";
    page += "<script src=\"" + Asset(swaggerUiBase, kSwaggerUiStandalonePresetJs) + "\" integrity=\"" +
            std::string(kSwaggerUiStandalonePresetJsSha384) + "\" crossorigin=\"anonymous\"></script>\n";
    page +=
        "<script>\n"
        "  window.onload = () => {\n"
        "    window.ui = SwaggerUIBundle({\n"
        "      url: '" +
        std::string(documentUrl) +
        "',\n"
        "      dom_id: '#swagger-ui',\n"
        "      presets: [\n"
        "        SwaggerUIBundle.presets.apis,\n"
        "        SwaggerUIStandalonePreset\n"
        "      ],\n"
        "      layout: \"StandaloneLayout\",\n"
        "    });\n"
        "  };\n"
        "</script>\n"
        "</body>\n"
        "</html>\n";
    return page;
}

void cDoc::GetAdminAPIDoc(model::Context& ctx, const docForm::GetAdminAPIDocReq&) {
    WritePage(ctx, "admin_api.json");
}

void cDoc::GetMallAPIDoc(model::Context& ctx, const docForm::GetMallAPIDocReq&) {
    WritePage(ctx, "mall_api.json");
}

void cDoc::GetOpenAPIDoc(model::Context& ctx, const docForm::GetOpenAPIDocReq&) {
    WritePage(ctx, "open_api.json");
}

}  // namespace docController
