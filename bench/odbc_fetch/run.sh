#!/usr/bin/env bash
# Fetch throughput and memory of the ODBC record set, against a raw ODBC block fetch and pyodbc.
#
#   bench/odbc_fetch/run.sh [build-dir]
#
# Builds the two programs, starts a private test server (testdb/pg-test-server.sh), fills a
# table of RZ_BENCH_ROWS rows (default 1,000,000) and 12 columns with generate_series, reads it
# three ways and prints the figures. The server is stopped again at the end.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
ROWS=${RZ_BENCH_ROWS:-1000000}
REPEAT=${RZ_BENCH_REPEAT:-2}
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
for i in $(seq 1 "$REPEAT"); do
    "$BUILD/bench/odbc_fetch/odbc_fetch_raw" "$ODBC_STRING" "$SQL" | tee -a "$RESULTS"
    "$BUILD/bench/odbc_fetch/odbc_fetch_recordset" "$ADO_STRING" "$SQL" | tee -a "$RESULTS"
    "$BUILD/bench/odbc_fetch/odbc_fetch_recordset" "$ADO_STRING" "$SQL" forward-only | tee -a "$RESULTS"
    /usr/bin/python3 "$HERE/fetch_pyodbc.py" "$ODBC_STRING" "$SQL" | tee -a "$RESULTS"
done

/usr/bin/python3 - "$RESULTS" <<'PY'
import sys
runs = {}
for line in open(sys.argv[1]):
    parts = line.split()
    values = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if parts and "rows_per_second" in values:
        runs.setdefault(parts[0], []).append(values)
# The machine is shared: the fastest run of each program is the least disturbed one.
best = {name: max(r, key=lambda v: float(v["rows_per_second"])) for name, r in runs.items()}
ours, raw, py = best["recordset"], best["raw"], best["pyodbc"]
forward = best.get("recordset-forward")
rate = lambda v: float(v["rows_per_second"])
cpu = lambda name: min(float(v["cpu_seconds"]) for v in runs[name])
text = int(ours["text_bytes"])
peak = max(int(v["rss_peak"]) for v in runs["recordset"])
print()
print("rows per second (best of %d runs): record set %.0f, raw ODBC %.0f, pyodbc %.0f"
      % (len(runs["recordset"]), rate(ours), rate(raw), rate(py)))
print("record set / raw ODBC: %.2fx (target >= 0.8)" % (rate(ours) / rate(raw)))
if forward:
    forward_peak = max(int(v["rss_peak"]) for v in runs["recordset-forward"])
    print("forward-only record set (one block held): %.0f rows/s, %.2fx raw ODBC; peak memory %.1f MB"
          % (rate(forward), rate(forward) / rate(raw), forward_peak / 1e6))
print("record set / pyodbc:   %.2fx (target >= 3)" % (rate(ours) / rate(py)))
print("client processor seconds (least of runs): record set %.2f, raw ODBC %.2f, pyodbc %.2f"
      % (cpu("recordset"), cpu("raw"), cpu("pyodbc")))
print("result as text: %.1f MB; record set process peak memory %.1f MB = %.2fx the text (target <= 2)"
      % (text / 1e6, peak / 1e6, peak / text))
print("pyodbc process peak memory: %.1f MB" % (max(int(v["rss_peak"]) for v in runs["pyodbc"]) / 1e6))
PY
