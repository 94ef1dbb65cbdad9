#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test, fuzz (clang) and demonstrate the bridge.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
    g++ cmake make pkg-config clang-format \
    qt6-base-dev libsqlite3-dev sqlite3 \
    unixodbc unixodbc-dev odbc-postgresql libsqliteodbc postgresql \
    libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pyodbc \
    clang libclang-rt-14-dev
