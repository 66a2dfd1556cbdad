#!/usr/bin/env bash
# Renders the windows of the Qt libraries under a real X server (xvfb) into PNG files to be
# looked at: build/screenshots/ unless a folder is given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots}
mkdir -p "$out"
# As the tests run under CTest: a machine key of their own, never the machine's (/etc/orvex).
export ORVEX_MACHINE_KEY_FILE=${ORVEX_MACHINE_KEY_FILE:-$(mktemp -d)/machine.key}
for t in "$root"/build/framework/ui/orvex_framework_ui_tests "$root"/build/querybuilder/control/ui/dialects/orvex_qbdialect_forms_tests "$root"/build/querybuilder/control/ui/orvex_qbcontrol_ui_tests \
         "$root"/build/framework/sqledit/orvex_sqledit_tests "$root"/build/wizard/orvex_wizard_tests "$root"/build/querybuilder/control/filter/orvex_qbfilter_tests \
         "$root"/build/scheduler/agent/orvex_scheduler_agent_tests; do
  [ -x "$t" ] || continue
  # One process per test, as ctest runs them: a window's saved settings must not carry into the next.
  for name in $("$t" --gtest_list_tests --gtest_filter='Screenshots*' 2>/dev/null |
                awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}'); do
    ORVEX_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
      "$t" --gtest_filter="$name"
  done
done
# The builder over live catalogs (PostgreSQL, MariaDB, SQLite), each at its own size: the test
# servers are started and stopped as CTest starts them for the tests.
live=$root/build/querybuilder/control/ui/orvex_qbcontrol_ui_tests
if [ -x "$live" ]; then
  servers='^odbc_(sqlite|postgresql|mariadb)'
  ctest --test-dir "$root/build" -R "${servers}_start\$" >/dev/null
  trap 'ctest --test-dir "$root/build" -R "${servers}_stop\$" >/dev/null' EXIT
  for name in $("$live" --gtest_list_tests --gtest_filter='Servers/LiveCatalogInTheBuilder.*' 2>/dev/null |
                awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}'); do
    ORVEX_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
      "$live" --gtest_filter="$name"
  done
fi
echo "screenshots in $out"
