#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (apart from the normal build, in build-fuzz/) and runs each for
# the given number of seconds (default 60) on a copy of its seed corpus. Needs clang and
# libclang-rt-14-dev (scripts/install-deps.sh installs them).
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
for pair in command_line:commandline xml_reader:xml; do
    target="${pair%%:*}"
    seeds="$root/fuzz/corpus/${pair##*:}"
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    echo "== fuzz_$target for ${seconds}s"
    "$build/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -max_len=65536 -print_final_stats=1 "$corpus" "$seeds" 2>&1 | tail -n 25
done
