#!/usr/bin/env bash
# Builds the whole bridge with AddressSanitizer and UndefinedBehaviorSanitizer (g++, in build-asan/,
# apart from the normal build) and runs the whole ctest suite once under them. A sanitizer report ends
# the process it happens in, so the test that ran it fails; the bridge program run by the application
# tests is instrumented too and inherits the same settings. LeakSanitizer reads scripts/lsan.supp
# (third-party leaks only).
# SANITIZER=thread builds the record set's tests and the data access's with ThreadSanitizer instead
# (in build-tsan/) and runs those: a forward-only record set fetches its next block on a worker
# thread while the caller reads. (The fuzz replays are built with AddressSanitizer, which cannot be
# combined with it.)
#   BUILD_DIR  build folder (default build-asan, build-tsan)
#   JOBS       parallel build jobs and tests (default 2)
#   extra arguments go to ctest, e.g. scripts/sanitize.sh -R 'foundation\.'
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-2}"
targets=()
if [ "${SANITIZER:-address}" = thread ]; then
    build="${BUILD_DIR:-$root/build-tsan}"
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    targets=(--target odbc_tests dataaccess_tests)
    [ $# -gt 0 ] || set -- -R '^(odbc|dataaccess)\.'
else
    build="${BUILD_DIR:-$root/build-asan}"
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
fi

# Warnings are not made errors here: GCC's flow warnings change under the sanitizers' instrumentation,
# and the normal build (scripts/test.sh) already holds the code to -Werror.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRZ_WERROR=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
cmake --build "$build" -j "$jobs" "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
