#!/usr/bin/env bash
# Fetch throughput and memory of the ODBC record set, against a raw ODBC block fetch and pyodbc.
#
#   bench/odbc_fetch/run.sh [build-dir]
#
# Builds the two programs, starts a private test server (testdb/pg-test-server.sh), fills a
# table of RZ_BENCH_ROWS rows (default 1,000,000) and 12 columns with generate_series, reads it
# three ways, RZ_BENCH_REPEAT rounds (default 2), and prints wall time and processor seconds (user
# and system) of each, as medians with their spread over the rounds. The server is stopped again
# at the end.
#
# RZ_BENCH_OLD_BUILD names another build folder (for example main's) holding the same two
# programs: its record set and raw fetch then run beside the new ones in every round, the order
# of old and new alternating from round to round, by default three rounds, and the summary sets
# the old figures beside the new (medians of the rounds, spread as least..most).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
ROWS=${RZ_BENCH_ROWS:-1000000}
OLD_BUILD=${RZ_BENCH_OLD_BUILD:-}
if [ -n "$OLD_BUILD" ]; then
    REPEAT=${RZ_BENCH_REPEAT:-3}
    for program in odbc_fetch_recordset odbc_fetch_raw; do
        [ -x "$OLD_BUILD/bench/odbc_fetch/$program" ] ||
            { echo "not a program: $OLD_BUILD/bench/odbc_fetch/$program" >&2; exit 1; }
    done
else
    REPEAT=${RZ_BENCH_REPEAT:-2}
fi
RUN_DIR=$BUILD/bench-odbc-fetch

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j2 --target odbc_fetch_recordset odbc_fetch_raw >/dev/null

SERVER="$ROOT/testdb/pg-test-server.sh"
mkdir -p "$RUN_DIR"
trap 'bash "$SERVER" stop "$RUN_DIR" >/dev/null 2>&1 || true' EXIT
bash "$SERVER" start "$RUN_DIR" --schools 1 --years 1 >/dev/null
# KEY=VALUE lines; values may hold ';', so they are read, not sourced.
while IFS= read -r line; do
    key=${line%%=*}
    case $key in RZ_TESTDB_*) printf -v "$key" '%s' "${line#*=}" ;; esac
done <"$RUN_DIR/connection.env"

echo "Filling bench_fetch with $ROWS rows..."
PGPASSWORD=$RZ_TESTDB_ADMIN_PASSWORD psql -X -q -v ON_ERROR_STOP=1 -h "$RZ_TESTDB_HOST" -p "$RZ_TESTDB_PORT" \
    -U "$RZ_TESTDB_ADMIN_USER" -d "$RZ_TESTDB_DATABASE" <<SQL
DROP TABLE IF EXISTS bench_fetch;
CREATE TABLE bench_fetch AS
SELECT g AS id,
       CAST(100000000 + g AS BIGINT) AS student_id,
       CAST('Lastname' || (g % 9973) AS VARCHAR(40)) AS last_name,
       CAST(CASE WHEN g % 7 = 0 THEN 'Zo' || chr(235) ELSE 'Firstname' || (g % 613) END AS VARCHAR(30)) AS first_name,
       DATE '2005-01-01' + (g % 5000) AS birth_date,
       TIMESTAMP '2024-09-01 08:00:00' + (g % 86400) * INTERVAL '1 second' AS enrolled,
       CAST(g % 13 AS SMALLINT) AS grade,
       CAST((g % 400) / 100.0 AS NUMERIC(4,2)) AS gpa,
       CAST(g AS DOUBLE PRECISION) / 8 AS balance,
       g % 3 = 0 AS active,
       CAST('student' || g || '@school.example' AS VARCHAR(60)) AS email,
       CAST(CASE WHEN g % 5 = 0 THEN NULL ELSE 'Note for student ' || g || ' in homeroom ' || (g % 40) END
            AS VARCHAR(100)) AS notes
FROM generate_series(1, $ROWS) AS g;
GRANT SELECT ON bench_fetch TO $RZ_TESTDB_USER;
ANALYZE bench_fetch;
SQL

# The benchmark's data source: the test server's, with the driver reading through a cursor in
# blocks instead of holding the whole result in its own memory first, and booleans as bits. The
# driver options go in the connection strings: appended to odbc.ini they would land in its last
# data source, not in this one.
export ODBCSYSINI=$RUN_DIR ODBCINI=$RUN_DIR/odbc.ini
DRIVER_OPTIONS="UseDeclareFetch=1;Fetch=10000;BoolsAsChar=0"

SQL="SELECT id, student_id, last_name, first_name, birth_date, enrolled, grade, gpa, balance, active, email, notes FROM bench_fetch"
ODBC_STRING="DSN=$RZ_TESTDB_DSN;UID=$RZ_TESTDB_USER;PWD=$RZ_TESTDB_PASSWORD;$DRIVER_OPTIONS"
ADO_STRING="Provider=MSDASQL;Persist Security Info=False;Data Source=$RZ_TESTDB_DSN;User ID=$RZ_TESTDB_USER;Password=$RZ_TESTDB_PASSWORD;$DRIVER_OPTIONS;"

