#!/usr/bin/env bash
# The big-data benchmark's database: a MariaDB of its own (data under var/bench-mysql, on a Unix
# socket only, so it takes no port), with a larger buffer pool, holding one year of a mid-sized
# platform scaled by a factor, and the driver that times the console's and storefront's pages and
# the jobs over it (bench/server_bigdata.cpp).
#
#   bench/bigdata.sh start | stop | restart     the server (BENCH_BUFFER_POOL, default 2G: the
#                                               machine is shared)
#   bench/bigdata.sh load [FACTOR]              the data set into database bigdata_<factor>
#                                               (FACTOR default 0.1; --full for 1); drops one
#                                               that exists
#   bench/bigdata.sh patch [FACTOR]             runs storage/patch/patch.sql on it (the upgrade
#                                               step of an existing database)
#   bench/bigdata.sh run [FACTOR] [args]        builds nothing: runs build-bench's
#                                               bench_server_bigdata over it
#
# The full size (factor 1): 50 shops, shop 2 with 40% of the orders, members and customers and
# 20% of the goods; 200,000 goods with 5 SKUs each, 500,000 members, 2,000,000 orders with
# 2 or 3 lines (5,000,000), a prepay and its detail per order, about 2,000,000 stock-change
# rows, a stock row per SKU in its shop's warehouse (1,000,000; 20 to 500 units each),
# 5,000,000 request-log rows, 74,000 after-sales with one line each, 3 grades per shop.
# Orders run over the year that ends now, so the last minutes' ones wait for payment (their
# lines' units held on the stock rows and logged as reservations).
#
# Build the driver (the test build's flags, so that the compiler cache serves the library):
#   TARVO_BUILD_DIR=build-bench TARVO_TARGET=bench_server_bigdata TARVO_JOBS=2 scripts/build \
#     -DTARVO_BENCH=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
VAR="$ROOT/var/bench-mysql"
DATA="$VAR/data"
SOCK="$VAR/mysqld.sock"
PIDF="$VAR/mysqld.pid"
LOG="$VAR/mysqld.err"
POOL="${BENCH_BUFFER_POOL:-2G}"
SECRET="$ROOT/var/secrets/db_password"
mkdir -p "$VAR" "$ROOT/var/secrets"
chmod 700 "$VAR" "$ROOT/var/secrets"

sql() { mariadb --no-defaults --default-character-set=utf8mb4 --protocol=socket --socket="$SOCK" -uroot "$@"; }
running() { [ -f "$PIDF" ] && kill -0 "$(cat "$PIDF")" 2>/dev/null; }

