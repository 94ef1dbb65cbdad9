#!/usr/bin/env bash
# The whole program as the host runs it, side by side with the least any reader of the same rows
# must wait for, on the sample database at a stated size (default 5,000 students of one school and
# year, with about 1,000,000 class attendance marks):
#   1. the full extraction (run --all: the demographic import and the first attendance update, every
#      mark new), into a fresh output folder;
#   2. five marks changed in Rurizur, then the attendance update (run --att).
# Each run is timed (wall and processor seconds, user + system) with its peak memory (GNU time),
# then set beside
#   - raw ODBC block fetches of exactly the SQL texts the run logged, in the same order, on one
#     connection (bench_raw_sql), and
#   - psql's \copy of the same queries to /dev/null: the server's own limit;
# and its peak memory beside the text of the largest single result (COPY text size).
# The year is moved so that it is in progress today, as a school's is.
#
#   bench/run/run.sh [build-dir]
#
# RZ_BENCH_STUDENTS (default 5000) and RZ_BENCH_MARK_RATE (default 2.4: days with a mark, as a
# multiple of the sample generator's usual rate) set the size. To compare builds or data-source
# settings in one session: RZ_BENCH_BRIDGE names another rurizur-bridge program to measure, and
# RZ_BENCH_DECLARE_FETCH=0 lets psqlODBC hold each whole result instead of reading through a cursor.
# RZ_BENCH_OLD_BRIDGE names an older rurizur-bridge program to decide between the two: each run is
# then made RZ_BENCH_PAIRS times (default 3) by both programs in alternating order (old first,
# then new first, ...), each pair with its own raw fetch, and the figures are given as medians
# with their spread (least..most), old beside new. The attendance updates start from copies of
# one folder the new program's full extraction filled.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
STUDENTS=${RZ_BENCH_STUDENTS:-5000}
MARK_RATE=${RZ_BENCH_MARK_RATE:-2.4}
RUN_DIR=$BUILD/bench-whole-run
BENCH_TARGETS="rurizur-bridge bench_raw_sql bench_attendance"
source "$ROOT/bench/engine_run/common.sh"
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time, Debian package time) is needed" >&2; exit 1; }

echo "== $STUDENTS students, mark rate $MARK_RATE: generating and loading the sample database..."
BRIDGE=${RZ_BENCH_BRIDGE:-$BUILD/app/rurizur-bridge}
OLD_BRIDGE=${RZ_BENCH_OLD_BRIDGE:-}
PAIRS=${RZ_BENCH_PAIRS:-3}
[ -z "$OLD_BRIDGE" ] || [ -x "$OLD_BRIDGE" ] || { echo "not a program: $OLD_BRIDGE" >&2; exit 1; }
start_server "$STUDENTS" --mark-rate "$MARK_RATE"
if [ "${RZ_BENCH_DECLARE_FETCH:-1}" = 0 ]; then
    sed -i 's/^UseDeclareFetch = 1$/UseDeclareFetch = 0/' "$RZ_TESTDB_ODBCINI"
fi
echo "program: $BRIDGE; data source: $(grep -m1 '^UseDeclareFetch' "$RZ_TESTDB_ODBCINI")"
move_year_to_today
echo "class attendance marks: $(admin_sql "SELECT count(*) FROM CLASS_ATTENDANCE_DETAIL"), daily marks:" \
    "$(admin_sql "SELECT count(*) FROM ATTENDANCE_DAILIES2"), students: $(admin_sql "SELECT count(*) FROM STUDENTS")"

# The bridge's per-user folders stay inside the run folder.
export ODBCINI=$RZ_TESTDB_ODBCINI ODBCSYSINI=$RZ_TESTDB_ODBCSYSINI
export HOME=$RUN_DIR/home XDG_DATA_HOME=$RUN_DIR/home/data
mkdir -p "$HOME"
OUT=$RUN_DIR/out

# One run of the bridge as the host starts it (no year: it finds the current one), with its log in a
# folder of its own. Sets run_seconds, run_cpu (user + system) and run_peak_kb. PROGRAM names the
# program (default the new one).
bridge() { # name, output folder, switch
    local name=$1 out=$2 switch=$3 rc=0 user system
    rm -rf "$RUN_DIR/log-$name"
    /usr/bin/time -f '%e %M %U %S' -o "$RUN_DIR/time-$name" \
        "${PROGRAM:-$BRIDGE}" run "$switch" --path="$out" --logpath="$RUN_DIR/log-$name" \
        --dsn="$RZ_TESTDB_DSN" --user="$RZ_TESTDB_USER" --pwd="$RZ_TESTDB_PASSWORD" --school="$school" \
        >"$RUN_DIR/stdout-$name" 2>"$RUN_DIR/stderr-$name" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "the $name run failed (exit code $rc):" >&2
        grep -v $'^log\t' "$RUN_DIR/stdout-$name" "$RUN_DIR/stderr-$name" | tail -20 >&2
        exit 1
    fi
    read -r run_seconds run_peak_kb user system <"$RUN_DIR/time-$name"
    run_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
}

