#!/bin/sh
# The grid of exact dynamics in docs/exact.md: collisions and events per second and crossings
# per collision for 2e3 to 2e6 spheres at packing fractions 0.05 to 0.45, as Google Benchmark
# measures the engine alone (BM_ExactEngine), and its picture beside the published figures.
#   plot/exact.sh [BENCH [FOLDER]]   BENCH: build/bench/gas_bench; writes FOLDER (docs)/
#                                    exact-grid.csv and exact-grid.png
# Every case runs REPEATS times (3), in random order, and the median is kept, with the lowest and
# highest collision rate beside it: on a shared machine one run of a case can be a third slow.
# Without CORES the sizes run one after another (about 15 minutes with 3 repeats, most of it the
# largest gas settling; pin the whole script with taskset to keep it on one core). CORES="c1 c2
# c3 c4" runs the four sizes at once, each pinned to its core (about 10 minutes), but they then
# share the third-level cache and read slower, the gas of 2x10^4 spheres most.
set -eu
here=$(dirname "$0")
bench=${1:-build/bench/gas_bench}
out=${2:-docs}
repeats=${REPEATS:-3}
cores=${CORES:-}
mkdir -p "$out"
raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
size() { # spheres, core or empty
    pin=""
    [ -n "$2" ] && pin="taskset -c $2"
    $pin "$bench" --benchmark_filter="BM_ExactEngine/n:$1/" --benchmark_repetitions="$repeats" \
        --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null \
        >"$raw/$1.csv"
}
set -- $cores
for n in 2000 20000 200000 2000000; do
    core=""
    if [ $# -gt 0 ]; then
        core=$1
        shift
        size "$n" "$core" &
    else
        size "$n" ""
    fi
done
wait
for n in 2000 20000 200000 2000000; do
    [ -s "$raw/$n.csv" ] || { echo "exact: the benchmark gave nothing for $n spheres" >&2; exit 1; }
done
echo spheres,eta,collisions_per_s,events_per_s,crossings_per_collision,collisions_low,collisions_high \
    >"$out/exact-grid.csv"
cat "$raw"/*.csv | awk -F, '
    function median(list, count,    i, j, t, v) {
        for (i = 1; i <= count; ++i) v[i] = list[i]
        for (i = 2; i <= count; ++i)
            for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        low = v[1]; high = v[count]
        return count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
    }
    /^name,/ {
        for (c = 1; c <= NF; ++c) {
            gsub(/"/, "", $c)
            col[$c] = c
        }
        next
    }
    /BM_ExactEngine/ && !/_(mean|median|stddev|cv)"/ {
        gsub(/"/, "", $1)
        split($1, part, "/")
        sub(/n:/, "", part[2])
        sub(/eta_e4:/, "", part[3])
        key = part[2] "," part[3]
        if (!(key in runs)) order[++cases] = key
        k = ++runs[key]
        collisions[key, k] = $col["collisions/s"]
        events[key, k] = $col["events/s"]
        crossings[key, k] = $col["crossings/collision"]
    }
    END {
        for (c = 1; c <= cases; ++c) {
            key = order[c]
            split(key, part, ",")
            k = runs[key]
            for (i = 1; i <= k; ++i) { a[i] = events[key, i]; b[i] = crossings[key, i] }
            e = median(a, k); x = median(b, k)
            for (i = 1; i <= k; ++i) a[i] = collisions[key, i]
            m = median(a, k)
            printf "%s,%.4g,%.4g,%.4g,%.4g,%.4g,%.4g\n", part[1], part[2] / 10000, m, e, x, low, high
        }
    }' | sort -t, -k1,1n -k2,2n >>"$out/exact-grid.csv"
gnuplot -e "data='$out/exact-grid.csv'; out='$out/exact-grid'" "$here/exact.gp"
if [ ! -s "$out/exact-grid.png" ]; then
    echo "exact: $out/exact-grid.png was not made" >&2
    exit 1
fi
cat "$out/exact-grid.csv"
