#!/bin/sh
# The grid of exact dynamics in docs/exact.md: collisions and events per second and crossings
# per collision for 2e3 to 2e6 spheres at packing fractions 0.05 to 0.45, as Google Benchmark
# measures the engine alone (BM_ExactEngine), and its picture beside the published figures.
#   plot/exact.sh [BENCH [FOLDER]]   BENCH: build/bench/gas_bench; writes FOLDER (docs)/
#                                    exact-grid.csv and exact-grid.png; about 15 minutes
set -eu
here=$(dirname "$0")
bench=${1:-build/bench/gas_bench}
out=${2:-docs}
mkdir -p "$out"
"$bench" --benchmark_filter='BM_ExactEngine' --benchmark_format=csv 2>/dev/null | awk -F, '
    /^name,/ {
        for (c = 1; c <= NF; ++c) {
            gsub(/"/, "", $c)
            col[$c] = c
        }
        print "spheres,eta,collisions_per_s,events_per_s,crossings_per_collision"
        next
    }
    /BM_ExactEngine/ {
        gsub(/"/, "", $1)
        split($1, part, "/")
        sub(/n:/, "", part[2])
        sub(/eta_e4:/, "", part[3])
        printf "%s,%.4g,%.4g,%.4g,%.4g\n", part[2], part[3] / 10000, $col["collisions/s"],
            $col["events/s"], $col["crossings/collision"]
    }' >"$out/exact-grid.csv"
gnuplot -e "data='$out/exact-grid.csv'; out='$out/exact-grid'" "$here/exact.gp"
if [ ! -s "$out/exact-grid.png" ]; then
    echo "exact: $out/exact-grid.png was not made" >&2
    exit 1
fi
cat "$out/exact-grid.csv"
