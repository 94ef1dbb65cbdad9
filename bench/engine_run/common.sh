# Shared by the engine benchmarks (sourced): the build of the benchmark programs and a private test
# server with one school and one year of the sample database.
#   HERE, ROOT, BUILD and RUN_DIR must be set before sourcing; BENCH_TARGETS may name the programs
#   to build (default bench_engine_run).
SERVER="$ROOT/testdb/pg-test-server.sh"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j2 --target ${BENCH_TARGETS:-bench_engine_run} >/dev/null
mkdir -p "$RUN_DIR"
trap 'bash "$SERVER" stop "$RUN_DIR" >/dev/null 2>&1 || true' EXIT

# Starts the server with the students of one school and year; sets the RZ_TESTDB_* values of its
# connection.env, and school and year. Further arguments go to the sample generator.
start_server() { # students [generator options...]
    bash "$SERVER" start "$RUN_DIR" --schools 1 --students "$1" --years 1 "${@:2}" >/dev/null
    # KEY=VALUE lines; values may hold ';', so they are read, not sourced.
    local line key
    while IFS= read -r line; do
        key=${line%%=*}
        case $key in RZ_TESTDB_*) printf -v "$key" '%s' "${line#*=}" ;; esac
    done <"$RUN_DIR/connection.env"
    year=$(sed -n 's/^RZ_TESTDB_YEARS=//p' "$RUN_DIR/dataset.env" | cut -d, -f1)
    school=$(sed -n 's/^RZ_TESTDB_SCHOOLS=//p' "$RUN_DIR/dataset.env" | cut -d, -f1)
}

# One run of the benchmark program: bench_engine <kind> [keep].
bench_engine() {
    ODBCINI=$RZ_TESTDB_ODBCINI ODBCSYSINI=$RZ_TESTDB_ODBCSYSINI \
        "$BUILD/bench/engine_run/bench_engine_run" "$1" "$RZ_TESTDB_DSN" "$RZ_TESTDB_USER" \
        "$RZ_TESTDB_PASSWORD" "$school" "$year" "$RUN_DIR/out" "${@:2}"
}

# A statement as the server's admin user; prints the result rows unaligned.
admin_sql() {
    PGPASSWORD=$RZ_TESTDB_ADMIN_PASSWORD psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$RZ_TESTDB_HOST" \
        -p "$RZ_TESTDB_PORT" -U "$RZ_TESTDB_ADMIN_USER" -d "$RZ_TESTDB_DATABASE" -c "$1"
}

# Moves the generated year by whole weeks (school days stay school days) so that it is in progress
# today: its last marks are of the last week and it ends in two months. Left where it was generated,
# the year would be over, and the bridge would read only changes up to its end date.
move_year_to_today() {
    local shift_days table
    shift_days=$(admin_sql "SELECT ((current_date - max(ATTENDANCE_DATE)::date) / 7) * 7
                            FROM CLASS_ATTENDANCE_DETAIL")
    echo "moving the year $shift_days days later, so that its last marks are of the last week..."
    for table in CLASS_ATTENDANCE_DETAIL ATTENDANCE_DAILIES2; do
        admin_sql "UPDATE $table SET ATTENDANCE_DATE = ATTENDANCE_DATE + $shift_days,
                   CREATED_ON = CREATED_ON + make_interval(days => $shift_days),
                   LAST_UPDATED = LAST_UPDATED + make_interval(days => $shift_days)"
        admin_sql "VACUUM ANALYZE $table"
    done
    admin_sql "UPDATE SCHOOLS SET SCHOOL_START_DATE = SCHOOL_START_DATE + $shift_days,
               SCHOOL_END_DATE = current_date + 60"
}

# Five class marks of the school changed to T today, as Rurizur changes them (LAST_UPDATED set).
# The files of the runs before are written out first: their write-back (a year's cache is hundreds
# of MB) would otherwise fall into the next run's time.
change_five_marks() {
    sync
    admin_sql "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = 'T', LAST_UPDATED = now()
               WHERE ctid IN (SELECT ctid FROM CLASS_ATTENDANCE_DETAIL WHERE SCHOOL_CODE = '$school'
                              AND ATTENDANCE_CODE IS DISTINCT FROM 'T' LIMIT 5)"
}
