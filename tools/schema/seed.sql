-- ---- seed rows ----------------------------------------------------------------------------
-- The rows the installation starts with (docs/seed.md says what each subset holds). Every
-- statement leaves rows that exist alone, so running the script again adds nothing twice.

-- Console roles: 1 is the administrator (every path, every menu: key "admin"), 2 the role of
-- self-registered merchants, whose menus also bound what their staff sub-accounts see.
INSERT INTO `admin_role` (`id`, `name`, `key`, `data_scope`, `menu_check_strictly`, `dept_check_strictly`, `remark`, `sort`, `status`, `created_at`, `updated_at`) VALUES
(1, '超级管理员', 'admin', 1, 1, 1, 'console administrator', 1, '1', UTC_TIMESTAMP(), UTC_TIMESTAMP()),
(2, '商户', 'merchant', 1, 1, 1, 'self-registered merchant', 2, '1', UTC_TIMESTAMP(), UTC_TIMESTAMP())
ON DUPLICATE KEY UPDATE `id` = `id`;

-- Business settings: the languages, and the paths that need no login (without the group prefix).
INSERT INTO `admin_configs` (`name`, `value`) VALUES
('lang', '{"default":"zh-CN","all":[{"code":"zh-CN","name":"简体中文","cname":"简体中文"},{"code":"en-US","name":"English","cname":"英语"},{"code":"fr-FR","name":"Français","cname":"法语"}]}'),
('router.admin.exceptLogin', '["/login/captcha","/login/sign","/login/sub/sign","/member/email/verify","/member/register"]'),
('router.mall.exceptLogin', '["/member/register","/member/login","/member/captcha","/member/phone/verify","/member/email/verify","/shop/list","/shop/view","/config/list","/config/all","/shop-config/get","/shop-config/all","/good/list","/good/info","/good/same/cat","/cat/list","/cat/info","/standard/cat","/article/get","/article/list","/article/new_list","/article/cat/list","/review/list","/address/receiving_country","/sitemap.xml"]')
ON DUPLICATE KEY UPDATE `name` = `name`;

