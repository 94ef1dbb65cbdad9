#!/usr/bin/env bash
# Starts (or stops) the sample Rurizur database for trying the bridge by hand.
#
#   scripts/demo-db.sh start [run-dir] [generator options...]
#   scripts/demo-db.sh stop  [run-dir]
#
# The run folder defaults to build/demo-db. After start, the printed exports
# point unixODBC at the data source "RurizurTest".
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmd=${1:-}
[ -n "$cmd" ] || { echo "usage: $0 start|stop [run-dir] [generator options...]" >&2; exit 2; }
shift
run_dir=${ROOT}/build/demo-db
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    run_dir=$1
    shift
fi

case "$cmd" in
    start)
        bash "$ROOT/testdb/pg-test-server.sh" start "$run_dir" "$@"
        env_file=$run_dir/connection.env
        value() { sed -n "s/^$1=//p" "$env_file"; }
        cat <<EOF

export ODBCINI=$(value RZ_TESTDB_ODBCINI) ODBCSYSINI=$(value RZ_TESTDB_ODBCSYSINI)
isql $(value RZ_TESTDB_DSN) $(value RZ_TESTDB_USER) $(value RZ_TESTDB_PASSWORD)
rurizur-bridge run --all --dsn=$(value RZ_TESTDB_DSN) --user=$(value RZ_TESTDB_USER) --pwd=$(value RZ_TESTDB_PASSWORD) --school=101 --path=/tmp/rurizur-demo-out
Schools: $(sed -n 's/^RZ_TESTDB_SCHOOLS=//p' "$run_dir/dataset.env"); years: $(sed -n 's/^RZ_TESTDB_YEARS=//p' "$run_dir/dataset.env")
Stop with: $0 stop $run_dir
EOF
        ;;
    stop)
        bash "$ROOT/testdb/pg-test-server.sh" stop "$run_dir"
        ;;
    *)
        echo "usage: $0 start|stop [run-dir] [generator options...]" >&2
        exit 2
        ;;
esac
