#!/usr/bin/env bash
# Builds the whole bridge with AddressSanitizer and UndefinedBehaviorSanitizer (g++, in build-asan/,
# apart from the normal build) and runs the whole ctest suite once under them. A sanitizer report ends
# the process it happens in, so the test that ran it fails; the bridge program run by the application
# tests is instrumented too and inherits the same settings. LeakSanitizer reads scripts/lsan.supp
# (third-party leaks only).
#   BUILD_DIR  build folder (default build-asan)
#   JOBS       parallel build jobs and tests (default 2)
#   extra arguments go to ctest, e.g. scripts/sanitize.sh -R 'foundation\.'
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-asan}"
jobs="${JOBS:-2}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# Warnings are not made errors here: GCC's flow warnings change under the sanitizers' instrumentation,
# and the normal build (scripts/test.sh) already holds the code to -Werror.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRZ_WERROR=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
