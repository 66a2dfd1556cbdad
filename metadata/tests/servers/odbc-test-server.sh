#!/usr/bin/env bash
# Test databases reached through ODBC: SQLite (a file), PostgreSQL and MariaDB (servers started
# here on a free loopback port as an unprivileged user, in a folder under the build tree).
#
#   odbc-test-server.sh start|stop sqlite|postgresql|mariadb ODBC_DIR
#
# ODBC_DIR is the folder that ODBCSYSINI points at (CMake writes its odbcinst.ini with the
# drivers "Orvex SQLite3", "Orvex PostgreSQL Unicode", "Orvex MariaDB Unicode"). "start" builds
# the database from metadata/tests/fixtures/odbc-<kind>.sql (plus any files named in
# ORVEX_EXTRA_FIXTURES_<KIND>, space-separated), then adds a system data source to
# ODBC_DIR/odbc.ini: "OrvexSQLite", "OrvexPostgreSQL" or "OrvexMariaDB", database "orvex_test",
# login "orvex", password "Orvex;Pa}ss{1" (the DSN holds no credentials). MariaDB also holds
# the databases ab_c (two tables joined by a two-column foreign key) and abxc, readable by the
# login: a "_" in a database name must not reach the other one. It also has an administrative
# login "orvex_admin" with the same password and every right on the server (for the account
# tests; the test login keeps its narrower rights). "stop" ends the server
# it started (by its pid) and removes the data source.
#
# Another test folder uses them through CTest fixtures: in its CMakeLists.txt
#   include(${PROJECT_SOURCE_DIR}/metadata/tests/servers/OdbcTestServers.cmake)
#   set_tests_properties(... PROPERTIES FIXTURES_REQUIRED "odbc_sqlite;odbc_postgresql;odbc_mariadb")
# or orvex_add_tests(... FIXTURES odbc_postgresql); and in its C++ tests
#   #include "metadata/tests/servers/OdbcTestEnv.h"  (UseOdbcTestEnvironment(), the DSN names)
# By hand: ./odbc-test-server.sh start postgresql build/odbc-test, then
# ODBCSYSINI=build/odbc-test ODBCINI=build/odbc-test/user-odbc.ini isql OrvexPostgreSQL orvex 'Orvex;Pa}ss{1'
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../fixtures" && pwd)

action=${1:?start or stop}
kind=${2:?sqlite, postgresql or mariadb}
odbc_dir=${3:?ODBC folder}
mkdir -p "$odbc_dir"
odbc_dir=$(cd "$odbc_dir" && pwd)
state=$odbc_dir/$kind

ORVEX_TEST_LOGIN=orvex
ORVEX_TEST_PASSWORD='Orvex;Pa}ss{1'
ORVEX_TEST_DATABASE=orvex_test

# Servers refuse to run as root; when we are root they run as this user.
server_user=${ORVEX_SERVER_USER:-nobody}

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$server_user" -- "$@"
  else
    "$@"
  fi
}

