# Shared by the engine benchmarks (sourced): the build of the benchmark program and a private test
# server with one school and one year of the sample database.
#   HERE, ROOT, BUILD and RUN_DIR must be set before sourcing.
SERVER="$ROOT/testdb/pg-test-server.sh"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j2 --target bench_engine_run >/dev/null
mkdir -p "$RUN_DIR"
trap 'bash "$SERVER" stop "$RUN_DIR" >/dev/null 2>&1 || true' EXIT

# Starts the server with the students of one school and year; sets the RZ_TESTDB_* values of its
# connection.env, and school and year.
start_server() { # students
    bash "$SERVER" start "$RUN_DIR" --schools 1 --students "$1" --years 1 >/dev/null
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