# The statements a run issued, from its log file: one per line, in order. The log writes each
# finished statement, and each catalogue check's, at the proprietary level, whose lines are Base64
# text.
logged_sql() { # name
    python3 - "$RUN_DIR/log-$1" >"$RUN_DIR/sql-$1" <<'EOF'
import base64, glob, sys
markers = ("BuildQuery Finished:", "Field Exists query:", "Table Exists query:", "Table Columns query:")
for path in sorted(glob.glob(sys.argv[1] + "/*.log")):
    for raw in open(path, "rb"):
        raw = raw.rstrip(b"\r\n")
        if not raw.startswith(b"proprietary:"):
            continue
        text = base64.b64decode(raw[len(b"proprietary:"):]).decode("utf-8")
        found = [(text.find(m), m) for m in markers if text.find(m) >= 0]
        if not found:
            continue
        at, marker = min(found)
        sql = text[at + len(marker):]
        if not sql.startswith("SELECT"):
            continue  # a table check also logs the bare table name
        if "\n" in sql or "\r" in sql:
            sys.exit("a statement spans lines: " + sql[:200])
        print(sql)
EOF
}

# Raw fetches of a run's statements. Sets raw_seconds, raw_rows and raw_peak_kb.
raw_fetch() { # name
    local result _
    result=$("$BUILD/bench/run/bench_raw_sql" "DSN=$RZ_TESTDB_DSN;UID=$RZ_TESTDB_USER;PWD=$RZ_TESTDB_PASSWORD" \
        "$RUN_DIR/sql-$1" | tee "$RUN_DIR/raw-$1" | grep '^RAW')
    read -r _ _ raw_rows raw_seconds raw_peak_kb <<<"$result"
    raw_peak_kb=$((raw_peak_kb / 1024))
}

reader_psql() {
    PGPASSWORD=$RZ_TESTDB_PASSWORD psql -X -q -v ON_ERROR_STOP=1 -h "$RZ_TESTDB_HOST" -p "$RZ_TESTDB_PORT" \
        -U "$RZ_TESTDB_USER" -d "$RZ_TESTDB_DATABASE" "$@"
}

# psql's \copy of a run's statements to /dev/null, timed; and the COPY text size of the largest
# result. Sets copy_seconds and largest_bytes.
psql_copy() { # name
    local sql start
    largest_bytes=0
    while IFS= read -r sql; do
        local bytes
        bytes=$(reader_psql -c "COPY ($sql) TO STDOUT" | wc -c)
        [ "$bytes" -gt "$largest_bytes" ] && largest_bytes=$bytes
    done <"$RUN_DIR/sql-$1"
    # \copy takes the rest of its line as it stands: no psql variables are read in it.
    sed 's|^\(.*\)$|\\copy (\1) to '"'"'/dev/null'"'"'|' "$RUN_DIR/sql-$1" >"$RUN_DIR/copy-$1.psql"
    start=$(date +%s.%N)
    reader_psql -f "$RUN_DIR/copy-$1.psql"
    copy_seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f", e - s }')
}

lines_of() { # files...
    cat "$@" 2>/dev/null | wc -l
}

report() { # name, lines written
    local name=$1 written=$2
    awk -v name="$name" -v t="$run_seconds" -v cpu="$run_cpu" -v mem="$run_peak_kb" -v written="$written" -v raw="$raw_seconds" \
        -v rows="$raw_rows" -v rawmem="$raw_peak_kb" -v copy="$copy_seconds" -v largest="$largest_bytes" \
        -v queries="$(wc -l <"$RUN_DIR/sql-$name")" 'BEGIN {
        printf "%s: %.2f s (processor %.2f s), %d lines written (%.0f lines/s), %d rows read by %d queries (%.0f rows/s)\n",
            name, t, cpu, written, written / t, rows, queries, rows / t
        printf "  raw ODBC block fetches of the same SQL: %.2f s (peak memory %.0f MB); run / raw: %.2fx\n",
            raw, rawmem / 1024, t / raw
        printf "  psql \\copy of the same SQL:            %.2f s; run / copy: %.2fx, raw / copy: %.2fx\n",
            copy, t / copy, raw / copy
        printf "  peak memory %.0f MB; largest result as text %.1f MB; peak / largest: %.2fx\n",
            mem / 1024, largest / 1e6, mem * 1024 / largest
    }'
}

echo "-- a full extraction to warm the server's cache (not measured)..."
bridge warm "$RUN_DIR/warm" --all
rm -rf "$RUN_DIR/warm"