RESULTS=$RUN_DIR/results.txt
: >"$RESULTS"
# One build's programs; every result line is tagged with the round and the build.
run_build() { # build folder, tag
    local programs=$1/bench/odbc_fetch
    "$programs/odbc_fetch_raw" "$ODBC_STRING" "$SQL" | sed "s/^/$2 /" | tee -a "$RESULTS"
    "$programs/odbc_fetch_recordset" "$ADO_STRING" "$SQL" | sed "s/^/$2 /" | tee -a "$RESULTS"
    "$programs/odbc_fetch_recordset" "$ADO_STRING" "$SQL" forward-only | sed "s/^/$2 /" | tee -a "$RESULTS"
}
for i in $(seq 1 "$REPEAT"); do
    if [ -z "$OLD_BUILD" ]; then
        run_build "$BUILD" "round=$i build=new"
    elif [ $((i % 2)) = 1 ]; then
        run_build "$OLD_BUILD" "round=$i build=old"
        run_build "$BUILD" "round=$i build=new"
    else
        run_build "$BUILD" "round=$i build=new"
        run_build "$OLD_BUILD" "round=$i build=old"
    fi
    /usr/bin/python3 "$HERE/fetch_pyodbc.py" "$ODBC_STRING" "$SQL" | sed "s/^/round=$i build=new /" | tee -a "$RESULTS"
done

/usr/bin/python3 - "$RESULTS" <<'PY'
import statistics, sys
# runs[(build, program)][round] = {name: value}
runs = {}
# The client-side record set's Open alone: it reads every row into its blocks there.
opens = {}
for line in open(sys.argv[1]):
    words = line.split()
    values = dict(w.split("=", 1) for w in words if "=" in w)
    names = [w for w in words if "=" not in w]
    if names and "rows_per_second" in values:
        runs.setdefault((values["build"], names[0]), {})[int(values["round"])] = values
    elif names == ["recordset"] and "fetch_cpu_seconds" in values:
        opens.setdefault(values["build"], {})[int(values["round"])] = values

def figures(build, program, key):
    return [float(v[key]) for v in runs.get((build, program), {}).values()]

def ratios(build, program, key):
    """program / raw fetch of the same build, round by round (the two ran side by side)."""
    mine, raw = runs.get((build, program), {}), runs.get((build, "raw"), {})
    return [float(mine[r][key]) / float(raw[r][key]) for r in sorted(mine) if r in raw]

def shown(values, form="%.2f"):
    if not values:
        return "-"
    if len(values) == 1:
        return form % values[0]
    return (form + " (" + form + ".." + form + ")") % (statistics.median(values), min(values), max(values))

builds = ["new"] + (["old"] if any(b == "old" for b, _ in runs) else [])
rounds = max(len(r) for r in runs.values())
print()
print("medians of %d rounds, spread least..most in brackets" % rounds)
for build in builds:
    print("%s build:" % build)
    for program in ("raw", "recordset", "recordset-forward", "pyodbc"):
        if (build, program) not in runs:
            continue
        print("  %-18s wall %s s, processor %s s, %s rows/s" % (
            program, shown(figures(build, program, "seconds")), shown(figures(build, program, "cpu_seconds")),
            shown(figures(build, program, "rows_per_second"), "%.0f")))
    raw = runs.get((build, "raw"), {})
    read = opens.get(build, {})
    if read:
        print("  recordset read into its blocks (Open) / raw ODBC: processor %s (target <= 1.1), wall speed %s"
              % (shown([float(read[r]["fetch_cpu_seconds"]) / float(raw[r]["cpu_seconds"]) for r in sorted(read) if r in raw]),
                 shown([float(raw[r]["seconds"]) / float(read[r]["fetch_seconds"]) for r in sorted(read) if r in raw])))
    for program in ("recordset", "recordset-forward"):
        print("  %s, every value read as text / raw ODBC: processor %s (target <= 1.1), wall speed %s (target >= 0.9)" % (
            program, shown(ratios(build, program, "cpu_seconds")),
            shown([1 / r for r in ratios(build, program, "seconds")])))
if "old" in builds:
    for program in ("raw", "recordset", "recordset-forward"):
        new, old = runs.get(("new", program), {}), runs.get(("old", program), {})
        pairs = [r for r in sorted(new) if r in old]
        print("new / old %-17s processor %s, wall %s (pairs in alternating order)" % (
            program + ":", shown([float(new[r]["cpu_seconds"]) / float(old[r]["cpu_seconds"]) for r in pairs]),
            shown([float(new[r]["seconds"]) / float(old[r]["seconds"]) for r in pairs])))
text = int(next(iter(runs[("new", "recordset")].values()))["text_bytes"])
peak = max(int(v["rss_peak"]) for v in runs[("new", "recordset")].values())
forward_peak = max(int(v["rss_peak"]) for v in runs[("new", "recordset-forward")].values())
print("record set / pyodbc rows per second: %s (target >= 3)" % shown(
    [float(runs[("new", "recordset")][r]["rows_per_second"]) / float(runs[("new", "pyodbc")][r]["rows_per_second"])
     for r in runs[("new", "recordset")] if r in runs.get(("new", "pyodbc"), {})]))
print("result as text: %.1f MB; record set process peak memory %.1f MB = %.2fx the text (target <= 2);"
      " forward-only %.1f MB" % (text / 1e6, peak / 1e6, peak / text, forward_peak / 1e6))
print("pyodbc process peak memory: %.1f MB" % (max(int(v["rss_peak"]) for v in runs[("new", "pyodbc")].values()) / 1e6))
PY
