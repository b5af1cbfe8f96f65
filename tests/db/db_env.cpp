/*
 * Gives the data-layer tests one scratch database with four tables, emptied on request. The first
 * call of Fresh creates the database, points the configuration at it and creates the tables; later
 * calls only empty them. Tests therefore share the tables and must call Fresh before relying on
 * their content.
 */
#include "tests/db/db_env.h"

namespace dbtest {
namespace {

const testsupport::ScratchDb& Scratch() {
    static testsupport::ScratchDb scratch;
    // A static initialiser runs once, even with several threads. The scratch database comes first
    // because the configuration needs its name.
    static bool ready = [] {
        testsupport::WriteTestConfig(scratch.Name(), testsupport::UniqueName("dbtest:"));
        db::DB().Reload();
        scratch.Exec(R"(
CREATE TABLE t_item (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  shop_id BIGINT NOT NULL DEFAULT 0,
  name VARCHAR(191) NOT NULL DEFAULT '',
  price DECIMAL(12,2) NOT NULL DEFAULT 0,
  qty INT NOT NULL DEFAULT 0,
  note TEXT NULL,
  money DECIMAL(20,5) NOT NULL DEFAULT 0,
  big BIGINT UNSIGNED NOT NULL DEFAULT 0,
  ratio DOUBLE NOT NULL DEFAULT 0,
  flag TINYINT NOT NULL DEFAULT 0,
  image_url1 VARCHAR(255) NOT NULL DEFAULT '',
  created_at DATETIME NULL,
  updated_at DATETIME NULL,
  UNIQUE KEY uk_shop_name (shop_id, name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE TABLE t_tag (
  tag_id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  item_id BIGINT NOT NULL,
  label VARCHAR(64) NOT NULL,
  create_at DATETIME NULL,
  update_at DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
CREATE TABLE t_log (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  worker INT NOT NULL,
  seq INT NOT NULL
) ENGINE=InnoDB;
CREATE TABLE t_counter (
  id BIGINT NOT NULL PRIMARY KEY,
  n BIGINT NOT NULL DEFAULT 0
) ENGINE=InnoDB;
)");
        return true;
    }();
    (void)ready;
    return scratch;
}

}  // namespace

const testsupport::ScratchDb& Fresh() {
    const auto& s = Scratch();
    // TRUNCATE also restarts AUTO_INCREMENT, so ids begin at 1 again.
    s.Exec("TRUNCATE t_item; TRUNCATE t_tag; TRUNCATE t_log; TRUNCATE t_counter;");
    return s;
}

}  // namespace dbtest
