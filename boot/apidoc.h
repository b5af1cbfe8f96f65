// The API document tasks of the server: the split of the document into the console, storefront
// and open documents, and the route import that records every published path as an API
// resource of the permission system.
#pragma once

#include <string>
#include <string_view>

#include "internal/http/router.h"

namespace model {
class Context;
}

namespace boot {

// Writes <server.serverRoot>/openapi/admin_api.json, mall_api.json and open_api.json (the texts
// as written, zh-CN) and each in the other languages of the document (admin_api.en-US.json,
// ...; docController::DocFileName) from the record-bound routes (none under /docs, /oauth or /notify). An empty server root or a folder
// that cannot be made ends the process with status 1; a file that cannot be written is
// reported on standard error and the others are still written.
void WriteDividedDocs(const http::Router& router);

// Reads the document published at server.domain + server.openapiPath and, when
// server.openApiDoc is true, records each path as a resource (and puts console paths into the
// group of their tag). Throws when the document cannot be fetched or decoded; failures of
// single resources are skipped.
void ImportRout(model::Context& ctx);

// Publishes the server's own document at server.openapiPath (nothing when unset), in the
// language the request asks (docController::DocLanguageOf); each language's text is made on its first request,
// from the complete route table.
void PublishDoc(http::Router& router, http::RouterGroup& root);

}  // namespace boot
