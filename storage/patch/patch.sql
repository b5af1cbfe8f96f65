-- The partner's tax rates keep the signed time they came with: an older receipt never replaces a newer rate.
ALTER TABLE `mall_sku_tax` ADD COLUMN IF NOT EXISTS `rate_time` datetime NULL DEFAULT NULL COMMENT 'signed time of the partner''s rate (the newest one received wins)' AFTER `update_time`;