-- Provinces, cities and districts (a subset: the four municipalities and four provinces).
-- `id` is the administrative code; a municipality's city row is its code plus 100.
INSERT INTO `sys_provinces` (`id`, `title`, `pid`, `short_title`, `areacode`, `zipcode`, `pinyin`, `lng`, `lat`, `level`, `tree`, `sort`) VALUES
(110000, '北京市', 0, '北京', 10, 100000, 'beijing', '116.405285', '39.904989', 1, '110000', 1),
(120000, '天津市', 0, '天津', 22, 300000, 'tianjin', '117.190182', '39.125596', 1, '120000', 2),
(310000, '上海市', 0, '上海', 21, 200000, 'shanghai', '121.472644', '31.231706', 1, '310000', 3),
(500000, '重庆市', 0, '重庆', 23, 400000, 'chongqing', '106.504962', '29.533155', 1, '500000', 4),
(440000, '广东省', 0, '广东', 0, 0, 'guangdong', '113.280637', '23.125178', 1, '440000', 5),
(330000, '浙江省', 0, '浙江', 0, 0, 'zhejiang', '120.153576', '30.287459', 1, '330000', 6),
(320000, '江苏省', 0, '江苏', 0, 0, 'jiangsu', '118.767413', '32.041544', 1, '320000', 7),
(510000, '四川省', 0, '四川', 0, 0, 'sichuan', '104.065735', '30.659462', 1, '510000', 8),
(110100, '市辖区', 110000, '北京', 10, 100000, 'beijing', '116.405285', '39.904989', 2, '110000,110100', 1),
(120100, '市辖区', 120000, '天津', 22, 300000, 'tianjin', '117.190182', '39.125596', 2, '120000,120100', 1),
(310100, '市辖区', 310000, '上海', 21, 200000, 'shanghai', '121.472644', '31.231706', 2, '310000,310100', 1),
(500100, '市辖区', 500000, '重庆', 23, 400000, 'chongqing', '106.504962', '29.533155', 2, '500000,500100', 1),
(440100, '广州市', 440000, '广州', 20, 510000, 'guangzhou', '113.280637', '23.125178', 2, '440000,440100', 1),
(440300, '深圳市', 440000, '深圳', 755, 518000, 'shenzhen', '114.085947', '22.547', 2, '440000,440300', 2),
(330100, '杭州市', 330000, '杭州', 571, 310000, 'hangzhou', '120.153576', '30.287459', 2, '330000,330100', 1),
(320100, '南京市', 320000, '南京', 25, 210000, 'nanjing', '118.767413', '32.041544', 2, '320000,320100', 1),
(320500, '苏州市', 320000, '苏州', 512, 215000, 'suzhou', '120.619585', '31.299379', 2, '320000,320500', 2),
(510100, '成都市', 510000, '成都', 28, 610000, 'chengdu', '104.065735', '30.659462', 2, '510000,510100', 1),
(110101, '东城区', 110100, '东城', 10, 100000, 'dongcheng', '', '', 3, '110000,110100,110101', 1),
(110102, '西城区', 110100, '西城', 10, 100000, 'xicheng', '', '', 3, '110000,110100,110102', 2),
(110105, '朝阳区', 110100, '朝阳', 10, 100000, 'chaoyang', '', '', 3, '110000,110100,110105', 3),
(110108, '海淀区', 110100, '海淀', 10, 100000, 'haidian', '', '', 3, '110000,110100,110108', 4),
(120101, '和平区', 120100, '和平', 22, 300000, 'heping', '', '', 3, '120000,120100,120101', 1),
(120103, '河西区', 120100, '河西', 22, 300000, 'hexi', '', '', 3, '120000,120100,120103', 2),
(120104, '南开区', 120100, '南开', 22, 300000, 'nankai', '', '', 3, '120000,120100,120104', 3),
(310101, '黄浦区', 310100, '黄浦', 21, 200000, 'huangpu', '', '', 3, '310000,310100,310101', 1),
(310104, '徐汇区', 310100, '徐汇', 21, 200000, 'xuhui', '', '', 3, '310000,310100,310104', 2),
(310115, '浦东新区', 310100, '浦东', 21, 200000, 'pudong', '', '', 3, '310000,310100,310115', 3),
(500103, '渝中区', 500100, '渝中', 23, 400000, 'yuzhong', '', '', 3, '500000,500100,500103', 1),
(500105, '江北区', 500100, '江北', 23, 400000, 'jiangbei', '', '', 3, '500000,500100,500105', 2),
(500106, '沙坪坝区', 500100, '沙坪坝', 23, 400000, 'shapingba', '', '', 3, '500000,500100,500106', 3),
(440104, '越秀区', 440100, '越秀', 20, 510000, 'yuexiu', '', '', 3, '440000,440100,440104', 1),
(440106, '天河区', 440100, '天河', 20, 510000, 'tianhe', '', '', 3, '440000,440100,440106', 2),
(440304, '福田区', 440300, '福田', 755, 518000, 'futian', '', '', 3, '440000,440300,440304', 1),
(440305, '南山区', 440300, '南山', 755, 518000, 'nanshan', '', '', 3, '440000,440300,440305', 2),
(330102, '上城区', 330100, '上城', 571, 310000, 'shangcheng', '', '', 3, '330000,330100,330102', 1),
(330106, '西湖区', 330100, '西湖', 571, 310000, 'xihu', '', '', 3, '330000,330100,330106', 2),
(320102, '玄武区', 320100, '玄武', 25, 210000, 'xuanwu', '', '', 3, '320000,320100,320102', 1),
(320106, '鼓楼区', 320100, '鼓楼', 25, 210000, 'gulou', '', '', 3, '320000,320100,320106', 2),
(320508, '姑苏区', 320500, '姑苏', 512, 215000, 'gusu', '', '', 3, '320000,320500,320508', 1),
(510104, '锦江区', 510100, '锦江', 28, 610000, 'jinjiang', '', '', 3, '510000,510100,510104', 1),
(510107, '武侯区', 510100, '武侯', 28, 610000, 'wuhou', '', '', 3, '510000,510100,510107', 2)
ON DUPLICATE KEY UPDATE `id` = `id`;

