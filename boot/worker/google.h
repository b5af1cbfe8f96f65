// Queue workers of the search-console tools.
#pragma once

#include <string>

#include "app/model/context.h"

namespace worker {

// "google_url_index": the daily URL-index check (IGoogle::UrlIndexCheck); the body is ignored.
// Its failure goes back to the listener, which leaves the message unacknowledged.
void TopicGoogleUrlIndex(model::Context& ctx, const std::string& body);

}  // namespace worker
