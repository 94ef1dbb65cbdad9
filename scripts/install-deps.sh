#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test, fuzz (clang), package (groff's PDF device
# for the guide, dpkg-dev and file for the package's Depends) and demonstrate the bridge.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
    g++ cmake make pkg-config clang-format groff dpkg-dev file \
    qt6-base-dev libsqlite3-dev sqlite3 \
    unixodbc unixodbc-dev odbc-postgresql libsqliteodbc postgresql \
    libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pyodbc \
    clang libclang-rt-14-dev
