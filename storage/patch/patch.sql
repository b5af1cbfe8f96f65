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
-- The customers who joined a shop since the grade pass before.
ALTER TABLE `mall_shop_member` ADD INDEX IF NOT EXISTS `idx_create_time` (`create_time`);
