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
source "$HERE/common.sh"

declare -A seconds lines
for size in $SIZES; do
    echo "== $size students: generating and loading the sample database..."
    start_server "$size"
    # The first run warms the server's cache; the second is the one measured.
    for pass in warm measured; do
        out=$(bench_engine demographic)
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
