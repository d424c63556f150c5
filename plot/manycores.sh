#!/bin/sh
# The speed-up table and picture of docs/many-cores.md: one gas of 2e5 or 2e6 spheres stepped on
# 1, 2, 4, 8 and 15 threads, as Google Benchmark measures it (bench_scaling's BM_Threads), three
# times over: on a shared machine one run alone says little.
#   plot/manycores.sh [BENCH [FOLDER]]   BENCH: build/bench/gas_bench; writes FOLDER (docs)/
#                                        manycores.csv and manycores.png; about four minutes
# The CSV: spheres, threads, ns per sphere and step (the median step, median of the three runs),
# speed-up over one thread (median of the three) and its lowest and highest.
set -eu
here=$(dirname "$0")
bench=${1:-build/bench/gas_bench}
out=${2:-docs}
mkdir -p "$out"
runs=$(mktemp)
for k in 1 2 3; do
    "$bench" --benchmark_filter='BM_Threads' --benchmark_min_time=2 --benchmark_format=csv \
        2>/dev/null | awk -F, '
        /^name,/ {
            for (c = 1; c <= NF; ++c) {
                gsub(/"/, "", $c)
                if ($c == "ns_per_particle_step") ns = c
                if ($c == "speedup") up = c
            }
            next
        }
        /BM_Threads/ {
            split($1, part, "/")
            sub(/spheres:/, "", part[2])
            sub(/threads:/, "", part[3])
            print part[2], part[3], $ns, $up
        }' >>"$runs"
done
sort -k1,1n -k2,2n "$runs" | awk '
    function flush() {
        if (count == 3) {
            printf "%s,%s,%.4g,%.3g,%.3g,%.3g\n", key1, key2, nsum - nlo - nhi, usum - ulo - uhi, ulo, uhi
        }
    }
    BEGIN { print "spheres,threads,ns_per_particle_step,speedup,speedup_low,speedup_high" }
    $1 != key1 || $2 != key2 {
        flush()
        key1 = $1; key2 = $2; count = 0; nsum = 0; usum = 0
        nlo = $3; nhi = $3; ulo = $4; uhi = $4
    }
    {
        ++count; nsum += $3; usum += $4
        if ($3 < nlo) nlo = $3
        if ($3 > nhi) nhi = $3
        if ($4 < ulo) ulo = $4
        if ($4 > uhi) uhi = $4
    }
    END { flush() }' >"$out/manycores.csv"
rm -f "$runs"
gnuplot -e "data='$out/manycores.csv'; out='$out/manycores'" "$here/manycores.gp"
if [ ! -s "$out/manycores.png" ]; then
    echo "manycores: $out/manycores.png was not made" >&2
    exit 1
fi
cat "$out/manycores.csv"
