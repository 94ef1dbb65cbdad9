#!/usr/bin/env bash
# Package test: a Release build without the tests, `cpack -G DEB`, then the package installed and the
# installed program asked for its version and usage.
#
#   scripts/package-test.sh
#
# PACKAGE_BUILD_DIR (default build-package), JOBS. RZ_PACKAGE_INSTALL chooses how the package is
# installed: "system" (apt-get install of the .deb, removed again at the end; the default for root on
# a machine without rurizur-bridge installed) or "scratch" (dpkg-deb -x into a temporary root, the
# default otherwise; the Depends are then checked with a simulated apt-get install).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${PACKAGE_BUILD_DIR:-build-package}
JOBS=${JOBS:-$(nproc)}
PACKAGE=rurizur-bridge

fail() {
    echo "package test: FAILED: $*" >&2
    exit 1
}
step() { echo "== package test: $*"; }

installed() { dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q 'install ok installed'; }

mode=${RZ_PACKAGE_INSTALL:-}
if [ -z "$mode" ]; then
    if [ "$(id -u)" -eq 0 ] && ! installed; then
        mode=system
    else
        mode=scratch
    fi
fi
case "$mode" in
    system)
        [ "$(id -u)" -eq 0 ] || fail "installing into the system needs root"
        installed && fail "$PACKAGE is installed already; the test would replace and remove it"
        ;;
    scratch) ;;
    *) fail "RZ_PACKAGE_INSTALL must be system or scratch, not '$mode'" ;;
esac

step "Release build without the tests in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
# Only what the package holds: the benchmarks are left out.
cmake --build "$BUILD_DIR" -j "$JOBS" --target rurizur-bridge rurizur-guide rurizur-man

step "cpack -G DEB"
rm -f "$BUILD_DIR"/"$PACKAGE"_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
debs=("$BUILD_DIR"/"$PACKAGE"_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no ${PACKAGE}_*.deb"
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")
echo "$deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends

depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6core6 libsqlite3-0 libodbc2; do
    grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

WORK=$(mktemp -d /tmp/rurizur-package-test.XXXXXX)
cleanup() {
    if [ "$mode" = system ] && installed; then
        apt-get purge -y -q "$PACKAGE" >/dev/null || echo "package test: could not remove $PACKAGE" >&2
    fi
    rm -rf -- "$WORK"
}
trap cleanup EXIT

if [ "$mode" = system ]; then
    step "apt-get install $deb"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 \
        --no-install-recommends "$deb" >/dev/null
    installed || fail "$PACKAGE is not installed after apt-get install"
    PREFIX=""
else
    step "dpkg-deb -x $deb into a scratch root"
    dpkg-deb -x "$deb" "$WORK/root"
    PREFIX=$WORK/root
    # Whether apt could install it here: every Depends satisfiable (nothing is changed).
    if ! apt-get install -s -q --no-install-recommends "$deb" >"$WORK/apt-simulation" 2>&1; then
        cat "$WORK/apt-simulation" >&2
        fail "apt-get cannot satisfy the package's Depends"
    fi
fi

PROGRAM=$PREFIX/usr/bin/rurizur-bridge
[ -L "$PROGRAM" ] || fail "$PROGRAM is not a link to the program"
[ -x "$PREFIX/usr/lib/rurizur-bridge/rurizur-bridge" ] || fail "the program is not in /usr/lib/rurizur-bridge"

# The per-user folders of the program go into the scratch folder, not the caller's home.
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/data
mkdir -p "$HOME"

step "rurizur-bridge version"
rc=0
"$PROGRAM" version >"$WORK/version.out" 2>"$WORK/version.err" || rc=$?
cat "$WORK/version.out"
[ "$rc" -eq 0 ] || fail "version exited with $rc: $(cat "$WORK/version.err")"
guide=$(awk -F'\t' '$1 == "version" { print $6 }' "$WORK/version.out")
expected_guide=$PREFIX/usr/lib/rurizur-bridge/help/RurizurGuide.pdf
[ "$guide" = "$expected_guide" ] || fail "the version line names the guide '$guide', not $expected_guide"
[ -f "$guide" ] || fail "the guide $guide named by the version line does not exist"
if [ "$(head -c 5 "$guide")" != "%PDF-" ] || ! tail -c 16 "$guide" | grep -q '%%EOF'; then
    fail "the guide $guide is not a whole PDF file"
fi

step "rurizur-bridge help"
rc=0
"$PROGRAM" help >"$WORK/help.out" 2>"$WORK/help.err" || rc=$?
head -n 4 "$WORK/help.err"
[ "$rc" -eq 1 ] || fail "help exited with $rc, not 1"
grep -q '^Usage: $' "$WORK/help.err" || fail "help wrote no usage text"
for option in all att demo help path dsn user pwdencode pwd school; do
    grep -Eq "^ +\[--$option(=value)?\]$" "$WORK/help.err" || fail "the usage text lacks --$option"
done

step "manual page"
page=$PREFIX/usr/share/man/man1/rurizur-bridge.1.gz
[ -f "$page" ] || fail "$page is not installed"
zcat "$page" | groff -man -ww -z -Tutf8 2>"$WORK/man.warnings" || fail "groff cannot set $page"
[ ! -s "$WORK/man.warnings" ] || fail "groff warns about $page: $(cat "$WORK/man.warnings")"
# Every option of the usage text is described in the page.
zcat "$page" | groff -man -Tascii -P-c -P-b -P-u 2>/dev/null >"$WORK/man.txt"
for section in COMMANDS OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES; do
    grep -q "^$section" "$WORK/man.txt" || fail "the manual page has no $section section"
done
sed -n 's/^ *\[--\([a-z]*\).*/\1/p' "$WORK/help.err" | while read -r option; do
    grep -q -- "--$option" "$WORK/man.txt" || fail "the manual page does not describe --$option"
done

step "passed ($mode install)"
