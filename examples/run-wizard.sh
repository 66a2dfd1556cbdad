#!/usr/bin/env bash
# The migration wizard on the bundled example: builds the SQLite shop database from shop.sql,
# registers it as the ODBC data source "OrvexShop" in the build folder (never the machine's ODBC
# files), as run-example.sh does, and starts the wizard (the program Orvex) on it. Choose "Use ODBC
# Driver", then "OrvexShop" on the Source Database page.
#   examples/run-wizard.sh BUILD_DIR [PROJECT_FILE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-wizard.sh BUILD_DIR [PROJECT_FILE]}" && pwd)
wizard=$build/bin/Orvex
[ -x "$wizard" ] || { echo "The wizard is not built: $wizard" >&2; exit 1; }

out=$build/examples/wizard
mkdir -p "$out/odbc" "$out/home"
rm -f "$out/shop.db"
sqlite3 -bail "$out/shop.db" < "$here/shop.sql"

driver=
for d in /usr/lib/*/odbc/libsqlite3odbc.so /usr/lib64/odbc/libsqlite3odbc.so /usr/lib/odbc/libsqlite3odbc.so \
         /usr/lib/*/libsqlite3odbc.so /usr/lib/libsqlite3odbc.so; do
  if [ -f "$d" ]; then driver=$d; break; fi
done
[ -n "$driver" ] || { echo "The SQLite ODBC driver (package libsqliteodbc) is not installed." >&2; exit 1; }
printf '[Orvex Example SQLite3]\nDescription=SQLite3 for the Orvex example\nDriver=%s\n' "$driver" > "$out/odbc/odbcinst.ini"
printf '[OrvexShop]\nDriver=Orvex Example SQLite3\nDatabase=%s\n' "$out/shop.db" > "$out/odbc/odbc.ini"
export ODBCSYSINI=$out/odbc ODBCINI=$out/odbc/odbc.ini

# Options, projects, scripts and logs of the wizard stay in the example's folder.
export XDG_CONFIG_HOME=$out/home/config XDG_DATA_HOME=$out/home/data XDG_DOCUMENTS_DIR=$out/home/Documents
export ORVEX_COMMON_DATA_DIR=$out/home/common ORVEX_MACHINE_KEY_FILE=$out/home/machine.key
echo "Source database: $out/shop.db (data source OrvexShop); scripts, projects and logs: $out/home/Documents"
exec "$wizard" "${@:2}"
