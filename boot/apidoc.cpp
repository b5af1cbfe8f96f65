/*
 * Turns the server's route table into OpenAPI JSON and reads such JSON back. WriteDividedDocs
 * sorts the routes by path prefix into three documents and writes each to disk once per language;
 * PublishDoc serves one document of the whole table over HTTP, building each language's text once
 * and keeping it. Both take the login rule from LoginFree and leave the other languages to
 * openapi::TranslateDocument, which works on the finished text. ImportRout goes the other way: it
 * fetches the published document by URL instead of asking the router, so a server must already be
 * answering there.
 */
#include "boot/apidoc.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/model/context.h"
#include "app/service/sys/resources.h"
#include "app/utils/auth.h"
#include "app/controller/docController/doc.h"
#include "internal/openapi/openapi.h"
#include "internal/openapi/translate.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/exithooks.h"

namespace boot {
namespace {

using Json = nlohmann::json;

// substr clamps the count, so a text shorter than the prefix compares unequal instead of throwing.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// libcurl may deliver one body in several pieces, hence the append. The data is not
// null-terminated, so its length is passed along, and returning anything but size * n would make
// curl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// One GET; a transport failure or a status other than 200 is an error.
std::string Fetch(const std::string& url) {
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Keeps libcurl from using signals for its timeouts, which does not mix with other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // The status must be read before the handle is freed, and the handle is freed before either
    // throw below, so no path leaks it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        throw std::runtime_error(std::string("Get \"") + url + "\": " + curl_easy_strerror(rc));
    // Redirects are not followed by default, so a 301 ends here as an error too.
    if (status != 200) throw std::runtime_error("Get \"" + url + "\": status " + std::to_string(status));
    return body;
}

// A missing key, a value that is no string and an obj that is no object all give "", which
// ImportRout treats as "not there".
std::string Text(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string FirstTag(const Json& op) {
    if (!op.is_object()) return {};
    auto it = op.find("tags");
    if (it == op.end() || !it->is_array() || it->empty() || !(*it)[0].is_string()) return {};
    return (*it)[0].get<std::string>();
}

// The text between the first and the second "/".
std::string FirstSegment(const std::string& path) {
    // "/admin/user" has its slashes at 0 and 6, so substr(1, 5) gives "admin". "/login" has no
    // second slash and gives "login"; a path without a slash gives "".
    size_t start = path.find('/');
    if (start == std::string::npos) return {};
    size_t end = path.find('/', start + 1);
    return path.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The login-free paths of the two guards, as the guards read them (business settings) at the
// time the document is made.
bool LoginFree(std::string_view guard, const std::string& path) {
    // The guard's prefix is cut off before the lookup: for AdminAuth "/admin/login" is asked as
    // "/login" (6 characters dropped, 5 for "/mall"). Another guard, or a path outside the guard's
    // prefix, is never login-free.
    model::Context ctx = model::Context::Background();
    if (guard == "AdminAuth" && StartsWith(path, "/admin"))
        return utils::auth::IsExceptLogin(ctx, std::string_view(path).substr(6));
    if (guard == "MallAuth" && StartsWith(path, "/mall"))
        return utils::mallAuth::IsExceptLogin(ctx, std::string_view(path).substr(5));
    return false;
}

}  // namespace

void WriteDividedDocs(const http::Router& router) {
    openapi::Document admin(false, LoginFree), mall(false, LoginFree), open(false, LoginFree);
    for (const auto& r : router.Routes()) {
        if (!r.route || !r.request) continue;
        if (StartsWith(r.path, "/docs") || StartsWith(r.path, "/oauth") || StartsWith(r.path, "/notify"))
            continue;
        std::string method = r.method;
        // These spellings become an empty method; a single method such as "GET" is handed on as it
        // is.
        if (method == "ALL" || method == "all" || method == "All") method.clear();
        openapi::Document& doc = StartsWith(r.path, "/admin")  ? admin
                                 : StartsWith(r.path, "/mall") ? mall
                                                               : open;
        // Caught per route, so that one route the document rejects is reported and the rest are
        // still added.
        try {
            doc.Add(r, r.path, method);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "add_apis:%s\n", e.what());
        }
    }
    std::string root = cfgutil::Get("server.serverRoot");
    if (root.empty()) {
        std::fprintf(stderr, "the config.yaml miss server.serverRoot is empty\n");
        utility::Exit(1);
    }
    std::filesystem::path dir = std::filesystem::path(root) / "openapi";
    // The error_code overloads report instead of throwing. create_directories sets ec anew, so the
    // test after it sees only the outcome of the creation.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "create openai path error: %s %s\n", dir.c_str(), ec.message().c_str());
            utility::Exit(1);
        }
    }
    const std::pair<const char*, const openapi::Document*> files[] = {
        {"admin_api.json", &admin}, {"mall_api.json", &mall}, {"open_api.json", &open}};
    for (const auto& [name, doc] : files) {
        // Dumped once per document, because each language is translated from this same text.
        const std::string text = doc->Dump();
        for (std::string_view lang : openapi::kDocLanguages) {
            std::filesystem::path file = dir / docController::DocFileName(name, lang);
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << openapi::TranslateDocument(text, lang);
            // Closing flushes the buffer, so a full disk may show only now; the stream is
            // therefore tested after it. A failed open is caught by the same test.
            out.close();
            if (!out) std::fprintf(stderr, "write %s failed\n", file.c_str());
        }
    }
}


