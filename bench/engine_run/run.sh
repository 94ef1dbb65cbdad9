#!/usr/bin/env bash
# A whole demographic extraction at two sizes of the sample database, each against a raw ODBC fetch of
# the same SQL texts; then how the run time grows with the data.
#
#   bench/engine_run/run.sh [build-dir]
#
# RZ_BENCH_SIZES (default "2000 20000") are the students of the one school and year. Each size
# gets its own private test server (testdb/pg-test-server.sh), stopped again at the end.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
SIZES=${RZ_BENCH_SIZES:-2000 20000}
RUN_DIR=$BUILD/bench-engine-run
SERVER="$ROOT/testdb/pg-test-server.sh"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j2 --target bench_engine_run >/dev/null
mkdir -p "$RUN_DIR"
trap 'bash "$SERVER" stop "$RUN_DIR" >/dev/null 2>&1 || true' EXIT

declare -A seconds lines
for size in $SIZES; do
    echo "== $size students: generating and loading the sample database..."
    bash "$SERVER" start "$RUN_DIR" --schools 1 --students "$size" --years 1 >/dev/null
    # KEY=VALUE lines; values may hold ';', so they are read, not sourced.
    while IFS= read -r line; do
        key=${line%%=*}
        case $key in RZ_TESTDB_*) printf -v "$key" '%s' "${line#*=}" ;; esac
    done <"$RUN_DIR/connection.env"
    year=$(sed -n 's/^RZ_TESTDB_YEARS=//p' "$RUN_DIR/dataset.env" | cut -d, -f1)
    school=$(sed -n 's/^RZ_TESTDB_SCHOOLS=//p' "$RUN_DIR/dataset.env" | cut -d, -f1)
    # The first run warms the server's cache; the second is the one measured.
    for pass in warm measured; do
        out=$(ODBCINI=$RZ_TESTDB_ODBCINI ODBCSYSINI=$RZ_TESTDB_ODBCSYSINI \
            "$BUILD/bench/engine_run/bench_engine_run" demographic "$RZ_TESTDB_DSN" "$RZ_TESTDB_USER" "$RZ_TESTDB_PASSWORD" \
            "$school" "$year" "$RUN_DIR/out")
    done
    echo "$out" | grep -v '^RESULT'
    read -r _ lines[$size] seconds[$size] _ <<<"$(echo "$out" | grep '^RESULT')"
    bash "$SERVER" stop "$RUN_DIR" >/dev/null
done

set -- $SIZES
if [ $# -ge 2 ]; then
    awk -v s1="$1" -v s2="$2" -v t1="${seconds[$1]}" -v t2="${seconds[$2]}" -v l1="${lines[$1]}" -v l2="${lines[$2]}" \
        'BEGIN { printf "growth: %dx the students, %.1fx the lines, %.2fx the time\n", s2 / s1, l2 / l1, t2 / t1 }'
fi
