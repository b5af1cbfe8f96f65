// A shop for placement bursts over real server processes (servers.h): shop 801 on the domain
// "scale.test" (USD) with one warehouse and two SKUs on the shelf, shipped by the platform
// shop's freight, and buyers with one address each (address id = member id).
//
//   testsupport::LoadServerSchema(db);            // schema, version, the platform shop
//   testsupport::placementshop::Seed(db, 50001, 120);
//   testsupport::placementshop::Stock(placementshop::kHotSku, 25);
//   int64_t code = testsupport::placementshop::Place(port, token, 50001, placementshop::kHotSku);
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/env.h"

namespace testsupport {

// The system's schema in the scratch database, the version of TarvoDir's file `version` (so
// that no start installs anything) and the platform shop (1), whose freight every shop uses.
void LoadServerSchema(const ScratchDb& db);

namespace placementshop {

inline constexpr const char* kCookie = "domain=scale.test; vsf-currency=USD";
inline constexpr int64_t kShop = 801;
inline constexpr int64_t kWarehouse = 8101;
inline constexpr int64_t kPlentySku = 8001;
inline constexpr int64_t kHotSku = 8002;

// The shop, its SKUs and the members firstMember .. firstMember + members - 1 with their
// addresses.
void Seed(const ScratchDb& db, int64_t firstMember, int members);
// Makes `units` of the SKU free in the warehouse: its stock row and its pool count (the default
// Redis group, its prefix), as testsupport::FreeUnits.
void Stock(int64_t sku, int64_t units);
// The placement body of one unit of the SKU to the member's address, for the checkout `serial`
// (a retry of one checkout names the same).
std::string Body(int64_t member, int64_t sku, const std::string& serial = "s1");
// Places one unit for the member on the server at `port`, again while the stock lock is busy
// (3105; a back-off growing to 50 ms, for 90 s at most); answers the reply's code (-2 for a
// reply that is no envelope) and puts the last reply's body in `reply` when given.
int64_t Place(uint16_t port, const std::string& token, int64_t member, int64_t sku, std::string* reply = nullptr,
              const std::string& serial = "s1");

// A storefront member's token, as a sign-in gives it.
std::string TokenOf(int64_t member);
// The code of a storefront call (POST, body "{}") with the member's token on the shop's domain;
// -2 for a reply that is no envelope.
int64_t MallCode(uint16_t port, const std::string& target, const std::string& token);

}  // namespace placementshop
}  // namespace testsupport
