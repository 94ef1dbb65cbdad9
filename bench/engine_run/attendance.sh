#!/usr/bin/env bash
# The attendance update on a year of about 1,000,000 class attendance marks, run as the host runs it
# (no year parameter: the bridge finds the current school year and its dates):
#   - the first run (every mark new) against a raw ODBC fetch of the same SQL texts plus the cache's
#     own rate of taking the same number of new marks;
#   - the next run after a handful of marks changed, whose time depends on the overlap window, not on
#     the size of the year: the same next run once more on the year cut to its last five weeks (the
#     same marks in the overlap window and the read windows, a cache a fraction of the size); the
#     runs after the next (their medians) show a day's later runs.
# The generated year is moved in time so that it is in progress today: its marks end in the last week
# and the school year ends in two months. (Left where it was generated, the year would be over: the
# bridge then reads only changes up to its end date.)
#
#   bench/engine_run/attendance.sh [build-dir]
#
# RZ_BENCH_STUDENTS (default 16000) students of the one school and year of the sample database;
# RZ_BENCH_LATER_RUNS (default 5) runs after the next one on each cache, whose medians are compared.
# RZ_BENCH_OLD_BRIDGE=<program> also times the first run of that bridge program against this build's
# (app/rurizur-bridge) as the host starts them, in RZ_BENCH_PAIRS (default 2) alternating pairs.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
STUDENTS=${RZ_BENCH_STUDENTS:-16000}
LATER_RUNS=${RZ_BENCH_LATER_RUNS:-5}
RUN_DIR=$BUILD/bench-attendance-run
source "$HERE/common.sh"
cmake --build "$BUILD" -j2 --target bench_attendance >/dev/null
if [ -n "${RZ_BENCH_OLD_BRIDGE:-}" ]; then
    cmake --build "$BUILD" -j2 --target rurizur-bridge >/dev/null
fi

echo "== $STUDENTS students: generating and loading the sample database..."
start_server "$STUDENTS"

move_year_to_today
marks=$(admin_sql "SELECT count(*) FROM CLASS_ATTENDANCE_DETAIL")
echo "class attendance marks in the database: $marks"
# The host passes no year: the bridge finds it, and the dates its read windows need.
year=

echo "-- first run: every mark new"
first=$(bench_engine attendance)
echo "$first" | grep -v '^RESULT'
read -r _ written t1 raw1 <<<"$(echo "$first" | grep '^RESULT')"

echo "-- the cache taking the same number of new marks"
cache=$("$BUILD/bench/writer/bench_attendance" "$RUN_DIR/cache-only" "$written")
echo "$cache" | grep 'first pass'
insert=$(echo "$cache" | sed -n 's/^StoreAttendanceRow, first pass.*wall *\([0-9.]*\) s.*/\1/p')
awk -v t="$t1" -v r="$raw1" -v i="$insert" -v n="$written" 'BEGIN {
    printf "first run: %.0f marks/s; raw fetch + cache inserts %.3f s; run / (raw + inserts): %.2fx\n",
        n / t, r + i, t / (r + i) }'

if [ -n "${RZ_BENCH_OLD_BRIDGE:-}" ]; then
    echo "-- first runs as the host starts them: $RZ_BENCH_OLD_BRIDGE against this build, pair by pair"
    bridge_first_run() { # program output-folder: prints the wall seconds
        rm -rf "$2"
        sync # the write-back of the run before stays out of this one
        local start end
        start=$(date +%s.%N)
        ODBCINI=$RZ_TESTDB_ODBCINI ODBCSYSINI=$RZ_TESTDB_ODBCSYSINI "$1" run --att --path="$2" \
            --dsn="$RZ_TESTDB_DSN" --user="$RZ_TESTDB_USER" --pwd="$RZ_TESTDB_PASSWORD" \
            --school="$school" >/dev/null 2>&1 || echo "(exit $?)" >&2
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
    }
    for pair in $(seq 1 "${RZ_BENCH_PAIRS:-2}"); do
        old=$(bridge_first_run "$RZ_BENCH_OLD_BRIDGE" "$RUN_DIR/old-first")
        new=$(bridge_first_run "$BUILD/app/rurizur-bridge" "$RUN_DIR/new-first")
        awk -v p="$pair" -v o="$old" -v n="$new" 'BEGIN {
            printf "pair %d: old %.2f s, new %.2f s: new / old %.3fx\n", p, o, n, n / o }'
    done
    rm -rf "$RUN_DIR/old-first" "$RUN_DIR/new-first"
fi

echo "-- five marks changed in Rurizur today, then the next run"
change_five_marks
overlap=$(admin_sql "SELECT count(*) FROM CLASS_ATTENDANCE_DETAIL
                     WHERE ATTENDANCE_DATE >= current_date - 15")
echo "class marks dated inside the overlap window (the last 14 days and one more): $overlap"
second=$(bench_engine attendance keep)
echo "$second" | grep -v '^RESULT'
read -r _ _ t2 _ <<<"$(echo "$second" | grep '^RESULT')"
awk -v t1="$t1" -v t2="$t2" 'BEGIN { printf "first run / second run: %.1fx\n", t1 / t2 }'

# The runs after (five more marks changed before each, as every later run of the day): prints the
# median run time and the median raw fetch of its own SQL. Single runs vary by a tenth or more on a
# shared machine.
later_runs() {
    local runs=() raws=() i result t raw
    for i in $(seq 1 "$LATER_RUNS"); do
        change_five_marks >&2
        sleep 1 # a second of its own for the update file's name
        result=$(bench_engine attendance keep)
        echo "$result" | grep -v '^RESULT' >&2
        read -r _ _ t raw <<<"$(echo "$result" | grep '^RESULT')"
        runs+=("$t")
        raws+=("$raw")
    done
    median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    echo "$(median "${runs[@]}") $(median "${raws[@]}")"
}

echo "-- the runs after (as every later run of the day): $LATER_RUNS, each after five more changed marks"
read -r t3 raw3 <<<"$(later_runs)"

echo "-- the year cut to its last five weeks: a first run and the same two next runs"
for table in CLASS_ATTENDANCE_DETAIL ATTENDANCE_DAILIES2; do
    admin_sql "DELETE FROM $table WHERE ATTENDANCE_DATE < current_date - 35"
done
short_first=$(bench_engine attendance)
read -r _ short_written _ _ <<<"$(echo "$short_first" | grep '^RESULT')"
change_five_marks
sleep 1
short=$(bench_engine attendance keep)
echo "$short" | grep -v '^RESULT'
read -r _ _ short_second _ <<<"$(echo "$short" | grep '^RESULT')"
read -r short_third short_raw_third <<<"$(later_runs)"
awk -v n="$written" -v m="$short_written" -v t2="$t2" -v s2="$short_second" -v t3="$t3" -v s3="$short_third" \
    -v r3="$raw3" -v q3="$short_raw_third" 'BEGIN {
    printf "the whole year in the cache (%d marks) beside five weeks (%d marks): %.1fx the cache\n", n, m, n / m
    printf "  next run:      %.2f s beside %.2f s: %.2fx the time\n", t2, s2, t2 / s2
    printf "  the runs after (medians): %.2f s beside %.2f s: %.2fx the time\n", t3, s3, t3 / s3
    # The server scans its own year for the reads, whatever the cache holds.
    printf "    its raw fetch alone: %.2f s beside %.2f s: %.2fx; the rest: %.2f s beside %.2f s\n",
        r3, q3, r3 / q3, t3 - r3, s3 - q3 }'
