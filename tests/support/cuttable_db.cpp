/*
 * Builds a scratch database, a forwarder in front of the real server and a key prefix, then writes
 * a configuration that names the forwarder's port. The file has to be final before the database
 * layer reloads.
 */
#include "tests/support/cuttable_db.h"

#include <fstream>
#include <regex>

#include "db/database.h"
#include "internal/i18n/i18n.h"
#include "internal/inject.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"

namespace testsupport {

CuttableDb::CuttableDb(const std::string& prefixName)
    : db_(std::make_unique<ScratchDb>()),
      proxy_(std::make_unique<TcpProxy>(static_cast<uint16_t>(TestDbParams().port))),
      prefix_(UniqueName(prefixName) + ":") {
    LoadSchema(*db_);
    std::string path = WriteTestConfig(db_->Name(), prefix_,
                                       "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
                                       "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n");
    // The code under test reaches the database through the forwarder.
    std::string config = Slurp(path);
    // Only a line holding nothing but a four-blank indent and a numeric port matches; the Redis
    // port sits inside an address string and stays.
    config = std::regex_replace(config, std::regex("\n    port: \\d+\n"),
                                "\n    port: " + std::to_string(proxy_->Port()) + "\n");
    std::ofstream(path, std::ios::trunc) << config;
    db::DB().Reload();
    internal::RegisterServices();
    i18n::SetLanguages({"zh-CN", "en-US", "fr-FR"}, SourceDir() + "/i18n");
}

CuttableDb::~CuttableDb() {
    // Dropping the database needs no forwarder: ScratchDb connects to the server's own port.
    proxy_.reset();
    DropRedisKeys(prefix_);
    db_.reset();
}

}  // namespace testsupport
