#!/bin/sh
# The speed-up table and picture of docs/many-cores.md: one gas of 2e5 or 2e6 spheres stepped on
# 1, 2, 4, 8 and 15 threads, as Google Benchmark measures it (bench_scaling's BM_Threads).
#   plot/manycores.sh [BENCH [FOLDER]]   BENCH: build/bench/gas_bench; writes FOLDER (docs)/
#                                        manycores.csv and manycores.png; about a minute
# The CSV: spheres, threads, ns per sphere and step (the median step), speed-up over one thread.
set -eu
here=$(dirname "$0")
bench=${1:-build/bench/gas_bench}
out=${2:-docs}
mkdir -p "$out"
"$bench" --benchmark_filter='BM_Threads' --benchmark_min_time=2 --benchmark_format=csv \
    2>/dev/null | awk -F, '
    /^name,/ {
        for (c = 1; c <= NF; ++c) {
            gsub(/"/, "", $c)
            if ($c == "ns_per_particle_step") ns = c
            if ($c == "speedup") up = c
        }
        print "spheres,threads,ns_per_particle_step,speedup"
        next
    }
    /BM_Threads/ {
        split($1, part, "/")
        sub(/spheres:/, "", part[2])
        sub(/threads:/, "", part[3])
        printf "%s,%s,%.4g,%.4g\n", part[2], part[3], $ns, $up
    }' | sort -t, -k1,1n -k2,2n >"$out/manycores.csv"
gnuplot -e "data='$out/manycores.csv'; out='$out/manycores'" "$here/manycores.gp"
if [ ! -s "$out/manycores.png" ]; then
    echo "manycores: $out/manycores.png was not made" >&2
    exit 1
fi
cat "$out/manycores.csv"