# Pairs of runs of the old and the new program in alternating order, each pair with a raw fetch
# of the new run's statements; one line per run into the pair file, then medians and spread.
PAIR_FILE=$RUN_DIR/pairs.txt
: >"$PAIR_FILE"
run_pairs() { # name, switch, prepared folder or ""
    local name=$1 switch=$2 prepared=$3 i order which program
    for i in $(seq 1 "$PAIRS"); do
        order="old new"
        [ $((i % 2)) = 1 ] || order="new old"
        for which in $order; do
            program=$BRIDGE
            [ "$which" = new ] || program=$OLD_BRIDGE
            rm -rf "$RUN_DIR/out-$which"
            if [ -n "$prepared" ]; then
                cp -a "$prepared" "$RUN_DIR/out-$which"
            fi
            sync # the write-back of the files before stays out of the run's time
            PROGRAM=$program bridge "$name-$which" "$RUN_DIR/out-$which" "$switch"
            echo "$name $i $which $run_seconds $run_cpu $run_peak_kb" >>"$PAIR_FILE"
            echo "   pair $i, $which: $run_seconds s, processor $run_cpu s"
        done
        logged_sql "$name-new"
        raw_fetch "$name-new"
        echo "$name $i raw $raw_seconds" >>"$PAIR_FILE"
        echo "   pair $i, raw fetch: $raw_seconds s"
    done
    python3 - "$PAIR_FILE" "$name" <<'EOF'
import statistics, sys
rounds = {}
for line in open(sys.argv[1]):
    words = line.split()
    if words[0] == sys.argv[2]:
        rounds.setdefault(int(words[1]), {})[words[2]] = [float(w) for w in words[3:]]
def shown(values, form="%.2f"):
    return (form + " (" + form + ".." + form + ")") % (statistics.median(values), min(values), max(values))
pairs = sorted(r for r in rounds if {"new", "old", "raw"} <= set(rounds[r]))
print("%s, medians of %d pairs (spread least..most):" % (sys.argv[2], len(pairs)))
for which in ("new", "old"):
    print("  %s: wall %s s, processor %s s, peak memory %s MB; run / raw fetch of its pair: %s" % (
        which, shown([rounds[r][which][0] for r in pairs]), shown([rounds[r][which][1] for r in pairs]),
        shown([rounds[r][which][2] / 1024 for r in pairs], "%.0f"),
        shown([rounds[r][which][0] / rounds[r]["raw"][0] for r in pairs])))
print("  raw fetch: %s s" % shown([rounds[r]["raw"][0] for r in pairs]))
print("  new / old, pair by pair: wall %s, processor %s" % (
    shown([rounds[r]["new"][0] / rounds[r]["old"][0] for r in pairs]),
    shown([rounds[r]["new"][1] / rounds[r]["old"][1] for r in pairs])))
EOF
}

if [ -n "$OLD_BRIDGE" ]; then
    echo "-- full extraction (run --all) into a fresh folder, $PAIRS pairs; old program: $OLD_BRIDGE..."
    run_pairs all --all ""
    PREPARED=$RUN_DIR/prepared
    rm -rf "$PREPARED"
    mv "$RUN_DIR/out-new" "$PREPARED"
    echo "-- five marks changed in Rurizur today, then the attendance update (run --att) in copies of one folder..."
    change_five_marks
    sleep 1 # a second of its own for the update files' names
    run_pairs att --att "$PREPARED"
    echo "(logs, statements and fetch details: $RUN_DIR)"
    exit 0
fi

echo "-- full extraction (run --all) into a fresh folder..."
rm -rf "$OUT"
bridge all "$OUT" --all
logged_sql all
raw_fetch all
psql_copy all
report all "$(lines_of "$OUT"/*.pef "$OUT"/Update*.PDU)"
# Beside the fetches, the full extraction stores every mark of the year in the attendance cache:
# the cache's own rate of taking as many new marks (bench_attendance), for the share no fetch has.
marks=$(lines_of "$OUT"/Update*.PDU)
inserts=$("$BUILD/bench/writer/bench_attendance" "$RUN_DIR/cache-only" "$marks" |
    sed -n 's/^StoreAttendanceRow, first pass.*wall *\([0-9.]*\) s.*/\1/p')
awk -v t="$run_seconds" -v r="$raw_seconds" -v i="$inserts" -v n="$marks" 'BEGIN {
    printf "  the cache taking %d new marks alone: %.2f s; run / (raw + cache inserts): %.2fx\n",
        n, i, t / (r + i) }'

echo "-- five marks changed in Rurizur today, then the attendance update (run --att)..."
change_five_marks
sleep 1 # a second of its own for the update file's name
before=$(ls "$OUT"/Update*.PDU | wc -l)
bridge att "$OUT" --att
[ "$(ls "$OUT"/Update*.PDU | wc -l)" -gt "$before" ] || { echo "the update wrote no update file" >&2; exit 1; }
logged_sql att
raw_fetch att
psql_copy att
newest=$(ls "$OUT"/Update*.PDU | tail -1)
report att "$(lines_of "$newest")"
echo "(logs, statements and fetch details: $RUN_DIR)"
