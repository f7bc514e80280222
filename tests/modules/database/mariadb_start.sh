#!/usr/bin/env bash
# Starts a private MariaDB server for the database tests: a fresh data folder, 127.0.0.1 on a
# random free port, a test database and a test user with a random password. Writes what the
# tests need to STATE_FILE (shell assignments) and leaves the server running;
# mariadb_stop.sh STATE_FILE stops it and removes everything. Should that never run (the run
# was killed), a watchdog stops the server once WATCHED_PID (by default the caller: CTest) ends.
#   mariadb_start.sh STATE_FILE [WATCHED_PID]
set -euo pipefail
state=${1:?usage: mariadb_start.sh STATE_FILE [WATCHED_PID]}
watched=${2:-$PPID}
here=$(cd "$(dirname "$0")" && pwd)

# A server left behind by an interrupted run goes first.
[ -f "$state" ] && bash "$here/mariadb_stop.sh" "$state" || true

find_tool() {
  command -v "$1" 2>/dev/null || { [ -x "/usr/sbin/$1" ] && echo "/usr/sbin/$1"; } || { [ -x "/usr/bin/$1" ] && echo "/usr/bin/$1"; } ||
    { echo "mariadb_start: $1 is missing (scripts/setup.sh installs it)" >&2; exit 1; }
}
server=$(find_tool mariadbd)
install_db=$(find_tool mariadb-install-db)
client=$(find_tool mariadb)
user=$(id -un)

dir=$(mktemp -d "${TMPDIR:-/tmp}/qel-mariadb.XXXXXX")
# The server's temporary tables in its own folder, the bootstrap's too: a server that starts
# removes every "#sql" file of its temporary folder, another server's tables among them.
"$install_db" --no-defaults --user="$user" --datadir="$dir/data" --tmpdir="$dir" --auth-root-authentication-method=normal \
  --skip-test-db --skip-name-resolve >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; rm -rf "$dir"; exit 1; }

started=""
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 40000))
  # Detached, with its output in the log: the fixture's caller must not wait for it.
  setsid "$server" --no-defaults --user="$user" --datadir="$dir/data" --socket="$dir/sock" --port="$port" \
    --bind-address=127.0.0.1 --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=32M --innodb-use-native-aio=0 \
    --tmpdir="$dir" --pid-file="$dir/pid" </dev/null >"$dir/server.log" 2>&1 &
  pid=$!
  # Known at once, so that the stop script can clean up even if this script is cut short.
  (umask 077 && printf 'QEL_MYSQL_DIR=%s\nQEL_MYSQL_PID=%s\n' "$dir" "$pid" >"$state")
  for _ in $(seq 1 300); do
    if "$client" --no-defaults -S "$dir/sock" -uroot -e 'SELECT 1' >/dev/null 2>&1; then
      started=yes
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$started" ] && break
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Only a port that is taken is worth another try.
  grep -qi 'bind on tcp/ip port\|address already in use' "$dir/server.log" || break
done
if [ -z "$started" ]; then
  echo "mariadb_start: the server did not start" >&2
  cat "$dir/server.log" >&2
  rm -rf "$dir" "$state"
  exit 1
fi

# The watchdog: detached, silent, and gone as soon as the server is.
setsid bash -c 'while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do sleep 1; done
  kill -0 "$2" 2>/dev/null || exit 0
  kill -TERM "$2"; for _ in $(seq 1 100); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$2" 2>/dev/null; rm -rf "$3"' qel-mariadb-watchdog "$watched" "$pid" "$dir" </dev/null >/dev/null 2>&1 &
watchdog=$!

password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
"$client" --no-defaults -S "$dir/sock" -uroot -e "
  CREATE DATABASE qeltest CHARACTER SET utf8mb4;
  CREATE USER 'qeltest'@'127.0.0.1' IDENTIFIED BY '$password';
  GRANT ALL ON qeltest.* TO 'qeltest'@'127.0.0.1';" || {
  kill -TERM "$pid"; wait "$pid" 2>/dev/null; rm -rf "$dir" "$state"; exit 1; }

umask 077
cat >"$state" <<END
QEL_MYSQL_HOST=127.0.0.1
QEL_MYSQL_PORT=$port
QEL_MYSQL_USER=qeltest
QEL_MYSQL_PASSWORD=$password
QEL_MYSQL_DATABASE=qeltest
QEL_MYSQL_DIR=$dir
QEL_MYSQL_PID=$pid
QEL_MYSQL_WATCHDOG=$watchdog
END
echo "mariadb_start: server $pid on 127.0.0.1:$port"
