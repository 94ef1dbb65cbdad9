#!/usr/bin/env bash
# The attendance update on a year of about 1,000,000 class attendance marks: the first run (every mark
# new) against a raw ODBC fetch of the same SQL texts, then a second run after a handful of marks
# changed, whose time depends on the overlap window, not on the size of the year.
#
#   bench/engine_run/attendance.sh [build-dir]
#
# RZ_BENCH_STUDENTS (default 16000) students of the one school and year of the sample database.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
STUDENTS=${RZ_BENCH_STUDENTS:-16000}
RUN_DIR=$BUILD/bench-attendance-run
source "$HERE/common.sh"

echo "== $STUDENTS students: generating and loading the sample database..."
start_server "$STUDENTS"
marks=$(sed -n 's/^RZ_TESTDB_ROWS_CLASS_ATTENDANCE_DETAIL=//p' "$RUN_DIR/dataset.env")
echo "class attendance marks in the database: $marks"

admin_sql() {
    PGPASSWORD=$RZ_TESTDB_ADMIN_PASSWORD psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$RZ_TESTDB_HOST" \
        -p "$RZ_TESTDB_PORT" -U "$RZ_TESTDB_ADMIN_USER" -d "$RZ_TESTDB_DATABASE" -c "$1"
}
echo "-- first run: every mark new"
first=$(bench_engine attendance)
echo "$first" | grep -v '^RESULT'
echo "-- five marks changed in Rurizur, then the next run"
admin_sql "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = 'T', LAST_UPDATED = now()
           WHERE ctid IN (SELECT ctid FROM CLASS_ATTENDANCE_DETAIL WHERE SCHOOL_CODE = '$school'
                          AND ATTENDANCE_CODE IS DISTINCT FROM 'T' LIMIT 5)"
second=$(bench_engine attendance keep)
echo "$second" | grep -v '^RESULT\|^raw\|run / raw'
read -r _ _ t1 _ <<<"$(echo "$first" | grep '^RESULT')"
read -r _ _ t2 _ <<<"$(echo "$second" | grep '^RESULT')"
awk -v t1="$t1" -v t2="$t2" 'BEGIN { printf "first run / second run: %.1fx\n", t1 / t2 }'
