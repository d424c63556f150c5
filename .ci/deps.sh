#!/bin/sh
# Installs the Debian packages that a fresh machine lacks, for one of:
#   program  the compiler, CMake and Ninja, and the command line's CLI11 and nlohmann-json
#   tests    the above, GoogleTest, Google Benchmark, and gnuplot for the pictures
# Needs root (apt-get); does nothing when everything is there.
set -eu
program="cmake ninja-build g++ libcli11-dev nlohmann-json3-dev"
case "${1:-}" in
program) wanted=$program ;;
tests) wanted="$program libgtest-dev libgmock-dev libbenchmark-dev gnuplot-nox" ;;
*)
    echo "usage: $0 program|tests" >&2
    exit 2
    ;;
esac
missing=""
for pkg in $wanted; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing="$missing $pkg"
done
if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086 # one word per package
    apt-get install -y -qq $missing >/dev/null
fi
