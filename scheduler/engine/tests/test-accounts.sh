#!/bin/sh
# The accounts of the scheduler service's tests, made once per build tree: the service's own
# account (no home, as the installed unit's), the group of the service's users and two members
# of it with homes under the build tree, and a user outside that group. Only root can make them;
# otherwise the tests that need them skip.
#   test-accounts.sh PREFIX HOMES
set -eu
prefix=$1
homes=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: the scheduler's test accounts are not made."
  exit 0
fi
mkdir -p "$homes"
# Other build trees may make theirs at the same time: one account tool at a time.
exec 9>/tmp/orvex-test-accounts.lock
flock 9
getent group "$prefix-sched" >/dev/null || groupadd --system "$prefix-sched"
getent passwd "$prefix-svc" >/dev/null ||
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
    --groups "$prefix-sched" "$prefix-svc"
for m in m1 m2; do
  getent passwd "$prefix-$m" >/dev/null ||
    useradd --user-group --no-create-home --home-dir "$homes/$prefix-$m" --shell /bin/sh \
      --groups "$prefix-sched" "$prefix-$m"
done
getent passwd "$prefix-out" >/dev/null ||
  useradd --user-group --no-create-home --home-dir "$homes/$prefix-out" --shell /bin/sh "$prefix-out"
echo "Test accounts: $prefix-svc, $prefix-m1, $prefix-m2 (group $prefix-sched), $prefix-out"
