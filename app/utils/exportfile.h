// Finished exports kept for the console caller who asked for them, outside every folder the
// server publishes: "var/exports/<shop>/<32 hex>.xlsx" under the working directory, made when
// missing (only the owner may enter it). A file is handed out once, to a console caller of its
// shop (`Take`, which removes it), and any file older than kExportLife is removed by the next
// export or fetch (`Sweep`).
//
//   std::string path = exportfile::NewPath(shopId, name);   // write the sheet there
//   std::string bytes = exportfile::Take(shopId, name);     // NO_DATA when absent or taken
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace exportfile {

inline constexpr const char* kFolder = "var/exports/";
inline constexpr std::chrono::minutes kExportLife{15};
// The console path that hands a finished export out; the file's name follows "?name=".
inline constexpr const char* kFetchPath = "/admin/order/export/file";

// Whether the name is one an export makes: 32 lower-case hex digits and ".xlsx".
bool ValidName(std::string_view name);
// The shop's folder (made when missing) joined with the name; the name must be valid (2002
// REQUEST_PARAMETER_WRONG otherwise).
std::string NewPath(int64_t shopId, std::string_view name);
// The bytes of the shop's export of that name, and the file removed. NO_DATA when there is no
// such file (another shop's, taken already, swept, or a name no export makes).
std::string Take(int64_t shopId, std::string_view name);
// Removes the exports of every shop older than kExportLife; failures are logged.
void Sweep();

}  // namespace exportfile