-- Countries: region rows (pid 0), country rows under their region, a few states under a country.
INSERT INTO `mall_country` (`id`, `pid`, `name`, `code`, `languageMap`, `countries_name`, `countries_countryCode`, `countries_countryIcon`, `countries_languageMap`) VALUES
(1, 0, '亚洲', 'AS', '{"zh-CN":"亚洲","en-US":"Asia","fr-FR":"Asie"}', '', '', '', ''),
(2, 0, '欧洲', 'EU', '{"zh-CN":"欧洲","en-US":"Europe","fr-FR":"Europe"}', '', '', '', ''),
(3, 0, '北美洲', 'NA', '{"zh-CN":"北美洲","en-US":"North America","fr-FR":"Amérique du Nord"}', '', '', '', ''),
(4, 0, '大洋洲', 'OC', '{"zh-CN":"大洋洲","en-US":"Oceania","fr-FR":"Océanie"}', '', '', '', ''),
(101, 1, '中国', 'CN', '{"zh-CN":"中国","en-US":"China","fr-FR":"Chine"}', '中国', 'CN', '🇨🇳', '{"zh-CN":"中国","en-US":"China","fr-FR":"Chine"}'),
(102, 1, '日本', 'JP', '{"zh-CN":"日本","en-US":"Japan","fr-FR":"Japon"}', '日本', 'JP', '🇯🇵', '{"zh-CN":"日本","en-US":"Japan","fr-FR":"Japon"}'),
(103, 1, '韩国', 'KR', '{"zh-CN":"韩国","en-US":"South Korea","fr-FR":"Corée du Sud"}', '韩国', 'KR', '🇰🇷', '{"zh-CN":"韩国","en-US":"South Korea","fr-FR":"Corée du Sud"}'),
(104, 1, '新加坡', 'SG', '{"zh-CN":"新加坡","en-US":"Singapore","fr-FR":"Singapour"}', '新加坡', 'SG', '🇸🇬', '{"zh-CN":"新加坡","en-US":"Singapore","fr-FR":"Singapour"}'),
(201, 2, '英国', 'GB', '{"zh-CN":"英国","en-US":"United Kingdom","fr-FR":"Royaume-Uni"}', '英国', 'GB', '🇬🇧', '{"zh-CN":"英国","en-US":"United Kingdom","fr-FR":"Royaume-Uni"}'),
(202, 2, '法国', 'FR', '{"zh-CN":"法国","en-US":"France","fr-FR":"France"}', '法国', 'FR', '🇫🇷', '{"zh-CN":"法国","en-US":"France","fr-FR":"France"}'),
(203, 2, '德国', 'DE', '{"zh-CN":"德国","en-US":"Germany","fr-FR":"Allemagne"}', '德国', 'DE', '🇩🇪', '{"zh-CN":"德国","en-US":"Germany","fr-FR":"Allemagne"}'),
(204, 2, '西班牙', 'ES', '{"zh-CN":"西班牙","en-US":"Spain","fr-FR":"Espagne"}', '西班牙', 'ES', '🇪🇸', '{"zh-CN":"西班牙","en-US":"Spain","fr-FR":"Espagne"}'),
(205, 2, '意大利', 'IT', '{"zh-CN":"意大利","en-US":"Italy","fr-FR":"Italie"}', '意大利', 'IT', '🇮🇹', '{"zh-CN":"意大利","en-US":"Italy","fr-FR":"Italie"}'),
(301, 3, '美国', 'US', '{"zh-CN":"美国","en-US":"United States","fr-FR":"États-Unis"}', '美国', 'US', '🇺🇸', '{"zh-CN":"美国","en-US":"United States","fr-FR":"États-Unis"}'),
(302, 3, '加拿大', 'CA', '{"zh-CN":"加拿大","en-US":"Canada","fr-FR":"Canada"}', '加拿大', 'CA', '🇨🇦', '{"zh-CN":"加拿大","en-US":"Canada","fr-FR":"Canada"}'),
(303, 3, '墨西哥', 'MX', '{"zh-CN":"墨西哥","en-US":"Mexico","fr-FR":"Mexique"}', '墨西哥', 'MX', '🇲🇽', '{"zh-CN":"墨西哥","en-US":"Mexico","fr-FR":"Mexique"}'),
(401, 4, '澳大利亚', 'AU', '{"zh-CN":"澳大利亚","en-US":"Australia","fr-FR":"Australie"}', '澳大利亚', 'AU', '🇦🇺', '{"zh-CN":"澳大利亚","en-US":"Australia","fr-FR":"Australie"}'),
(402, 4, '新西兰', 'NZ', '{"zh-CN":"新西兰","en-US":"New Zealand","fr-FR":"Nouvelle-Zélande"}', '新西兰', 'NZ', '🇳🇿', '{"zh-CN":"新西兰","en-US":"New Zealand","fr-FR":"Nouvelle-Zélande"}'),
(3011, 301, 'California', 'CA', '{"zh-CN":"加利福尼亚州","en-US":"California","fr-FR":"Californie"}', '美国', 'US', '🇺🇸', '{"zh-CN":"美国","en-US":"United States","fr-FR":"États-Unis"}'),
(3012, 301, 'New York', 'NY', '{"zh-CN":"纽约州","en-US":"New York","fr-FR":"New York"}', '美国', 'US', '🇺🇸', '{"zh-CN":"美国","en-US":"United States","fr-FR":"États-Unis"}'),
(3013, 301, 'Texas', 'TX', '{"zh-CN":"得克萨斯州","en-US":"Texas","fr-FR":"Texas"}', '美国', 'US', '🇺🇸', '{"zh-CN":"美国","en-US":"United States","fr-FR":"États-Unis"}')
ON DUPLICATE KEY UPDATE `id` = `id`;

