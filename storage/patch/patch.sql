-- The close job's repair reads the recent closed orders along (status, create_time); the key on
-- status alone is its prefix and goes.
ALTER TABLE `mall_order` ADD INDEX IF NOT EXISTS `idx_status_create_time` (`status`,`create_time`), DROP INDEX IF EXISTS `idx_status`;
-- The partner's tax rates keep the signed time they came with: an older receipt never replaces a newer rate.
ALTER TABLE `mall_sku_tax` ADD COLUMN IF NOT EXISTS `rate_time` datetime NULL DEFAULT NULL COMMENT 'signed time of the partner''s rate (the newest one received wins)' AFTER `update_time`;