own_for_server() {
  if [ "$(id -u)" -eq 0 ]; then chown -R "$server_user" "$@"; fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# odbc.ini is put together from one fragment per data source, under a lock, because the
# fixtures start and stop in parallel while tests read the file: a fragment changes only under
# the lock, and odbc.ini is replaced by a rename, so a reader sees the old file or the new one,
# never one half written. Tests write no entries here (their user data sources go to files of
# their own, see OdbcTestEnv.h).
with_odbc_ini_lock() { # command...
  mkdir -p "$odbc_dir/dsn.d"
  (
    flock 9
    "$@"
    if compgen -G "$odbc_dir/dsn.d/*.ini" >/dev/null; then
      cat "$odbc_dir"/dsn.d/*.ini > "$odbc_dir/odbc.ini.tmp"
    else
      : > "$odbc_dir/odbc.ini.tmp"
    fi
    mv "$odbc_dir/odbc.ini.tmp" "$odbc_dir/odbc.ini"
    touch "$odbc_dir/user-odbc.ini"
  ) 9>"$odbc_dir/.odbc.ini.lock"
}

write_fragment() { # name, fragment text
  printf '%s\n' "$2" > "$odbc_dir/dsn.d/$1.ini.tmp"
  mv "$odbc_dir/dsn.d/$1.ini.tmp" "$odbc_dir/dsn.d/$1.ini"
}

register_dsn() { # name, fragment text
  with_odbc_ini_lock write_fragment "$1" "$2"
}

unregister_dsn() {
  with_odbc_ini_lock rm -f "$odbc_dir/dsn.d/$1.ini"
}

extra_fixtures() {
  local var="ORVEX_EXTRA_FIXTURES_$(echo "$kind" | tr a-z A-Z)"
  echo "${!var:-}"
}

# A folder the server user can write; the build tree when it can reach it, else a temp folder.
prepare_state() {
  if [ -L "$state" ]; then
    rm -rf "$(readlink -f "$state")"
    rm -f "$state"
  elif [ -d "$state" ]; then
    rm -rf "$state"
  fi
  mkdir -p "$state"
  own_for_server "$state"
  if ! as_server_user test -w "$state" 2>/dev/null; then
    local tmp
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvex-$kind.XXXXXX")
    chmod 755 "$tmp"
    own_for_server "$tmp"
    rmdir "$state"
    ln -s "$tmp" "$state"
    # The server user cannot pass through the build tree: every path must avoid it.
    state=$tmp
  fi
}

wait_for() { # seconds, command...
  local limit=$1; shift
  local i
  for ((i = 0; i < limit * 5; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  return 1
}

# ---------------------------------------------------------------------------------------------
start_sqlite() {
  rm -rf "$state"
  mkdir -p "$state"
  local db=$state/$ORVEX_TEST_DATABASE.db
  sqlite3 -bail "$db" < "$fixtures/odbc-sqlite.sql"
  for f in $(extra_fixtures); do sqlite3 -bail "$db" < "$f"; done
  register_dsn OrvexSQLite "[OrvexSQLite]
Driver=Orvex SQLite3
Database=$db"
  echo "SQLite test database ready: $db"
}

stop_sqlite() {
  unregister_dsn OrvexSQLite
}

# ---------------------------------------------------------------------------------------------
pg_bin() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] || { echo "PostgreSQL server binaries not found under /usr/lib/postgresql" >&2; exit 1; }
  echo "$d"
}

start_postgresql() {
  local bin port
  bin=$(pg_bin)
  prepare_state
  local data=$state/data
  as_server_user "$bin/initdb" -D "$data" -U postgres -A trust -E UTF8 --no-locale --no-sync >"$state/initdb.log" 2>&1 \
    || { cat "$state/initdb.log" >&2; exit 1; }
  # The superuser is reachable without password only to set up; the test login uses a password.
  cat > "$data/pg_hba.conf" <<HBA
host all postgres 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
HBA
  own_for_server "$data/pg_hba.conf"
  local tries
  for tries in 1 2 3; do
    port=$(free_port)
    # Small shared buffers: a table of a megabyte or two is then one the server shares scans of.
    if as_server_user "$bin/pg_ctl" -D "$data" -l "$state/server.log" -w -t 60 \
        -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories= -c fsync=off -c full_page_writes=off -c synchronous_commit=off -c shared_buffers=4MB" \
        start >"$state/pg_ctl.log" 2>&1; then
      break
    fi
    port=
  done
  [ -n "$port" ] || { cat "$state/pg_ctl.log" "$state/server.log" >&2; exit 1; }
  echo "$port" > "$state/port"
  local pw=${ORVEX_TEST_PASSWORD//\'/\'\'}
  psql -X -q -h 127.0.0.1 -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE $ORVEX_TEST_LOGIN LOGIN PASSWORD '$pw'" \
    -c "CREATE DATABASE $ORVEX_TEST_DATABASE OWNER $ORVEX_TEST_LOGIN ENCODING 'UTF8' TEMPLATE template0"
  for f in "$fixtures/odbc-postgresql.sql" $(extra_fixtures); do
    PGPASSWORD=$ORVEX_TEST_PASSWORD PGCLIENTENCODING=UTF8 psql -X -q -h 127.0.0.1 -p "$port" \
      -U "$ORVEX_TEST_LOGIN" -d "$ORVEX_TEST_DATABASE" -v ON_ERROR_STOP=1 -f "$f"
  done
  register_dsn OrvexPostgreSQL "[OrvexPostgreSQL]
Driver=Orvex PostgreSQL Unicode
Servername=127.0.0.1
Port=$port
Database=$ORVEX_TEST_DATABASE"
  echo "PostgreSQL test server ready on 127.0.0.1:$port"
}

stop_postgresql() {
  unregister_dsn OrvexPostgreSQL
  local bin
  bin=$(pg_bin)
  if [ -f "$state/data/postmaster.pid" ]; then
    as_server_user "$bin/pg_ctl" -D "$state/data" -m fast -w -t 60 stop >/dev/null
  fi
}

# ---------------------------------------------------------------------------------------------
start_mariadb() {
  prepare_state
  local data=$state/data port sockdir
  # A socket path must stay short; it lives in its own temp folder.
  sockdir=$(mktemp -d "${TMPDIR:-/tmp}/orvex-mdb.XXXXXX")
  chmod 755 "$sockdir"
  own_for_server "$sockdir"
  echo "$sockdir" > "$state/sockdir"
  local user_opt=()
  if [ "$(id -u)" -eq 0 ]; then user_opt=(--user="$server_user"); fi
  # Temporary tables go to the instance's own folder: servers sharing /tmp collide on their names.
  TMPDIR="$sockdir" mariadb-install-db --no-defaults --datadir="$data" "${user_opt[@]}" --auth-root-authentication-method=socket \
    --skip-test-db --skip-name-resolve >"$state/install.log" 2>&1 || { cat "$state/install.log" >&2; exit 1; }
  own_for_server "$data"
  local pw=${ORVEX_TEST_PASSWORD//\'/\'\'}
  cat > "$state/init.sql" <<SQL
CREATE DATABASE IF NOT EXISTS $ORVEX_TEST_DATABASE CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE USER IF NOT EXISTS '$ORVEX_TEST_LOGIN'@'127.0.0.1' IDENTIFIED BY '$pw';
GRANT ALL ON $ORVEX_TEST_DATABASE.* TO '$ORVEX_TEST_LOGIN'@'127.0.0.1';
CREATE DATABASE IF NOT EXISTS ab_c CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE DATABASE IF NOT EXISTS abxc CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE TABLE IF NOT EXISTS ab_c.parent (a INTEGER NOT NULL, b INTEGER NOT NULL, PRIMARY KEY (a, b)) ENGINE=InnoDB;
CREATE TABLE IF NOT EXISTS ab_c.child (id INTEGER NOT NULL PRIMARY KEY, pa INTEGER, pb INTEGER, CONSTRAINT fk_child_parent FOREIGN KEY (pa, pb) REFERENCES ab_c.parent (a, b)) ENGINE=InnoDB;
CREATE TABLE IF NOT EXISTS abxc.stranger (id INTEGER) ENGINE=InnoDB;
GRANT SELECT ON ab_c.* TO '$ORVEX_TEST_LOGIN'@'127.0.0.1';
GRANT SELECT ON abxc.* TO '$ORVEX_TEST_LOGIN'@'127.0.0.1';
CREATE USER IF NOT EXISTS '${ORVEX_TEST_LOGIN}_admin'@'127.0.0.1' IDENTIFIED BY '$pw';
GRANT ALL ON *.* TO '${ORVEX_TEST_LOGIN}_admin'@'127.0.0.1' WITH GRANT OPTION;
SQL
  own_for_server "$state/init.sql"
  local tries pid
  for tries in 1 2 3; do
    port=$(free_port)
    if [ "$(id -u)" -eq 0 ]; then
      setsid runuser -u "$server_user" -- mariadbd --no-defaults --datadir="$data" --port="$port" \
        --bind-address=127.0.0.1 --socket="$sockdir/s" --tmpdir="$sockdir" --pid-file="$state/mariadb.pid" --init-file="$state/init.sql" \
        --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
        --innodb-flush-log-at-trx-commit=0 --character-set-server=utf8mb4 --collation-server=utf8mb4_bin \
        --log-error="$state/server.log" </dev/null >/dev/null 2>&1 &
    else
      setsid mariadbd --no-defaults --datadir="$data" --port="$port" \
        --bind-address=127.0.0.1 --socket="$sockdir/s" --tmpdir="$sockdir" --pid-file="$state/mariadb.pid" --init-file="$state/init.sql" \
        --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
        --innodb-flush-log-at-trx-commit=0 --character-set-server=utf8mb4 --collation-server=utf8mb4_bin \
        --log-error="$state/server.log" </dev/null >/dev/null 2>&1 &
    fi
    pid=$!
    echo "$pid" > "$state/launcher.pid"
    # Asked through its own socket: a server that lost the port to another process ends, and a
    # ping over TCP could be answered by whoever holds the port, such as another build tree's
    # test server with the same login, whose database the tests would then share.
    if wait_for 60 mariadb-admin --no-defaults --protocol=socket --socket="$sockdir/s" ping; then
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then port=; continue; fi
    cat "$state/server.log" >&2
    exit 1
  done
  [ -n "$port" ] || { cat "$state/server.log" >&2; exit 1; }
  echo "$port" > "$state/port"
  for f in "$fixtures/odbc-mariadb.sql" $(extra_fixtures); do
    mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$port" -u "$ORVEX_TEST_LOGIN" "-p$ORVEX_TEST_PASSWORD" \
      --default-character-set=utf8mb4 "$ORVEX_TEST_DATABASE" < "$f"
  done
  register_dsn OrvexMariaDB "[OrvexMariaDB]
Driver=Orvex MariaDB Unicode
Server=127.0.0.1
Port=$port
Database=$ORVEX_TEST_DATABASE
CharSet=utf8mb4"
  echo "MariaDB test server ready on 127.0.0.1:$port"
}

stop_mariadb() {
  unregister_dsn OrvexMariaDB
  local pid=
  [ -f "$state/mariadb.pid" ] && pid=$(cat "$state/mariadb.pid")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait_for 60 bash -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null || true
  fi
  if [ -f "$state/sockdir" ]; then rm -rf "$(cat "$state/sockdir")"; fi
}

if [ -L "$state" ]; then state=$(readlink -f "$state"); fi

case "$kind" in
  sqlite|postgresql|mariadb) ;;
  *) echo "unknown kind: $kind" >&2; exit 2 ;;
esac
case "$action" in
  # A server left running by an interrupted run is ended first (it is ours: its pid file is here).
  start) "stop_$kind" >/dev/null 2>&1 || true; "start_$kind" ;;
  stop) "stop_$kind" ;;
  *) echo "unknown action: $action" >&2; exit 2 ;;
esac
