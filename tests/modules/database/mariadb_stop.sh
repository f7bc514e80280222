#!/usr/bin/env bash
# Stops the server that mariadb_start.sh started and removes its data folder and state file.
#   mariadb_stop.sh STATE_FILE
set -uo pipefail
state=${1:?usage: mariadb_stop.sh STATE_FILE}
[ -f "$state" ] || exit 0
pid=$(sed -n 's/^QEL_MYSQL_PID=//p' "$state")
dir=$(sed -n 's/^QEL_MYSQL_DIR=//p' "$state")
watchdog=$(sed -n 's/^QEL_MYSQL_WATCHDOG=//p' "$state")
[ -n "$watchdog" ] && kill -TERM "$watchdog" 2>/dev/null
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid"
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
fi
case "$dir" in
  */qel-mariadb.*) rm -rf "$dir" ;;
esac
rm -f "$state"
