-- The goods counts of the console's start page, read from the index alone.
ALTER TABLE `mall_goods` ADD INDEX IF NOT EXISTS `idx_shop_id_on_shelves` (`shop_id`,`on_shelves`);
-- The customers who joined a shop since the grade pass before.
ALTER TABLE `mall_shop_member` ADD INDEX IF NOT EXISTS `idx_create_time` (`create_time`);