void ImportRout(model::Context& ctx) {
    std::string url = cfgutil::Get("server.domain") + cfgutil::Get("server.openapiPath");
    spdlog::info("import routes from {}", url);
    Json doc = Json::parse(Fetch(url));  // a body that is no JSON throws
    bool create = cfgutil::GetBool("server.openApiDoc", false);
    // find on JSON that is not an object returns end(), so a body such as [] counts as having no
    // paths.
    auto paths = doc.find("paths");
    bool any = paths != doc.end() && paths->is_object();
    if (!create) {
        // Said on standard output and in the log, so that an import that records nothing is
        // never taken for one that did.
        std::string note = "route import: " + std::to_string(any ? paths->size() : 0) +
                           " paths read, no API resources recorded: server.openApiDoc is false "
                           "(set it to true to record the routes as resources)";
        std::printf("%s\n", note.c_str());
        std::fflush(stdout);
        spdlog::warn("{}", note);
        return;
    }
    if (!any) return;
    for (auto it = paths->begin(); it != paths->end(); ++it) {
        const Json& item = it.value();
        service::sys::SysResourceInput in;
        in.Path = it.key();
        in.Title = Text(item, "summary");
        in.Cat = FirstSegment(in.Path);
        // An absent operation becomes null, from which Text and FirstTag give "". The contains
        // test has to come first, since operator[] on a const object must not be given a missing
        // key.
        Json post = item.is_object() && item.contains("post") ? item["post"] : Json();
        Json get = item.is_object() && item.contains("get") ? item["get"] : Json();
        // get is looked at after post and so wins when both qualify. Method and Tags are settled
        // separately: with a post of summary "Save" and tag "User" and a get that has only the
        // summary "Read", Method is "get" and Tags is "User".
        if (!Text(post, "summary").empty()) in.Method = "post";
        if (!Text(get, "summary").empty()) in.Method = "get";
        if (!FirstTag(post).empty()) in.Tags = FirstTag(post);
        if (!FirstTag(get).empty()) in.Tags = FirstTag(get);
        // Two separate try blocks, so that the group step still runs when Create throws.
        try {
            service::sys::Resources().Create(ctx, in);
        } catch (const std::exception&) {
        }
        try {
            service::sys::Resources().CreateGroup(ctx, in);
        } catch (const std::exception&) {
        }
    }
}

void PublishDoc(http::Router& router, http::RouterGroup& root) {
    std::string path;
    try {
        path = cfgutil::Get("server.openapiPath");
    } catch (const cfgutil::ConfigError&) {
        return;  // without a configuration file nothing is published
    }
    if (path.empty()) return;
    // One text per language, each made on its first request.
    struct Text {
        // A once_flag can be neither copied nor moved, so the entries are built in place inside
        // the map.
        std::once_flag once;
        std::string text;
    };
    // Shared, so that the handler keeps the texts alive after this function returns and can itself
    // be copied.
    auto texts = std::make_shared<std::map<std::string, Text, std::less<>>>();
    // Every entry is created before the first request. The map's structure never changes
    // afterwards, so concurrent lookups need no lock and the iterator zh stays valid.
    for (std::string_view lang : openapi::kDocLanguages) (*texts)[std::string(lang)];
    auto zh = texts->find(openapi::kDocLanguages[0]);
    // The handler keeps only this pointer, so the router must outlive it.
    const http::Router* table = &router;
    root.Handle("GET", path, [texts, zh, table](http::Request& r) {
        // Made on the first request, whatever its language, so routes added after PublishDoc are
        // included, but none added after that request. If Generate throws, the flag stays unset
        // and the next request tries again.
        std::call_once(zh->second.once, [&] { zh->second.text = openapi::Generate(*table, LoginFree); });
        auto it = texts->find(docController::DocLanguageOf(r));
        if (it == texts->end()) it = zh;
        // The source text is complete here because of the call_once above. Each language has its
        // own flag, so translating one does not block requests for another that is ready.
        if (it != zh)
            std::call_once(it->second.once,
                           [&] { it->second.text = openapi::TranslateDocument(zh->second.text, it->first); });
        r.Reply().SetHeader("Content-Type", "application/json; charset=utf-8");
        r.Reply().Write(it->second.text);
    });
}

}  // namespace boot
