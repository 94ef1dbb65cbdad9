#!/usr/bin/env bash
# A long run of the attendance model (scale test AttendanceModelTest.RandomStepsKeepTheHostEqualToRurizur):
# many seeds, many steps each, against the real program and a scratch database of the test server.
# Each seed prints its result and time; a failing seed's whole report goes to <build>/bench-model/.
#
#   bench/attendance_model/run.sh [build-dir]
#
# RZ_MODEL_SEEDS (default 10), RZ_MODEL_FIRST_SEED (default 1) and RZ_MODEL_STEPS (default 300) set
# the size. A failing seed replays with RZ_MODEL_SEED=<seed> RZ_MODEL_STEPS=<steps> on the test.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
SEEDS=${RZ_MODEL_SEEDS:-10}
FIRST=${RZ_MODEL_FIRST_SEED:-1}
STEPS=${RZ_MODEL_STEPS:-300}
OUT=$BUILD/bench-model

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j2 --target rurizur-bridge scale_tests >/dev/null
rm -rf "$OUT"
mkdir -p "$OUT"

failed=0
for ((seed = FIRST; seed < FIRST + SEEDS; ++seed)); do
    start=$(date +%s)
    if RZ_MODEL_SEED=$seed RZ_MODEL_STEPS=$STEPS ctest --test-dir "$BUILD" \
        -R '^scale\.AttendanceModelTest\.RandomStepsKeepTheHostEqualToRurizur$' --output-on-failure \
        >"$OUT/seed-$seed.log" 2>&1; then
        result=passed
        rm -f "$OUT/seed-$seed.log"
    else
        result="FAILED (see $OUT/seed-$seed.log)"
        failed=$((failed + 1))
    fi
    printf 'seed %d, %d steps: %s in %d s\n' "$seed" "$STEPS" "$result" "$(($(date +%s) - start))"
done
printf '%d passed, %d failed\n' "$((SEEDS - failed))" "$failed"
[ "$failed" -eq 0 ]
