#!/usr/bin/env bash
# The bundled example migration: builds the SQLite shop database from shop.sql, reaches it
# through the SQLite ODBC driver under a data source written into the build folder (never the
# machine's ODBC files), and runs shop-project.xml with the console runner into a T-SQL script
# file (tables and rows) and a log.
#   examples/run-example.sh BUILD_DIR [OUTPUT_DIR]
# OUTPUT_DIR defaults to BUILD_DIR/examples/shop and is made anew.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-example.sh BUILD_DIR}" && pwd)
runner=$build/bin/Orvex_capp
[ -x "$runner" ] || { echo "The console runner is not built: $runner" >&2; exit 1; }

out=${2:-$build/examples/shop}
rm -rf "$out"
mkdir -p "$out/odbc" "$out/home"
out=$(cd "$out" && pwd)

# The source database.
sqlite3 -bail "$out/shop.db" < "$here/shop.sql"

# The data source: the project names only "OrvexShop"; the path lives here.
driver=
for d in /usr/lib/*/odbc/libsqlite3odbc.so /usr/lib64/odbc/libsqlite3odbc.so /usr/lib/odbc/libsqlite3odbc.so \
         /usr/lib/*/libsqlite3odbc.so /usr/lib/libsqlite3odbc.so; do
  if [ -f "$d" ]; then driver=$d; break; fi
done
[ -n "$driver" ] || { echo "The SQLite ODBC driver (package libsqliteodbc) is not installed." >&2; exit 1; }
printf '[Orvex Example SQLite3]\nDescription=SQLite3 for the Orvex example\nDriver=%s\n' "$driver" > "$out/odbc/odbcinst.ini"
printf '[OrvexShop]\nDriver=Orvex Example SQLite3\nDatabase=%s\n' "$out/shop.db" > "$out/odbc/odbc.ini"
export ODBCSYSINI=$out/odbc ODBCINI=$out/odbc/odbc.ini

# The runner's options and work folders stay inside the example's folder too.
export XDG_CONFIG_HOME=$out/home/config XDG_DATA_HOME=$out/home/data XDG_DOCUMENTS_DIR=$out/home/Documents
export ORVEX_COMMON_DATA_DIR=$out/home/common ORVEX_MACHINE_KEY_FILE=$out/home/machine.key

script=$out/shop-mssql.sql
log=$out/shop-run.log
status=0
"$runner" "$here/shop-project.xml" "-log=$log" "-script=$script" </dev/null || status=$?

echo
if [ $status -ne 0 ]; then
  echo "The example migration ended with exit code $status; its log: $log" >&2
  exit $status
fi
# The engine writes scripts as UTF-16 (the form SQL Server tools read); a UTF-8 copy to read here.
iconv -f UTF-16LE -t UTF-8 "$script" > "$out/shop-mssql.utf8.sql"
echo "Example migration done."
echo "  T-SQL script (UTF-16LE): $script"
echo "  the same in UTF-8:       $out/shop-mssql.utf8.sql"
echo "  log:                     $log"
echo "  source database:         $out/shop.db"
