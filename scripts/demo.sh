#!/usr/bin/env bash
# Demonstration: builds the bridge, starts the sample Rurizur database on a private PostgreSQL
# server, and runs the host's commands against it the way Quorvane starts the bridge, showing the
# protocol lines and the files each command leaves in its output folder.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
DEMO_DIR=$(mktemp -d /tmp/rurizur-demo.XXXXXX)
RUN_DIR=$DEMO_DIR/db
OUT_DIR=$DEMO_DIR/out

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target rurizur-bridge >/dev/null
BRIDGE=$BUILD_DIR/app/rurizur-bridge

stop_server() { bash "$ROOT/testdb/pg-test-server.sh" stop "$RUN_DIR" >/dev/null 2>&1 || true; }
trap stop_server EXIT
bash "$ROOT/testdb/pg-test-server.sh" start "$RUN_DIR" >/dev/null
value() { sed -n "s/^$1=//p" "$RUN_DIR/connection.env"; }
DSN=$(value RZ_TESTDB_DSN)
USER_NAME=$(value RZ_TESTDB_USER)
PASSWORD=$(value RZ_TESTDB_PASSWORD)
SCHOOL=$(sed -n 's/^RZ_TESTDB_SCHOOLS=//p' "$RUN_DIR/dataset.env" | cut -d, -f1)

# The bridge's own per-user folders go into the demo folder, not the caller's home.
export ODBCINI=$RUN_DIR/odbc.ini ODBCSYSINI=$RUN_DIR
export HOME=$DEMO_DIR/home XDG_DATA_HOME=$DEMO_DIR/home/data
mkdir -p "$HOME"

bridge() {
    printf '\n$ rurizur-bridge'
    for argument in "$@"; do
        case "$argument" in --pwd=*) printf ' --pwd=***' ;; *) printf ' %q' "$argument" ;; esac
    done
    printf '\n'
    local rc=0
    "$BRIDGE" "$@" || rc=$?
    printf '(exit code %d)\n' "$rc"
}

echo "Sample Rurizur database: data source \"$DSN\", school $SCHOOL"
bridge version
bridge params --group=connection
bridge params --group=school
LOGIN=(--dsn="$DSN" --user="$USER_NAME" --pwd="$PASSWORD")
bridge test --group=connection --path="$OUT_DIR" "${LOGIN[@]}"
bridge params --paramkey=school --path="$OUT_DIR" "${LOGIN[@]}"
bridge params --paramkey=teacher --path="$OUT_DIR" "${LOGIN[@]}" --school="$SCHOOL"
bridge run --validate=0 --path="$OUT_DIR" "${LOGIN[@]}" --school="$SCHOOL"
bridge run --demo --path="$OUT_DIR" "${LOGIN[@]}" --school="$SCHOOL"
# The first attendance update sends every mark of the year; the second, with nothing changed in
# Rurizur, only what the overlap window finds changed (nothing).
bridge run --att --path="$OUT_DIR" "${LOGIN[@]}" --school="$SCHOOL"
bridge run --att --path="$OUT_DIR" "${LOGIN[@]}" --school="$SCHOOL"

printf '\nTables written (data lines per file):\n'
for table in "$OUT_DIR"/*.pef; do
    printf '  %-20s %6d\n' "$(basename "$table")" "$(wc -l <"$table")"
done
printf '\nUpdate files (lines each; the tables, their field names and one line per mark):\n'
for update in "$OUT_DIR"/Update*.PDU; do
    printf '  %-30s %6d\n' "$(basename "$update")" "$(wc -l <"$update")"
done
printf '\nDeclarations of Rurizur.PDE:\n'
grep -A1 '^// [A-Z]' "$OUT_DIR/Rurizur.PDE" | grep -v '^--$' | tr -d '\r' | cut -c1-120

printf '\nFiles in the output folder %s:\n' "$OUT_DIR"
ls -l "$OUT_DIR"
for status in "$OUT_DIR"/*Status.tmp; do
    printf '\n%s:\n' "$(basename "$status")"
    tr -d '\r' <"$status"
done
echo
echo "Demo folder (kept for a look): $DEMO_DIR"
