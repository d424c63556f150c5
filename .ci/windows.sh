#!/usr/bin/env bash
# CI, the 32-bit Windows program: install the cross compiler and Wine, cross-build, run the
# tests under Wine, and one whole run of gas.exe as a user starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

# CMake, Ninja and the header-only libraries, which the cross build takes from the host.
sh .ci/deps.sh program
missing=()
for pkg in g++-mingw-w64-i686-posix libz-mingw-w64-dev googletest wine wine32:i386 file; do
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
# both, with 17 significant digits, line ends aside; with a piston and thermal walls too, whose
# draws must come out the same from both standard libraries; a gas on four threads; and exact
# mode from a lattice, on the cells and (denser) on neighbour lists: a collision's outcome and
# every event's instant.
runs=("--seed 7 --particles 1500 --radius 0.45 --blocks 3 --steps 400 --format csv"
    "--seed 7 --particles 30000 --box 23 23 230 --blocks 2 --steps 20 --threads 4 --format csv"
    "--seed 7 --blocks 2 --steps 300 --piston 60:2,80:3 --wall-temperature 0.5,1:3 --thermal-walls all --format csv"
    "--seed 7 --exact --blocks 2 --steps 300 --piston 60:2,80:3 --wall-temperature 0.5 --thermal-walls z0,x1 --format csv"
    "--seed 7 --exact --start lattice --particles 8000 --blocks 2 --steps 200 --format csv"
    "--seed 7 --exact --start lattice --particles 8000 --box 8 8 100 --blocks 2 --steps 100 --format csv")
for k in "${!runs[@]}"; do
    read -r -a args <<<"${runs[$k]}"
    "${wine[@]}" "$build/gas.exe" "${args[@]}" | tr -d '\r' >"$build/seed-run-$k.csv"
    if [ -x build/gas ]; then
        build/gas "${args[@]}" >"build/seed-run-$k.csv"
        if ! cmp "build/seed-run-$k.csv" "$build/seed-run-$k.csv"; then
            echo "gas.exe and gas part from the same seed: gas ${runs[$k]}" >&2
            status=1
        else
            echo "gas.exe and gas: the same CSV report from the same seed: gas ${runs[$k]}"
        fi
    fi
done

# A checkpoint is the same file on both: a run of gas killed halfway resumes in gas.exe, and a
# run of gas.exe killed halfway resumes in gas, each to the outputs of the run never stopped.
# Killed once its report holds two rows, so its checkpoint is past the start.
killhalfway() { # folder, program...
    local folder=$1
    shift
    (cd "$folder" && exec setsid "$@" >/dev/null 2>&1) &
    local pid=$! waited=0
    until [ "$(cat "$folder/r.csv.part" 2>/dev/null | wc -l)" -ge 3 ] || [ $waited -ge 1200 ]; do
        sleep 0.05
        waited=$((waited + 1))
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true # the shell's "Killed" is what was meant
}
# The speed histogram's counts and bins are the run's own and must match to the byte; its
# Maxwell-Boltzmann column is theory, computed with the C library's erf and exp, which Windows'
# and GNU's round differently in the last bits.
samespeeds() {
    python3 - "$1" "$2" <<'PY'
import sys
a, b = (open(f).read().splitlines() for f in sys.argv[1:3])
ok = len(a) == len(b) and a[0] == b[0]
for x, y in zip(a[1:], b[1:]):
    x, y = x.split(","), y.split(",")
    ok = ok and x[:3] == y[:3] and abs(float(x[3]) - float(y[3])) <= 1e-12 * abs(float(x[3]))
sys.exit(0 if ok else 1)
PY
}
if [ -x build/gas ]; then
    gas=$PWD/build/gas
    exe=$PWD/$build/gas.exe
    wine=(sh "$PWD/cmake/wine-run.sh" "$WINEPREFIX")
    for dynamics in "" "--exact --radius 0.3" \
        "--piston 90:2 --wall-temperature 0.6,1:3 --thermal-walls all"; do
        # shellcheck disable=SC2206 # the options of the dynamics, one word each
        run=(--seed 5 --particles 1500 $dynamics --blocks 40 --steps 100 --format csv -o r.csv
            --trajectory t.xyz --every 350 --histogram h.csv --checkpoint c.ckpt)
        ck=$build/checkpoints
        rm -rf "$ck" && mkdir -p "$ck/whole" "$ck/linux" "$ck/windows"
        (cd "$ck/whole" && "$gas" "${run[@]}")
        killhalfway "$ck/linux" "$gas" "${run[@]}"
        (cd "$ck/linux" && "${wine[@]}" "$exe" resume c.ckpt) 2>&1 | tr -d '\r'
        killhalfway "$ck/windows" "${wine[@]}" "$exe" "${run[@]}"
        (cd "$ck/windows" && "$gas" resume c.ckpt) 2>&1
        same=1
        for side in linux windows; do
            for file in r.csv t.xyz h.csv; do
                if ! cmp -s "$ck/whole/$file" "$ck/$side/$file" &&
                    ! { [ "$file" = h.csv ] && samespeeds "$ck/whole/$file" "$ck/$side/$file"; }; then
                    echo "a run stopped on $side and resumed on the other differs in $file" >&2
                    same=0
                    status=1
                fi
            done
        done
        if [ $same -eq 1 ]; then
            echo "stopped on one, resumed on the other (${dynamics:-time-stepped}): the same files"
        fi
    done
fi
wineserver -w # the Wine server ends a few seconds after its last program
if [ "$tests" -ne 0 ] || [ "$status" -ne 0 ]; then
    exit 1
fi
