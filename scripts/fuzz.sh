#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ (apart from the normal build) and runs each for the
# given number of seconds (default 60) on a copy of its seed corpus in fuzz/corpus/<target>/.
#   JOBS     targets run at once (default 1)
#   TARGETS  the targets to run (default all), e.g. TARGETS="datetime cp1252"
# Findings (crash-*, leak-*, timeout-*, oom-*) go to build-fuzz/findings/<target>/, each run's output to
# build-fuzz/logs/<target>.log; a table of executions and coverage closes the run. The exit code is 1
# when any target found something. Needs clang and libclang-rt-14-dev (scripts/install-deps.sh).
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
jobs="${JOBS:-1}"
all="command_line xml_reader datetime cp1252 connection_string record_values log_header normalisers"
read -r -a targets <<<"${TARGETS:-$all}"

CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target $(printf 'fuzz_%s ' "${targets[@]}")

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export LC_ALL=C
export root build seconds

run_target() {
    local target=$1
    local corpus="$build/corpus-$target" findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings" "$build/logs"
    echo "== fuzz_$target for ${seconds}s"
    # The work copy comes first: new inputs go there, the seeds in the repository stay as they are.
    "$build/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$target" \
        >"$build/logs/$target.log" 2>&1 || true
}
export -f run_target
mkdir -p "$build/logs"
touch "$build/logs/.started"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {}

status=0
printf '\n%-18s %12s %8s %8s  %s\n' target executions cov ft result
for target in "${targets[@]}"; do
    log="$build/logs/$target.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+.*cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
    cov=$(sed -E -n 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
    ft=$(sed -E -n 's/.*ft: ([0-9]+).*/\1/p' <<<"$last")
    found=$(find "$build/findings/$target" -type f -newer "$build/logs/.started" -printf '%f ' 2>/dev/null)
    if [ -n "$found" ] || [ -z "$execs" ]; then
        status=1
        result="FINDING ${found:-(no final statistics: see $log)}"
    else
        result=ok
    fi
    printf '%-18s %12s %8s %8s  %s\n' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $status
