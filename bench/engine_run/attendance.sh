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
SERVER="$ROOT/testdb/pg-test-server.sh"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j2 --target bench_engine_run >/dev/null
mkdir -p "$RUN_DIR"
trap 'bash "$SERVER" stop "$RUN_DIR" >/dev/null 2>&1 || true' EXIT

echo "== $STUDENTS students: generating and loading the sample database..."
bash "$SERVER" start "$RUN_DIR" --schools 1 --students "$STUDENTS" --years 1 >/dev/null
# KEY=VALUE lines; values may hold ';', so they are read, not sourced.
while IFS= read -r line; do
    key=${line%%=*}
    case $key in RZ_TESTDB_*) printf -v "$key" '%s' "${line#*=}" ;; esac
done <"$RUN_DIR/connection.env"
year=$(sed -n 's/^RZ_TESTDB_YEARS=//p' "$RUN_DIR/dataset.env" | cut -d, -f1)
school=$(sed -n 's/^RZ_TESTDB_SCHOOLS=//p' "$RUN_DIR/dataset.env" | cut -d, -f1)
marks=$(sed -n 's/^RZ_TESTDB_ROWS_CLASS_ATTENDANCE_DETAIL=//p' "$RUN_DIR/dataset.env")
echo "class attendance marks in the database: $marks"

admin_sql() {
    PGPASSWORD=$RZ_TESTDB_ADMIN_PASSWORD psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$RZ_TESTDB_HOST" \
        -p "$RZ_TESTDB_PORT" -U "$RZ_TESTDB_ADMIN_USER" -d "$RZ_TESTDB_DATABASE" -c "$1"
}
run() { # pass, keep
    ODBCINI=$RZ_TESTDB_ODBCINI ODBCSYSINI=$RZ_TESTDB_ODBCSYSINI \
        "$BUILD/bench/engine_run/bench_engine_run" attendance "$RZ_TESTDB_DSN" "$RZ_TESTDB_USER" \
        "$RZ_TESTDB_PASSWORD" "$school" "$year" "$RUN_DIR/out" "$@"
}

echo "-- first run: every mark new"
first=$(run)
echo "$first" | grep -v '^RESULT'
echo "-- five marks changed in Rurizur, then the next run"
admin_sql "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = 'T', LAST_UPDATED = now()
           WHERE ctid IN (SELECT ctid FROM CLASS_ATTENDANCE_DETAIL WHERE SCHOOL_CODE = '$school'
                          AND ATTENDANCE_CODE IS DISTINCT FROM 'T' LIMIT 5)"
second=$(run keep)
echo "$second" | grep -v '^RESULT\|^raw\|run / raw'
read -r _ _ t1 _ <<<"$(echo "$first" | grep '^RESULT')"
read -r _ _ t2 _ <<<"$(echo "$second" | grep '^RESULT')"
awk -v t1="$t1" -v t2="$t2" 'BEGIN { printf "first run / second run: %.1fx\n", t1 / t2 }'
