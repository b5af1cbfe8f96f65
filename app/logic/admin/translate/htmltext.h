// The text steps of HTML translation: trimming, the text escaper, chunking and the chunk JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/service/admin/translate.h"

namespace logic::admin::translate {

// Without leading and trailing Unicode white space (the no-break space included).
std::string_view TrimSpace(std::string_view s);
// "&", "'", "<", ">", '"' and carriage return as "&amp;", "&#39;", "&lt;", "&gt;", "&#34;", "&#13;".
std::string EscapeText(std::string_view s);
// Appends s as a JSON string; "<", ">" and "&" as \u003c, \u003e and \u0026, as are U+2028,
// U+2029; a byte that is not UTF-8 as \ufffd.
void WriteJsonString(std::string& out, std::string_view s);
// Consecutive runs of at most 1024 text bytes (a longer text alone); no chunk is empty.
std::vector<service::admin::TextTable> Chunks(const service::admin::TextTable& texts);
// {"<n>":"<text>",...} in ascending number, no white space.
std::string ChunkJson(const service::admin::TextTable& chunk);

}  // namespace logic::admin::translate