-- Payment methods: the payment gateway (pay way 1) in each currency of the currency table.
INSERT INTO `mall_payment_method` (`id`, `en_name`, `cn_name`, `logo_url`, `pay_way_id`, `trans_currency`, `create_time`) VALUES
(1, 'Online payment', '在线支付', '', 1, 'USD', UTC_TIMESTAMP()),
(2, 'Online payment', '在线支付', '', 1, 'EUR', UTC_TIMESTAMP()),
(3, 'Online payment', '在线支付', '', 1, 'CNY', UTC_TIMESTAMP()),
(4, 'Online payment', '在线支付', '', 1, 'JPY', UTC_TIMESTAMP())
ON DUPLICATE KEY UPDATE `id` = `id`;

-- Standard categories: a small two-level tree (parent_id 0 at the top).
INSERT INTO `mall_scats` (`cid`, `name`, `parent_id`) VALUES
(1, '服装', 0),
(101, '男装', 1),
(102, '女装', 1),
(103, '童装', 1),
(2, '鞋靴', 0),
(201, '运动鞋', 2),
(202, '皮鞋', 2),
(3, '数码电子', 0),
(301, '手机', 3),
(302, '电脑', 3),
(303, '数码配件', 3),
(4, '家居生活', 0),
(401, '厨房用品', 4),
(402, '家纺', 4),
(5, '美妆个护', 0),
(501, '护肤', 5),
(502, '彩妆', 5)
ON DUPLICATE KEY UPDATE `cid` = `cid`;

-- The console dashboard keeps the figures of a shop's past days (mall_tongji_day,
-- mall_tongji_member, up to mall_tongji_shop.done_day). An order of such a day that is written,
-- changed or removed leaves its day and customer in mall_tongji_stale, and the dashboard counts
-- them again from mall_order. The shop's row is read with a shared lock, so a change never slips
-- between the dashboard's reading of the orders and its moving of done_day. Orders of today
-- (the placements, their payment) stop at the first test and read nothing; an update marks the
-- day before and the day after the change, in two triggers of one shop row each (one statement
-- joining both days to the shop rows built a derived table at every write, today's too). One
-- statement each, so that the install step and the mariadb client alike run them whole.
CREATE TRIGGER IF NOT EXISTS `mall_order_tongji_insert` AFTER INSERT ON `mall_order` FOR EACH ROW
  INSERT IGNORE INTO `mall_tongji_stale` (`shop_id`, `day`, `member_id`)
  SELECT s.`shop_id`, DATE_FORMAT(NEW.`create_time`, '%Y-%m-%d'), NEW.`member_id` FROM `mall_tongji_shop` s
  WHERE NEW.`create_time` < UTC_DATE() AND s.`shop_id` = NEW.`shop_id`
    AND DATE_FORMAT(NEW.`create_time`, '%Y-%m-%d') < s.`done_day` LOCK IN SHARE MODE;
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

-- The request log's totals (sys_log_count): every row written, moved or removed counts at once,
-- in the same statement, so the console's unfiltered total and a console account's own total
-- are read from a few counter rows and never counted over the log. One statement each.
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
