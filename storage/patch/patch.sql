-- The close job's repair reads the recent closed orders along (status, create_time); the key on
-- status alone is its prefix and goes.
ALTER TABLE `mall_order` ADD INDEX IF NOT EXISTS `idx_status_create_time` (`status`,`create_time`), DROP INDEX IF EXISTS `idx_status`;
