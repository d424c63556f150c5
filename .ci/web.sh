#!/usr/bin/env bash
# CI, the page: install Emscripten, Chromium and the npm packages (playwright-core, and uPlot
# for the page's charts), build the page and the native program, and run the browser tests
# (Playwright driving headless Chromium), which also hold the page's block values against the
# native program's.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

# Node.js 20 or later and npm come with the machine; Debian's own Node.js is older than
# playwright-core allows.
command -v node >/dev/null && command -v npm >/dev/null || {
    echo "web.sh: Node.js and npm are needed" >&2
    exit 1
}
sh .ci/deps.sh program
missing=()
for pkg in emscripten chromium; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
    log=$(mktemp)
    if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
        cat "$log"
        exit 1
    fi
    rm -f "$log"
fi

# The npm packages first: the page's build copies uPlot from web/node_modules into its folder.
npm ci --prefix web --no-audit --no-fund

# The page (build-web/site) and the native program the tests compare it with: the one of the
# optimised build in build/ where there is one (.ci/run's tests made it), brought up to date,
# so that it is not built twice; else the program alone, in a folder of its own, so that this
# script needs none of the test libraries.
cmake --workflow --preset web
native=build
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$native/CMakeCache.txt" 2>/dev/null; then
    native=build-web-native
    cmake -S . -B "$native" -G Ninja -DGAS_TESTS=OFF -DGAS_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$native" --target gas

GAS_NATIVE="$PWD/$native/gas" npm test --prefix web