start() {
  if running; then return; fi
  if [ ! -d "$DATA/mysql" ]; then
    mkdir -p "$DATA"
    mariadb-install-db --no-defaults --datadir="$DATA" --user="$(id -un)" \
      --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve --force \
      >"$VAR/install.log" 2>&1 || { tail -20 "$VAR/install.log" >&2; exit 1; }
  fi
  local userflag=()
  if [ "$(id -u)" -eq 0 ]; then userflag=(--user=root); fi
  # No buffer-pool dump or load: a restart is a cold start.
  nohup mariadbd --no-defaults "${userflag[@]}" --datadir="$DATA" --skip-networking \
    --socket="$SOCK" --pid-file="$PIDF" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci --skip-name-resolve \
    --max-connections=1000 --innodb-buffer-pool-size="$POOL" --innodb-log-file-size=1G \
    --innodb-flush-log-at-trx-commit=2 --innodb-buffer-pool-dump-at-shutdown=OFF \
    --innodb-buffer-pool-load-at-startup=OFF --log-error="$LOG" >/dev/null 2>&1 &
  for _ in $(seq 1 300); do
    if sql -e "SELECT 1" >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  sql -e "SELECT 1" >/dev/null || { tail -20 "$LOG" >&2; exit 1; }
  if [ ! -s "$SECRET" ]; then (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$SECRET"); fi
  local pw; pw="$(cat "$SECRET")"
  sql -e "CREATE USER IF NOT EXISTS 'tarvo'@'localhost' IDENTIFIED BY '$pw';
          ALTER USER 'tarvo'@'localhost' IDENTIFIED BY '$pw';
          GRANT ALL PRIVILEGES ON \`bigdata\\_%\`.* TO 'tarvo'@'localhost';"
}

stop() {
  if ! running; then return; fi
  local pid; pid="$(cat "$PIDF")"
  kill "$pid"
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  echo "bigdata: mariadbd $pid did not stop" >&2
  exit 1
}

factor_of() {
  case "${1:-0.1}" in
    --full) echo 1 ;;
    *) echo "${1:-0.1}" ;;
  esac
}
dbname() { echo "bigdata_$(echo "$1" | tr . _)"; }
scaled() { awk -v f="$1" -v n="$2" 'BEGIN { v = int(f * n + 0.5); if (v < 1) v = 1; print v }'; }

load() {
  local f; f="$(factor_of "${1:-}")"
  local db; db="$(dbname "$f")"
  local G M O L A
  G=$(scaled "$f" 200000); M=$(scaled "$f" 500000); O=$(scaled "$f" 2000000)
  L=$(scaled "$f" 5000000); A=$(scaled "$f" 74000)
  BASE="$(date -u -d '365 days ago' '+%Y-%m-%d %H:%M:%S')"
  local t0; t0=$(date +%s)
  echo "bigdata: loading $db (factor $f: $G goods, $((G * 5)) SKUs, $M members, $O orders, $L log rows, $A after-sales)"
  # BENCH_LOAD_FROM=log goes on with the request log of a load that stopped there.
  local from="${BENCH_LOAD_FROM:-}"
  if [ -z "$from" ]; then
  sql -e "DROP DATABASE IF EXISTS \`$db\`; CREATE DATABASE \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
  sql "$db" <"$ROOT/storage/init/init.sql"
  # The shop of member m, of goods g: 40% of the members and 20% of the goods are shop 2's,
  # the rest spread over shops 1 and 3 to 50.
  local MSHOP="IF(m % 10 < 4, 2, IF((m DIV 10) % 49 = 0, 1, (m DIV 10) % 49 + 2))"
  local GSHOP="IF(g % 5 = 0, 2, IF((g DIV 5) % 49 = 0, 1, (g DIV 5) % 49 + 2))"
  sql "$db" <<SQL
SET @base = '$BASE';
INSERT INTO admin_configs (name, value) VALUES ('currency', '{"pay":["USD"],"view":["USD","EUR"]}')
  ON DUPLICATE KEY UPDATE value = VALUES(value);
INSERT INTO mall_shops (shop_id, user_id, title, shipping_policy, currency_setter, create_time)
  SELECT seq, seq, CONCAT('Shop ', seq), 'default',
    '{"quote_currency":"USD","exchange_rates":[{"currency":"USD","rate":1},{"currency":"EUR","rate":0.9213}]}', @base
  FROM seq_1_to_50;
INSERT INTO mall_shop_domain (shop_id, domain) SELECT seq, CONCAT('shop', seq, '.test') FROM seq_1_to_50;
INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default)
  SELECT seq, seq, 'default', 'en-US', 'USD', 1 FROM seq_1_to_50;
INSERT INTO mall_configs (shop_id, name, lang, config, is_default)
  SELECT seq, 'PsCountry', 'en-US', '[{"simple_speech":"US"}]', 1 FROM seq_1_to_50;
INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) SELECT seq, seq, 't', '["US"]' FROM seq_1_to_50;
INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, fixed_freight)
  SELECT 50 + seq, seq, seq, 'five', 'r', 1, 5 FROM seq_1_to_50;
INSERT INTO mall_warehouse (warehouse_id, name, shop_id) SELECT 100 + seq, 'main', seq FROM seq_1_to_50;
INSERT INTO mall_cats (cat_id, shop_id, name) SELECT seq, seq, 'All' FROM seq_1_to_50;
INSERT INTO mall_member_grades (id, grade_name, grade_condition, create_time, shop_id)
  SELECT s.seq * 3 + k.seq, CONCAT('Grade ', k.seq), '', @base, s.seq FROM seq_1_to_50 s JOIN seq_0_to_2 k;
INSERT INTO mall_grade_conditions (grade_id, total_amount, total_num)
  SELECT id, ELT(id % 3 + 1, 0, 500, 2000), ELT(id % 3 + 1, 1, 5, 20) FROM mall_member_grades;
SQL
  # A SKU's units in its shop's warehouse (20 to 500; the SKU's stock the same).
  local QTY="20 + ((g.good_id - 1) * 5 + k.seq + 1) * 97 % 481"
  echo "bigdata: goods"
  sql "$db" <<SQL
SET unique_checks = 0; SET @base = '$BASE';
INSERT INTO mall_goods (good_id, shop_id, cat_id, cid, title, slug, \`desc\`, image_url, on_shelves, isgift,
    sales_num, create_time, update_time)
  SELECT g, $GSHOP, $GSHOP, 5, CONCAT('Goods ', g, ' ', ELT(1 + g % 8, 'cotton', 'linen', 'wool', 'silk', 'denim',
    'leather', 'canvas', 'velvet'), ' shirt'), CONCAT('goods-', g), REPEAT('A long description. ', 100),
    CONCAT('https://img.example/', g, '.png'), IF(g % 10 = 9, 2, 1), 0, g % 97,
    @base + INTERVAL FLOOR(g * 31536000 / $G) SECOND, @base + INTERVAL FLOOR(g * 31536000 / $G) SECOND
  FROM (SELECT seq AS g FROM seq_1_to_$G) t;
INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num, barcode)
  SELECT (g.good_id - 1) * 5 + k.seq + 1, g.shop_id, g.good_id, '', 9.99 + k.seq, $QTY, CONCAT('BC', g.good_id, '-', k.seq)
  FROM mall_goods g JOIN seq_0_to_4 k;
SQL
  echo "bigdata: members"
  sql "$db" <<SQL
SET unique_checks = 0; SET @base = '$BASE';
INSERT INTO mall_members (member_id, nick, first_name, last_name, email, salt, create_time, last_ip)
  SELECT m, CONCAT('member', m), 'Ann', CONCAT('Lee', m), CONCAT('m', m, '@bench.example'), 'abcdef',
    @base + INTERVAL FLOOR(m * 31536000 / $M) SECOND, '127.0.0.1'
  FROM (SELECT seq AS m FROM seq_1_to_$M) t;
INSERT INTO mall_shop_member (shop_id, member_id, is_banned, create_time)
  SELECT $MSHOP, m, 0, @base + INTERVAL FLOOR(m * 31536000 / $M) SECOND FROM (SELECT seq AS m FROM seq_1_to_$M) t;
INSERT INTO mall_address (address_id, member_id, country, state, city, first_name)
  SELECT 100000 + seq, seq, 'US', 'NY', 'New York', CONCAT('M', seq) FROM seq_1_to_$((M < 1000 ? M : 1000));
SQL
  # Order n's member: every 1,739th order is member 10's (about 1,150 at the full size), the
  # rest spread over all members; the order is the shop's of its member.
  local MEMBER="IF(n % 1739 = 0, 10, 1 + (n * 2654435761) % $M)"
  local STATUS="IF(n > $O - 20, 'ORDER_WAIT_PAYMENT', ELT(1 + n % 20, 'ORDER_CLOSED', 'ORDER_WAIT_SHIP',
    'ORDER_WAIT_RECEIPT', 'ORDER_REFUNDED', 'ORDER_WAIT_RATE', 'ORDER_COMPLETED', 'ORDER_COMPLETED',
    'ORDER_COMPLETED', 'ORDER_COMPLETED', 'ORDER_COMPLETED', 'ORDER_COMPLETED', 'ORDER_COMPLETED',
    'ORDER_COMPLETED', 'ORDER_COMPLETED', 'ORDER_COMPLETED', 'ORDER_COMPLETED', 'ORDER_COMPLETED',
    'ORDER_COMPLETED', 'ORDER_COMPLETED', 'ORDER_COMPLETED'))"
  local lo=1 hi
  while [ "$lo" -le "$O" ]; do
    hi=$((lo + 499999)); [ "$hi" -le "$O" ] || hi="$O"
    echo "bigdata: orders $lo to $hi"
    sql "$db" <<SQL
SET unique_checks = 0; SET @base = '$BASE';
INSERT INTO mall_order (id, order_id, member_id, total_count, discount, post_fee, payment, user_note, member_note,
    from_id, pay_way_id, status, shop_id, country, state, city, street, apartment, zip_code, phone, first_name,
    last_name, currency, transaction_id, logistics_name, shipment_id, paid_time, ship_time, create_time)
  SELECT n, CONCAT('2026', LPAD(n, 14, '0')), m, 20 + n % 500, 0, 5, 25 + n % 500, '', 'Please ring twice',
    'web', 2, st, $MSHOP, 'US', 'NY', 'New York', CONCAT(n % 999, ' Broadway'), CONCAT('Apt ', n % 77), 10001,
    CONCAT('555', LPAD(n % 10000000, 7, '0')), 'Ann', CONCAT('Lee', m), 'USD',
    IF(st IN ('ORDER_WAIT_PAYMENT', 'ORDER_CLOSED'), '', CONCAT('TX', n)),
    IF(st IN ('ORDER_WAIT_PAYMENT', 'ORDER_CLOSED', 'ORDER_WAIT_SHIP'), '', 'UPS'),
    IF(st IN ('ORDER_WAIT_PAYMENT', 'ORDER_CLOSED', 'ORDER_WAIT_SHIP'), '', CONCAT('1Z', n)),
    IF(st IN ('ORDER_WAIT_PAYMENT', 'ORDER_CLOSED'), NULL, ct + INTERVAL 5 MINUTE),
    IF(st IN ('ORDER_WAIT_PAYMENT', 'ORDER_CLOSED', 'ORDER_WAIT_SHIP'), NULL, ct + INTERVAL 1 DAY), ct
  FROM (SELECT n, $MEMBER AS m, $STATUS AS st, @base + INTERVAL FLOOR(n * 31536000 / $O) SECOND AS ct
        FROM (SELECT seq AS n FROM seq_${lo}_to_${hi}) s) t;
INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, total_payment, title, img_url,
    sku_prop, create_time)
  SELECT o.order_id, o.shop_id, 1 + (o.id * 31 + k.seq * 7) % $G, ((o.id * 31 + k.seq * 7) % $G) * 5 + 1 + k.seq,
    1 + k.seq % 2, 9.99, 9.99 * (1 + k.seq % 2), CONCAT('Goods ', 1 + (o.id * 31 + k.seq * 7) % $G, ' shirt'),
    CONCAT('https://img.example/', 1 + (o.id * 31 + k.seq * 7) % $G, '.png'), 'one size', o.create_time
  FROM mall_order o JOIN seq_1_to_3 k ON k.seq <= 2 + o.id % 2 WHERE o.id BETWEEN $lo AND $hi;
INSERT INTO mall_prepay (prepay_id, serial_id, member_id, status, end_time, create_time)
  SELECT CONCAT('P', id), CONCAT('S', id), member_id,
    CASE status WHEN 'ORDER_WAIT_PAYMENT' THEN 'PREPAID' WHEN 'ORDER_CLOSED' THEN 'CLOSED' ELSE 'COMPLETED' END,
    create_time + INTERVAL 30 MINUTE, create_time
  FROM mall_order WHERE id BETWEEN $lo AND $hi;
INSERT INTO mall_prepay_details (prepay_id, detail_id, quote_currency, trans_currency, exchange_rate, quote_amount,
    trans_amount, sub_serial_id)
  SELECT CONCAT('P', id), order_id, 'USD', 'USD', 1, payment, payment, CONCAT('S', id)
  FROM mall_order WHERE id BETWEEN $lo AND $hi;
INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity, create_time)
  SELECT o.order_id, 100 + o.shop_id, 1 + (o.id * 31) % ($G * 5), -1, o.create_time
  FROM mall_order o JOIN seq_1_to_2 k ON k.seq = 1 OR o.id % 20 = 1
  WHERE o.id BETWEEN $lo AND $hi AND o.status NOT IN ('ORDER_CLOSED', 'ORDER_WAIT_PAYMENT');
SQL
    lo=$((hi + 1))
  done
  # Every SKU's stock row in its shop's warehouse. The orders that wait for payment hold their
  # lines' units there, each line logged as the placement's reservation, as a placement leaves
  # them (the closed ones gave theirs back).
  echo "bigdata: warehouse stock"
  sql "$db" <<SQL
SET unique_checks = 0;
INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, held, shop_id, title, create_time)
  SELECT 100 + s.shop_id, s.sku_id, s.stock_num, 0, s.shop_id, g.title, g.create_time
  FROM mall_skus s JOIN mall_goods g ON g.good_id = s.good_id ORDER BY s.sku_id;
INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity, create_time)
  SELECT i.order_id, 100 + s.shop_id, i.sku_id, i.num, o.create_time
  FROM mall_order o JOIN mall_order_items i ON i.order_id = o.order_id JOIN mall_skus s ON s.sku_id = i.sku_id
  WHERE o.status = 'ORDER_WAIT_PAYMENT';
UPDATE mall_warehouse_stock w
  JOIN (SELECT warehouse_id, sku_id, SUM(change_quantity) AS n FROM mall_stockchange_log l
        JOIN mall_order o ON o.order_id = l.order_id WHERE o.status = 'ORDER_WAIT_PAYMENT'
        GROUP BY warehouse_id, sku_id) h ON h.warehouse_id = w.warehouse_id AND h.sku_id = w.sku_id
  SET w.held = h.n;
SQL
  echo "bigdata: after-sales"
  sql "$db" <<SQL
SET unique_checks = 0;
INSERT INTO mall_after_sales (after_sale_id, order_id, shop_id, refund_amt, status, currency, create_time, reason)
  SELECT CONCAT('AS', id), order_id, shop_id, 9.99, ELT(1 + id % 3, 'processing', 'closed', 'finished'), 'USD',
    create_time + INTERVAL 2 DAY, 'Wrong size'
  FROM mall_order WHERE id % 27 = 0 ORDER BY id LIMIT $A;
INSERT INTO mall_aftersale_items (after_sale_id, good_id, sku_id, num, amount, title, img_url, sku_prop, create_time)
  SELECT a.after_sale_id, 1, 1, 1, 9.99, 'Goods 1 shirt', 'https://img.example/1.png', 'one size', a.create_time
  FROM mall_after_sales a;
SQL
  fi
  # Request log: 40% console rows of the shops' merchants (half of them shop 2's), the rest
  # storefront rows; one in twenty an error.
  lo=1
  while [ "$lo" -le "$L" ]; do
    hi=$((lo + 999999)); [ "$hi" -le "$L" ] || hi="$L"
    echo "bigdata: request log $lo to $hi"
    sql "$db" -e "DELETE FROM sys_log WHERE id BETWEEN $lo AND $hi"
    sql "$db" <<SQL
SET @base = '$BASE';
INSERT INTO sys_log (id, app_id, merchant_id, member_id, method, module, url, get_data, post_data, header_data, ip,
    error_code, error_msg, error_data, req_id, timestamp, user_agent, take_up_time, status, created_at, updated_at)
  SELECT n, IF(n % 5 < 2, 'admin', 'mall'), 0, IF(n % 5 < 2, IF(n % 2 = 0, 2, 1 + n % 50), 1 + n % $M), 'POST',
    IF(n % 5 < 2, 'admin', 'mall'),
    CONCAT(IF(n % 5 < 2, '/admin/', '/mall/'), ELT(1 + n % 10, 'order/list', 'good/list', 'good/info', 'member/profile',
      'cart/list', 'order/create', 'tongji/real-time-data', 'after_sales/list', 'member/shop_member_list', 'log/list')),
    'null', 'null', '{"Content-Type":["application/json"],"Accept":["*/*"],"Accept-Language":["en-US,en;q=0.9"]}',
    CONCAT('10.0.', n % 256, '.', n % 200), IF(n % 20 = 0, 2201, 0), IF(n % 20 = 0, 'no data', 'success'), 'null',
    CONCAT('req', n), UNIX_TIMESTAMP(@base) + FLOOR(n * 31536000 / $L),
    'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36',
    n % 300, '1', @base + INTERVAL FLOOR(n * 31536000 / $L) SECOND, @base + INTERVAL FLOOR(n * 31536000 / $L) SECOND
  FROM (SELECT seq AS n FROM seq_${lo}_to_${hi}) t;
SQL
    lo=$((hi + 1))
  done
  echo "bigdata: analyze"
  sql "$db" -e "ANALYZE TABLE mall_order, mall_order_items, mall_goods, mall_skus, mall_members, mall_shop_member,
    mall_prepay, mall_prepay_details, mall_stockchange_log, mall_after_sales, mall_warehouse_stock, sys_log" >/dev/null
  sql "$db" -e "CREATE TABLE bench_meta (factor varchar(16), base datetime, loaded datetime);
    INSERT INTO bench_meta VALUES ('$f', '$BASE', NOW())"
  echo "bigdata: $db loaded in $(( $(date +%s) - t0 )) s"
  sql "$db" -e "SELECT table_name, table_rows, ROUND((data_length + index_length) / 1048576) AS mib
    FROM information_schema.tables WHERE table_schema = '$db' AND table_rows > 1000 ORDER BY mib DESC"
}

patch() {
  local f; f="$(factor_of "${1:-}")"
  local db; db="$(dbname "$f")"
  local t0; t0=$(date +%s)
  sql "$db" <"$ROOT/storage/patch/patch.sql"
  echo "bigdata: patch.sql ran on $db in $(( $(date +%s) - t0 )) s"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  restart) stop; start ;;
  load) start; load "${2:-}" ;;
  patch) start; patch "${2:-}" ;;
  run)
    start
    f="$(factor_of "${2:-}")"
    shift 2 || shift $#
    BENCH_DB="$(dbname "$f")" BENCH_MYSQL_SOCKET="$SOCK" BENCH_SCRIPT="$0" \
      TARVO_TEST_DB_PASSWORD_FILE="$SECRET" "${BENCH_BINARY:-$ROOT/build-bench/bench/bench_server_bigdata}" "$@"
    ;;
  *) echo "usage: $0 start|stop|restart|load [FACTOR|--full]|patch [FACTOR|--full]|run [FACTOR|--full] [args]" >&2; exit 2 ;;
esac
