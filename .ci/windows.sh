#!/usr/bin/env bash
# CI, the 32-bit Windows program: install the cross compiler and Wine, cross-build, run the
# tests under Wine, and one whole run of gas.exe as a user starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

missing=()
for pkg in g++-mingw-w64-i686-posix googletest wine wine32:i386 file; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    log=$(mktemp)
    if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
        cat "$log"
        exit 1
    fi
    rm -f "$log"
fi

# Wine without a display; the same prefix and settings as the build's test runs.
build=build-win32
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$PWD/$build/wineprefix"
wine=(sh cmake/wine-run.sh "$WINEPREFIX")

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
cmake --build "$build"
file "$build/gas.exe"

# The whole run goes alongside the tests; its report is shown once they are done.
"${wine[@]}" "$build/gas.exe" >"$build/gas-run.txt" &
run=$!
tests=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || tests=$?
status=0
wait "$run" || status=$?
cat "$build/gas-run.txt"
echo
echo "gas.exe exit status $status"

# The same seed gives the same run, bit for bit, on Linux and on Windows: the CSV report of
# both, with 17 significant digits, line ends aside.
# Exact mode too, from a lattice: a collision's outcome and every event's instant.
same() {
    "${wine[@]}" "$build/gas.exe" "$@" | tr -d '\r' >"$build/seed-run.csv"
    if [ -x build/gas ]; then
        build/gas "$@" >build/seed-run.csv
        if ! cmp build/seed-run.csv "$build/seed-run.csv"; then
            echo "gas.exe and gas part from the same seed: $*" >&2
            status=1
        else
            echo "gas.exe and gas: the same CSV report from the same seed: $*"
        fi
    fi
}
same --seed 7 --particles 1500 --radius 0.45 --blocks 3 --steps 400 --format csv
same --seed 7 --exact --start lattice --particles 8000 --blocks 2 --steps 200 --format csv
wineserver -w # the Wine server ends a few seconds after its last program
if [ "$tests" -ne 0 ] || [ "$status" -ne 0 ]; then
    exit 1
fi
