-- The close job's repair reads the recent closed orders along (status, create_time); the key on
-- status alone is its prefix and goes.
ALTER TABLE `mall_order` ADD INDEX IF NOT EXISTS `idx_status_create_time` (`status`,`create_time`), DROP INDEX IF EXISTS `idx_status`;
-- The partner's tax rates keep the signed time they came with: an older receipt never replaces a newer rate.
ALTER TABLE `mall_sku_tax` ADD COLUMN IF NOT EXISTS `rate_time` datetime NULL DEFAULT NULL COMMENT 'signed time of the partner''s rate (the newest one received wins)' AFTER `update_time`;
-- Indexes of the console's and storefront's lists: each page is read along an index range of
-- its shop (orders by time, and by status and time; after-sales by time; goods by shelf state
-- and gift mark with their titles, so that a title search reads no goods rows) and the request
-- log along the merchant's own rows and by error code. Built in place while writes go on; each
-- statement may run again.
ALTER TABLE `mall_order` ADD INDEX IF NOT EXISTS `idx_shop_id_create_time_id` (`shop_id`,`create_time`,`id`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `mall_order` ADD INDEX IF NOT EXISTS `idx_shop_id_status_create_time_id` (`shop_id`,`status`,`create_time`,`id`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `mall_after_sales` ADD INDEX IF NOT EXISTS `idx_shop_id_create_time` (`shop_id`,`create_time`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `mall_after_sales` DROP INDEX IF EXISTS `idx_shop_id`;
ALTER TABLE `mall_goods` ADD INDEX IF NOT EXISTS `idx_shop_id_on_shelves_isgift_good_id_title` (`shop_id`,`on_shelves`,`isgift`,`good_id`,`title`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `mall_goods` ADD INDEX IF NOT EXISTS `idx_shop_id_isgift_good_id_title` (`shop_id`,`isgift`,`good_id`,`title`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `mall_goods` DROP INDEX IF EXISTS `idx_shop_id`;
ALTER TABLE `sys_log` ADD INDEX IF NOT EXISTS `idx_app_id_member_id` (`app_id`,`member_id`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `sys_log` ADD INDEX IF NOT EXISTS `idx_error_code` (`error_code`), ALGORITHM=INPLACE, LOCK=NONE;
-- A merchant's own rows by error code, and by time: read along their keys, not merged from two.
ALTER TABLE `sys_log` ADD INDEX IF NOT EXISTS `idx_app_id_member_id_error_code` (`app_id`,`member_id`,`error_code`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `sys_log` ADD INDEX IF NOT EXISTS `idx_app_id_member_id_created_at` (`app_id`,`member_id`,`created_at`), ALGORITHM=INPLACE, LOCK=NONE;
-- The request log's rows carry a key of their own: a row that reached the database by two roads
-- (the queue and a direct write while the broker was away) is written once.
ALTER TABLE `sys_log` ADD COLUMN IF NOT EXISTS `log_key` varchar(32) COLLATE utf8mb4_nopad_bin NOT NULL DEFAULT '' COMMENT 'the row''s own key, drawn when the request was served: a row whose key is written already is not written again' AFTER `updated_at`, ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `sys_log` ADD INDEX IF NOT EXISTS `idx_log_key` (`log_key`), ALGORITHM=INPLACE, LOCK=NONE;
-- The customers who joined a shop since the grade pass before.
ALTER TABLE `mall_shop_member` ADD INDEX IF NOT EXISTS `idx_create_time` (`create_time`);
-- The console dashboard: the best-selling goods read along (shop, sales); the figures of the
-- shops' past days kept in their own tables, and the triggers that note the changes of the
-- orders they count.
ALTER TABLE `mall_goods` ADD INDEX IF NOT EXISTS `idx_shop_id_sales_num` (`shop_id`,`sales_num`), ALGORITHM=INPLACE, LOCK=NONE;
CREATE TABLE IF NOT EXISTS `mall_tongji_day` (
  `shop_id` bigint NOT NULL DEFAULT 0 COMMENT 'shop id',
  `day` char(10) NOT NULL DEFAULT '' COMMENT 'day of the orders'' create_time, YYYY-MM-DD (UTC)',
  `orders` bigint NOT NULL DEFAULT 0 COMMENT 'orders created that day',
  `paid_orders` bigint NOT NULL DEFAULT 0 COMMENT 'of them in a paid state',
  `unpaid_orders` bigint NOT NULL DEFAULT 0 COMMENT 'of them waiting for payment or closed',
  `wait_pay` bigint NOT NULL DEFAULT 0 COMMENT 'of them in ORDER_WAIT_PAYMENT',
  `wait_ship` bigint NOT NULL DEFAULT 0 COMMENT 'of them in ORDER_WAIT_SHIP',
  `wait_receipt` bigint NOT NULL DEFAULT 0 COMMENT 'of them in ORDER_WAIT_RECEIPT',
  `refunded` bigint NOT NULL DEFAULT 0 COMMENT 'of them in ORDER_REFUNDED',
  `payment` decimal(20,2) NOT NULL DEFAULT 0 COMMENT 'payments of all of them',
  `paid_payment` decimal(20,2) NOT NULL DEFAULT 0 COMMENT 'payments of those in a paid state',
  PRIMARY KEY (`shop_id`,`day`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='the console dashboard''s figures of a shop''s past days: one row per day with orders before the shop''s done_day (mall_tongji_shop), counted from mall_order';
CREATE TABLE IF NOT EXISTS `mall_tongji_member` (
  `shop_id` bigint NOT NULL DEFAULT 0 COMMENT 'shop id',
  `member_id` bigint NOT NULL DEFAULT 0 COMMENT 'customer (storefront member) id',
  `total` decimal(20,2) NOT NULL DEFAULT 0 COMMENT 'payments of the customer''s orders',
  PRIMARY KEY (`shop_id`,`member_id`),
  KEY `idx_shop_id_total_member_id` (`shop_id`,`total`,`member_id`),
  KEY `idx_member_id` (`member_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='the console dashboard''s sum of payments of each customer''s orders in a shop created before the shop''s done_day (mall_tongji_shop)';
CREATE TABLE IF NOT EXISTS `mall_tongji_shop` (
  `shop_id` bigint NOT NULL DEFAULT 0 COMMENT 'shop id',
  `done_day` char(10) NOT NULL DEFAULT '' COMMENT 'the orders created before this day (YYYY-MM-DD, UTC) are in mall_tongji_day and mall_tongji_member; empty: none yet',
  PRIMARY KEY (`shop_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='how far the console dashboard''s kept figures of a shop reach';
CREATE TABLE IF NOT EXISTS `mall_tongji_stale` (
  `shop_id` bigint NOT NULL DEFAULT 0 COMMENT 'shop id',
  `day` char(10) NOT NULL DEFAULT '' COMMENT 'day of the order''s create_time, YYYY-MM-DD (UTC)',
  `member_id` bigint NOT NULL DEFAULT 0 COMMENT 'customer (storefront member) id',
  PRIMARY KEY (`shop_id`,`day`,`member_id`),
  KEY `idx_member_id` (`member_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='changes of orders already in the dashboard''s kept figures (written by the triggers of mall_order): the day and customer to count again';
CREATE TRIGGER IF NOT EXISTS `mall_order_tongji_insert` AFTER INSERT ON `mall_order` FOR EACH ROW
  INSERT IGNORE INTO `mall_tongji_stale` (`shop_id`, `day`, `member_id`)
  SELECT s.`shop_id`, DATE_FORMAT(NEW.`create_time`, '%Y-%m-%d'), NEW.`member_id` FROM `mall_tongji_shop` s
  WHERE NEW.`create_time` < UTC_DATE() AND s.`shop_id` = NEW.`shop_id`
    AND DATE_FORMAT(NEW.`create_time`, '%Y-%m-%d') < s.`done_day` LOCK IN SHARE MODE;
-- The update's marks as two statements of one shop row each (the day before and after the
-- change), so that a write of today's order stops at its first test.
DROP TRIGGER IF EXISTS `mall_order_tongji_update`;
CREATE TRIGGER IF NOT EXISTS `mall_order_tongji_update_old` AFTER UPDATE ON `mall_order` FOR EACH ROW
  INSERT IGNORE INTO `mall_tongji_stale` (`shop_id`, `day`, `member_id`)
  SELECT s.`shop_id`, DATE_FORMAT(OLD.`create_time`, '%Y-%m-%d'), OLD.`member_id` FROM `mall_tongji_shop` s
  WHERE OLD.`create_time` < UTC_DATE() AND s.`shop_id` = OLD.`shop_id`
    AND NOT (OLD.`status` <=> NEW.`status` AND OLD.`payment` <=> NEW.`payment` AND OLD.`shop_id` <=> NEW.`shop_id`
             AND OLD.`member_id` <=> NEW.`member_id` AND OLD.`create_time` <=> NEW.`create_time`)
    AND DATE_FORMAT(OLD.`create_time`, '%Y-%m-%d') < s.`done_day` LOCK IN SHARE MODE;
CREATE TRIGGER IF NOT EXISTS `mall_order_tongji_update_new` AFTER UPDATE ON `mall_order` FOR EACH ROW FOLLOWS `mall_order_tongji_update_old`
  INSERT IGNORE INTO `mall_tongji_stale` (`shop_id`, `day`, `member_id`)
  SELECT s.`shop_id`, DATE_FORMAT(NEW.`create_time`, '%Y-%m-%d'), NEW.`member_id` FROM `mall_tongji_shop` s
  WHERE NEW.`create_time` < UTC_DATE() AND s.`shop_id` = NEW.`shop_id`
    AND NOT (OLD.`status` <=> NEW.`status` AND OLD.`payment` <=> NEW.`payment` AND OLD.`shop_id` <=> NEW.`shop_id`
             AND OLD.`member_id` <=> NEW.`member_id` AND OLD.`create_time` <=> NEW.`create_time`)
    AND DATE_FORMAT(NEW.`create_time`, '%Y-%m-%d') < s.`done_day` LOCK IN SHARE MODE;
CREATE TRIGGER IF NOT EXISTS `mall_order_tongji_delete` AFTER DELETE ON `mall_order` FOR EACH ROW
  INSERT IGNORE INTO `mall_tongji_stale` (`shop_id`, `day`, `member_id`)
  SELECT s.`shop_id`, DATE_FORMAT(OLD.`create_time`, '%Y-%m-%d'), OLD.`member_id` FROM `mall_tongji_shop` s
  WHERE OLD.`create_time` < UTC_DATE() AND s.`shop_id` = OLD.`shop_id`
    AND DATE_FORMAT(OLD.`create_time`, '%Y-%m-%d') < s.`done_day` LOCK IN SHARE MODE;
-- The storefront sitemap reads the goods' slugs, images and titles (the last along
-- idx_shop_id_isgift_good_id_title) and the views' slugs and titles along keys that hold them,
-- not the rows with their descriptions; built in place while writes go on, each statement may
-- run again. The view rows' key on shop_id alone is a prefix of the new ones and goes.
ALTER TABLE `mall_goods` ADD INDEX IF NOT EXISTS `idx_shop_id_good_id_slug` (`shop_id`,`good_id`,`slug`), ADD INDEX IF NOT EXISTS `idx_shop_id_good_id_image_url` (`shop_id`,`good_id`,`image_url`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `mall_goods_sub` ADD INDEX IF NOT EXISTS `idx_shop_id_view_id_good_id_slug` (`shop_id`,`view_id`,`good_id`,`slug`), ADD INDEX IF NOT EXISTS `idx_shop_id_view_id_good_id_title` (`shop_id`,`view_id`,`good_id`,`title`), ALGORITHM=INPLACE, LOCK=NONE;
ALTER TABLE `mall_goods_sub` DROP INDEX IF EXISTS `idx_shop_id`;
-- The request log's totals: the counters are counted afresh from the rows while the log is
-- locked, and the triggers that keep them are made under the same lock, so no row is counted
-- twice or missed, and a run after a stop half-way leaves them exact too.
CREATE TABLE IF NOT EXISTS `sys_log_count` (
  `app_id` varchar(64) NOT NULL DEFAULT '' COMMENT 'application id, as the rows have it',
  `member_id` int NOT NULL DEFAULT 0 COMMENT 'the console account of the console''s rows (app_id "admin"); 0 for the others',
  `slot` int NOT NULL DEFAULT 0 COMMENT 'row id modulo 16',
  `n` bigint NOT NULL DEFAULT 0 COMMENT 'rows',
  PRIMARY KEY (`app_id`,`member_id`,`slot`),
  KEY `idx_member_id` (`member_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='the number of request-log rows, kept by the triggers of sys_log: per application, per console account for the console''s rows (0 for the others), spread over 16 slots by row id so that concurrent writes of one application seldom wait on one row';
LOCK TABLES `sys_log` WRITE, `sys_log_count` WRITE;
DELETE FROM `sys_log_count`;
INSERT INTO `sys_log_count` (`app_id`, `member_id`, `slot`, `n`)
  SELECT `app_id`, IF(`app_id` = 'admin', `member_id`, 0), `id` % 16, COUNT(*) FROM `sys_log` GROUP BY 1, 2, 3;
CREATE TRIGGER IF NOT EXISTS `sys_log_count_insert` AFTER INSERT ON `sys_log` FOR EACH ROW
  INSERT INTO `sys_log_count` (`app_id`, `member_id`, `slot`, `n`)
  VALUES (NEW.`app_id`, IF(NEW.`app_id` = 'admin', NEW.`member_id`, 0), NEW.`id` % 16, 1)
  ON DUPLICATE KEY UPDATE `n` = `n` + 1;
CREATE TRIGGER IF NOT EXISTS `sys_log_count_update` AFTER UPDATE ON `sys_log` FOR EACH ROW
  INSERT INTO `sys_log_count` (`app_id`, `member_id`, `slot`, `n`)
  SELECT c.`app_id`, c.`member_id`, c.`slot`, c.`n` FROM (
    SELECT OLD.`app_id` AS `app_id`, IF(OLD.`app_id` = 'admin', OLD.`member_id`, 0) AS `member_id`,
           OLD.`id` % 16 AS `slot`, -1 AS `n`
    UNION ALL SELECT NEW.`app_id`, IF(NEW.`app_id` = 'admin', NEW.`member_id`, 0), NEW.`id` % 16, 1) c
  WHERE NOT (OLD.`app_id` <=> NEW.`app_id` AND OLD.`member_id` <=> NEW.`member_id` AND OLD.`id` <=> NEW.`id`)
  ON DUPLICATE KEY UPDATE `n` = `sys_log_count`.`n` + VALUES(`n`);
CREATE TRIGGER IF NOT EXISTS `sys_log_count_delete` AFTER DELETE ON `sys_log` FOR EACH ROW
  INSERT INTO `sys_log_count` (`app_id`, `member_id`, `slot`, `n`)
  VALUES (OLD.`app_id`, IF(OLD.`app_id` = 'admin', OLD.`member_id`, 0), OLD.`id` % 16, -1)
  ON DUPLICATE KEY UPDATE `n` = `n` - 1;
UNLOCK TABLES;
-- Postcodes are text as the shopper gave them ("NW1 6XE", "K1A 0B1", "02134"); the former
-- numbers convert to their digits (20 characters hold any of them), and 0, which stood for none,
-- becomes empty. Each statement may run again.
ALTER TABLE `mall_address` MODIFY COLUMN `zip_code` varchar(20) NOT NULL DEFAULT '' COMMENT 'postal code, kept as given';
ALTER TABLE `mall_billing_address` MODIFY COLUMN `zip_code` varchar(20) NOT NULL DEFAULT '' COMMENT 'postal code, kept as given';
ALTER TABLE `mall_order` MODIFY COLUMN `zip_code` varchar(20) NOT NULL DEFAULT '' COMMENT 'postal code, kept as given';
UPDATE `mall_address` SET `zip_code` = '' WHERE `zip_code` = '0';
UPDATE `mall_billing_address` SET `zip_code` = '' WHERE `zip_code` = '0';
UPDATE `mall_order` SET `zip_code` = '' WHERE `zip_code` = '0';
-- The units held by open orders are counted on the stock rows, so that the database refuses a
-- reservation the stock cannot serve; filled with the count of the reservations of the orders
-- waiting for payment and of the closed orders whose units are not yet back. A second run fills
-- only rows that still hold nothing (a run stopped between the two statements), never a count
-- that placements have moved since.
ALTER TABLE `mall_warehouse_stock` ADD COLUMN IF NOT EXISTS `held` int NOT NULL DEFAULT 0 COMMENT 'units of the stock reserved by orders not yet paid, and by closed orders whose units are not yet back' AFTER `stock_quantity`;
UPDATE `mall_warehouse_stock` s JOIN (
  SELECT l.`warehouse_id`, l.`sku_id`, SUM(l.`change_quantity`) AS n FROM `mall_stockchange_log` l
  JOIN `mall_order` o ON o.`order_id` = l.`order_id`
  WHERE o.`status` IN ('ORDER_WAIT_PAYMENT', 'ORDER_CLOSED') GROUP BY l.`warehouse_id`, l.`sku_id`) h
  ON h.`warehouse_id` = s.`warehouse_id` AND h.`sku_id` = s.`sku_id`
  SET s.`held` = h.n WHERE s.`held` = 0;

-- Ends of tokens kept in the database, so that an ended token stays ended whatever Redis holds.
CREATE TABLE IF NOT EXISTS `mall_member_token_end` (
  `id` bigint unsigned NOT NULL AUTO_INCREMENT COMMENT 'primary key',
  `app` varchar(8) COLLATE utf8mb4_nopad_bin NOT NULL DEFAULT '' COMMENT 'issuing application of the ended tokens',
  `member_id` bigint NOT NULL DEFAULT 0 COMMENT 'member (storefront) or account (console) whose tokens ended',
  `shop_id` bigint NOT NULL DEFAULT 0 COMMENT 'shop of a member''s end; 0 every shop',
  `token_md5` varchar(32) COLLATE utf8mb4_nopad_bin NOT NULL DEFAULT '' COMMENT 'MD5 of the one token ended; empty: every token of the member issued until ended_ms',
  `kind` varchar(8) COLLATE utf8mb4_nopad_bin NOT NULL DEFAULT '' COMMENT 'ended (refused as expired), banned (refused with the banned code), or after: the one token was made after its member''s ends (at ended_ms), in their second',
  `ended_ms` bigint NOT NULL DEFAULT 0 COMMENT 'Unix millisecond of the end',
  `created_ms` bigint NOT NULL DEFAULT 0 COMMENT 'Unix millisecond of the database''s clock when the row came in: each process reads the rows since its last look',
  `expire_at` bigint NOT NULL DEFAULT 0 COMMENT 'Unix second after which every token it ends has expired anyway',
  PRIMARY KEY (`id`),
  KEY `idx_created_ms` (`created_ms`),
  KEY `idx_expire_at` (`expire_at`),
  KEY `idx_shop_id` (`shop_id`),
  KEY `idx_member_id` (`member_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='ends of storefront and console tokens (a logout, a refresh, a password change, a ban), kept until the tokens they end have expired; Redis holds a fast copy, which may be lost or older';
