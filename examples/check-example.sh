#!/usr/bin/env bash
# Runs the example migration into OUTPUT_DIR and checks that the script holds the whole shop:
# every table created, keys and foreign keys, and every row with its Unicode texts, NULLs,
# BLOB bytes, dates and decimals.
#   examples/check-example.sh BUILD_DIR OUTPUT_DIR [KEEP_DIR]
# KEEP_DIR: where the script is kept for the T-SQL grammar check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/run-example.sh" "$1" "$2" >/dev/null
script=$2/shop-mssql.utf8.sql
fail() { echo "check failed: $*" >&2; exit 1; }
expect() { grep -qF -- "$1" "$script" || fail "the script lacks: $1"; }
for t in customers products orders order_lines; do
  expect "CREATE TABLE [dbo].[$t] ("
done
expect "PRIMARY KEY CLUSTERED ([order_id], [line_no])"
expect "REFERENCES [dbo].[customers] ([customer_id])"
expect "CREATE NONCLUSTERED INDEX [ix_order_lines_product] ON [dbo].[order_lines]"
expect "(2,N'Jürgen Müller',N'München',NULL,'2024-02-11 14:02:45.0000000')"
expect "(5,N'山田 太郎',N'東京',NULL,'2024-04-01 00:00:00.0000000')"
expect "(1,N'Tea pot',24.9,1.25,0x89504E470D0A1A0A,N'Stoneware, 1.2 l')"
expect "(3,3,'20240506','2024-05-08 16:40:30.2500000',N'Leave at the neighbour''s')"
[ "$(grep -c '^INSERT INTO' "$script")" -eq 19 ] || fail "19 INSERT statements expected"
# Tables come before their rows, and no constraint name is used twice.
[ "$(grep -n 'CREATE TABLE' "$script" | tail -1 | cut -d: -f1)" -lt "$(grep -n '^INSERT INTO' "$script" | head -1 | cut -d: -f1)" ] ||
  fail "a CREATE TABLE comes after the rows"
dups=$(grep -o 'ADD CONSTRAINT \[[^]]*\]' "$script" | sort | uniq -d)
[ -z "$dups" ] || fail "constraint names used twice: $dups"
grep -q "Data copying process is completed successfully!" "$2/shop-run.log" || fail "the log does not report success"
if [ -n "${3:-}" ]; then
  mkdir -p "$3"
  cp "$2/shop-mssql.sql" "$3/ExampleMigration.1.script"
fi
echo "example script checked: $script"
