#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, prefix /usr), checks that every deliverable
# lands where a Debian system expects it, checks the launchers and the unit with the system's own
# readers, then runs the installed programs as a user would: Calvern asks for a new task, starts
# the installed agent for that one request, which starts the installed scheduler as the user's
# own instance and stores the task there.
#   staged-install-test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(cd "${1:?usage: staged-install-test.sh BUILD_DIR WORK_DIR}" && pwd)
work=${2:?usage: staged-install-test.sh BUILD_DIR WORK_DIR}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
stage=$work/stage

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "cmake --install"; }

for p in Orvex Orvex_capp Orvex_comreg VelService VelAgent Calvern; do
  [ -x "$stage/usr/bin/$p" ] || fail "the program $p is not installed in usr/bin"
done
lib=$(find "$stage/usr/lib" -maxdepth 2 -name libOrvex_com.so -type f | head -n1)
[ -n "$lib" ] || fail "the automation library is not installed under usr/lib"
# Nothing of the build or its tests comes along.
if find "$stage" -name '*_tests' -o -name '*.a' | grep -q .; then fail "test programs or archives were installed"; fi

unit=$stage/usr/lib/systemd/system/VelmoraScheduler.service
[ -f "$unit" ] || fail "the unit is not installed"
grep -qx 'ExecStart="/usr/bin/VelService"' "$unit" || fail "the unit does not start the installed service: $(grep ExecStart "$unit")"
grep -qx 'User=orvex' "$unit" || fail "the unit does not name the service account"
sysusers=$stage/usr/lib/sysusers.d/orvex.conf
[ -f "$sysusers" ] || fail "the account lines are not installed"
grep -q '^u orvex ' "$sysusers" && grep -q '^g orvex-scheduler ' "$sysusers" || fail "the account lines lack the account or the group"

for d in orvex velagent; do
  f=$stage/usr/share/applications/$d.desktop
  [ -f "$f" ] || fail "the launcher $d.desktop is not installed"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$f" || fail "$d.desktop is not a valid desktop entry"
  fi
  exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")
  [ -x "$stage/usr/bin/$exe" ] || fail "$d.desktop starts $exe, which is not installed"
done
[ -f "$stage/usr/share/icons/hicolor/32x32/apps/orvex.png" ] || fail "the icon is not installed"

# The installed programs, in folders of this test only; nothing of the build tree is on the way.
home=$work/home
mkdir -p "$home"
# A socket's path has at most 107 bytes: the runtime folder is a short one.
runtime=$(mktemp -d /tmp/orvex-install.XXXXXX)
trap 'rm -rf "$runtime"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$runtime
export ORVEX_COMMON_DATA_DIR=$home/common XDG_DOCUMENTS_DIR=$home/Documents ORVEX_MACHINE_KEY_FILE=$home/machine.key
export ORVEX_SYSTEM_RUNTIME_DIR=$home/no-system-service QT_QPA_PLATFORM=offscreen ORVEX_AGENT_ANSWER=ok
export PATH=/usr/bin:/bin
cd "$work"
# The user registers the automation library that came with the programs.
reg=$("$stage/usr/bin/Orvex_comreg") || fail "Orvex_comreg: $reg"
[ "$reg" = "Orvex_com registered: $lib" ] || fail "Orvex_comreg registered another library: $reg (installed: $lib)"
timeout 60 "$stage/usr/bin/Calvern" 2 /projects/weekly.xml >"$work/calvern.log" 2>&1 \
  || { cat "$work/calvern.log" >&2; fail "Calvern through the installed agent and service"; }

db=$(find "$home/common" -name SchedulerDB.sqlite | head -n1)
[ -n "$db" ] || fail "the installed service kept no task database"
folder=$(dirname "$db")
count=$(sqlite3 "$db" "select count(*) from task where app_project = '/projects/weekly.xml'")
[ "$count" = 1 ] || fail "the task was not stored ($count rows)"
grep -q 'Agent: starting as automation...OK' "$folder/agentlog.txt" || fail "the installed agent did not start: $(cat "$folder/agentlog.txt")"
grep -q 'COM Server: Stopped.' "$folder/schedulerlog.txt" || fail "the installed service did not end with its agent: $(cat "$folder/schedulerlog.txt")"
echo "staged install: ok"
