#!/usr/bin/env bash
# The Debian package as an administrator meets it. Made from the build already there (cpack
# installs it, nothing is compiled), checked by lintian (no error; every warning left is
# overridden in the package with its reason), then, as root only, installed, used, upgraded
# over itself with another version, removed and purged on this machine, which is left as it was.
#
# No systemd runs here (nor in CI), so what the maintainer scripts ask of it is observed: dpkg
# runs in a mount namespace of its own where /run is empty but for /run/systemd/system (so the
# scripts believe systemd runs), with the real deb-systemd-helper and deb-systemd-invoke and a
# stand-in systemctl first on PATH that records each call and answers is-enabled from the unit's
# links and is-active from what it was told before.
#   package-test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(cd "${1:?usage: package-test.sh BUILD_DIR WORK_DIR}" && pwd)
work=${2:?usage: package-test.sh BUILD_DIR WORK_DIR}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

# ---- the package, from the build
(cd "$work" && cpack -G DEB -B "$work/cpack" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(find "$work/cpack" -maxdepth 1 -name 'orvex_*.deb' | head -n1)
[ -n "$deb" ] || fail "cpack made no package: $(cat "$work/cpack.log")"
version=$(dpkg-deb -f "$deb" Version)
echo "package: $deb ($version)"

# ---- lintian: no error, no warning that is not overridden
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings that are not overridden"; }
  cat "$work/lintian.log"
else
  fail "lintian is not installed (tools/debian-packages.txt lists it)"
fi

# Every program has its manual page, and nothing is left unstripped for lintian to miss.
dpkg-deb -c "$deb" >"$work/contents"
for p in Orvex Orvex_capp Orvex_comreg VelService VelAgent Calvern; do
  grep -q " ./usr/bin/$p\$" "$work/contents" || fail "the package lacks /usr/bin/$p"
  grep -q " ./usr/share/man/man1/$p.1.gz\$" "$work/contents" || fail "the package lacks the manual page of $p"
done

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing, upgrading and purging the package needs root; only the package and lintian were checked"
  exit 0
fi
if dpkg-query -W -f='${Status}' orvex 2>/dev/null | grep -q 'install ok installed'; then
  echo "SKIP: a package orvex is installed on this machine; it is left alone"
  exit 0
fi
unshare --mount true 2>/dev/null || fail "unshare cannot make a mount namespace here (root without CAP_SYS_ADMIN?)"

# ---- the second package: the same, another version
unpacked=$work/unpacked
dpkg-deb -R "$deb" "$unpacked"
sed -i "s/^Version: .*/Version: ${version}+1/" "$unpacked/DEBIAN/control"
deb2=$work/orvex-upgrade.deb
dpkg-deb -b --root-owner-group -Zgzip "$unpacked" "$deb2" >/dev/null
rm -rf "$unpacked"

# ---- the stand-in systemctl
shims=$work/shims
state=$work/systemd-state
mkdir -p "$shims" "$state"
calls=$state/calls
: >"$calls"
cat >"$shims/systemctl" <<SHIM
#!/bin/sh
# Records the call; answers from the unit's links and the active list.
echo "\$*" >>"$calls"
args=""
for a in "\$@"; do case "\$a" in --*|-q) ;; *) args="\$args \$a" ;; esac; done
set -- \$args
case "\$1" in
  is-enabled) if [ -e "/etc/systemd/system/multi-user.target.wants/\$2" ]; then echo enabled; exit 0; fi
              echo disabled; exit 1 ;;
  is-active) grep -qx "\$2" "$state/active" 2>/dev/null ;;
  start|restart) shift; for u in "\$@"; do echo "\$u" >>"$state/active"; done ;;
  stop) shift; for u in "\$@"; do grep -vx "\$u" "$state/active" >"$state/active.new" 2>/dev/null || true
        mv "$state/active.new" "$state/active"; done ;;
  *) exit 0 ;;
esac
SHIM
chmod 755 "$shims/systemctl"

# A machine's policy-rc.d that forbids starting services (containers have one) would hide what
# the scripts ask for: inside the namespace one that allows everything stands in for it.
printf '#!/bin/sh\nexit 0\n' >"$shims/policy-rc.d"
chmod 755 "$shims/policy-rc.d"

# Runs a command as under systemd (dpkg and its scripts).
as_under_systemd() {
  unshare --mount --propagation private -- sh -c \
    'mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system &&
     if [ -e /usr/sbin/policy-rc.d ]; then mount --bind "$0/policy-rc.d" /usr/sbin/policy-rc.d; fi &&
     PATH="$0:$PATH" && export PATH && exec "$@"' \
    "$shims" "$@"
}
# Runs a command as where no systemd runs (the real systemctl then works on the files offline).
as_without_systemd() {
  unshare --mount --propagation private -- sh -c 'mount -t tmpfs tmpfs /run && exec "$@"' sh "$@"
}

# What the package may leave behind: a list of every path in the places a package writes,
# without the package manager's own records, caches that triggers rebuild, and the account files
# (the account is checked on its own; other tests add accounts meanwhile).
snapshot() {
  find /etc /usr /var/lib /opt -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf -o -path /var/cache \
       -o -path /usr/share/man/index.db -o -path /var/lib/man-db \) -prune -o \
    \! \( -name 'passwd*' -o -name 'group*' -o -name 'shadow*' -o -name 'gshadow*' -o -name subuid -o -name subgid \
         -o -name '.pwd.lock' -o -name 'ld.so.cache' -o -name icon-theme.cache -o -name mimeinfo.cache \
         -o -name 'subuid-' -o -name 'subgid-' \) -print | LC_ALL=C sort
}
had_account=0; getent passwd orvex >/dev/null && had_account=1
had_group=0; getent group orvex-scheduler >/dev/null && had_group=1
had_account_group=0; getent group orvex >/dev/null && had_account_group=1

installed=0
cleanup() {
  if [ $installed -eq 1 ]; then as_under_systemd dpkg --purge orvex >>"$work/dpkg.log" 2>&1 || true; fi
  [ $had_account -eq 1 ] || userdel orvex >/dev/null 2>&1 || true
  [ $had_account_group -eq 1 ] || groupdel orvex >/dev/null 2>&1 || true
  [ $had_group -eq 1 ] || groupdel orvex-scheduler >/dev/null 2>&1 || true
}
trap cleanup EXIT

snapshot >"$work/before"
unit=VelmoraScheduler.service
wants=/etc/systemd/system/multi-user.target.wants/$unit

# ---- install
installed=1
as_under_systemd dpkg --install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --install"; }
grep -Eq '(^| )(start|restart) ' "$calls" && fail "installing started the service, which nobody enabled: $(cat "$calls")"
grep -q 'daemon-reload' "$calls" || fail "installing did not reload systemd's units: $(cat "$calls")"
getent passwd orvex >/dev/null || fail "installing did not create the service's account"
getent group orvex-scheduler >/dev/null || fail "installing did not create the group of the service's users"
[ -e "$wants" ] && fail "installing enabled the unit"
[ -f /lib/systemd/system/$unit ] || fail "the packaged unit is not in /lib/systemd/system"

# The programs from PATH, as a user starts them: each answers --help (and --version) and starts
# nothing else.
home=$work/home
mkdir -p "$home"
for p in Orvex Orvex_capp Orvex_comreg VelService VelAgent Calvern; do
  for switch in --help --version; do
    [ $p = Orvex_capp ] && [ $switch = --version ] && continue
    set +e
    out=$(cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" LC_ALL=C.UTF-8 $p $switch 2>&1 </dev/null)
    rc=$?
    set -e
    case $switch in
      --help) echo "$out" | grep -q 'Usage' || fail "$p --help (from PATH) printed no usage (exit $rc): $out" ;;
      --version) [ $rc -eq 0 ] && [ "$out" = "$p ${version%%+*}" ] || fail "$p --version (from PATH): exit $rc, '$out'" ;;
    esac
  done
done
for pid in /proc/[0-9]*; do
  exe=$(readlink "$pid/exe" 2>/dev/null || true)
  case "$exe" in /usr/bin/VelService|/usr/bin/VelAgent|/usr/bin/Orvex*|/usr/bin/Calvern) fail "$exe was left running (${pid#/proc/})" ;; esac
done

# ---- "VelService -install" on the packaged system: the packaged unit is enabled, a copy an
# earlier -install left in /etc (which hid the package's changes) is taken away.
cp /lib/systemd/system/$unit /etc/systemd/system/$unit
as_without_systemd /usr/bin/VelService -install >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "VelService -install"; }
cat "$work/install.log"
[ -e /etc/systemd/system/$unit ] && fail "VelService -install left a unit in /etc/systemd/system that hides the packaged one"
[ "$(readlink -f "$wants")" = "$(readlink -f /lib/systemd/system/$unit)" ] || fail "VelService -install did not enable the packaged unit"
grep -q 'drop-in' "$work/install.log" || fail "VelService -install does not say where changes to the unit go"
grep -q '/usr/lib/orvex/libOrvex_com.so' /etc/orvex/HKEY_LOCAL_MACHINE.xml || fail "VelService -install did not register the library for every user"
# The service ran and kept tasks meanwhile.
echo "$unit" >"$state/active"
install -d -o orvex -g orvex -m 750 /var/lib/orvex
echo tasks >/var/lib/orvex/SchedulerDB.sqlite

# ---- upgrade over itself, another version: the running service is restarted, not stopped first
: >"$calls"
as_under_systemd dpkg --install "$deb2" >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --install (upgrade)"; }
[ "$(dpkg-query -W -f='${Version}' orvex)" = "${version}+1" ] || fail "the upgrade did not install the new version"
grep -q "restart $unit" "$calls" || fail "the upgrade did not restart the service: $(cat "$calls")"
grep -q "stop $unit" "$calls" && fail "the upgrade stopped the service before restarting it: $(cat "$calls")"
[ -e "$wants" ] || fail "the upgrade disabled the unit"

# ---- remove: the service is stopped; what stays is the data and settings the package keeps
: >"$calls"
as_under_systemd dpkg --remove orvex >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --remove"; }
grep -q "stop $unit" "$calls" || fail "removing did not stop the service: $(cat "$calls")"
snapshot >"$work/removed"
left=$(comm -13 "$work/before" "$work/removed" |
  grep -Ev '^(/var/lib/orvex|/etc/orvex|/var/lib/systemd/deb-systemd-helper-enabled|/etc/systemd/system/multi-user.target.wants|/var/lib/systemd$)' || true)
[ -z "$left" ] || fail "removing left files outside the folders the package keeps: $left"
[ -f /var/lib/orvex/SchedulerDB.sqlite ] || fail "removing took the service's tasks"

# ---- purge: nothing is left
as_under_systemd dpkg --purge orvex >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
installed=0
snapshot >"$work/purged"
left=$(comm -13 "$work/before" "$work/purged")
[ -z "$left" ] || fail "purging left files behind: $left"
gone=$(comm -23 "$work/before" "$work/purged")
[ -z "$gone" ] || fail "installing and purging took files that were there before: $gone"
getent passwd orvex >/dev/null || fail "purging removed the service's account (files elsewhere may still belong to it)"
echo "package: ok"
