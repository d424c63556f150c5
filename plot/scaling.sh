#!/bin/sh
# The scaling table and picture of docs/performance.md: a step's cost per particle, and the memory the
# gas holds per particle, from 2e3 to 2e6 spheres, as Google Benchmark measures them.
#   plot/scaling.sh [BENCH [FOLDER]]   BENCH: build/bench/gas_bench; writes FOLDER (docs)/
#                                      scaling.csv and scaling.png; about a minute
# The CSV: particles, then ns per particle and step with the particles in the order they were
# made and in the order of the grid's columns, then bytes per particle.
set -eu
here=$(dirname "$0")
bench=${1:-build/bench/gas_bench}
out=${2:-docs}
mkdir -p "$out"
"$bench" --benchmark_filter='BM_Scaling' --benchmark_format=csv 2>/dev/null | awk -F, '
    /^name,/ {
        for (c = 1; c <= NF; ++c) {
            gsub(/"/, "", $c)
            if ($c == "ns_per_particle_step") ns = c
            if ($c == "bytes_per_particle") bytes = c
        }
        next
    }
    /BM_Scaling/ {
        split($1, part, "/")
        n = part[3]
        cost[part[2], n] = $ns
        if (part[2] == "asbuilt") held[n] = $bytes
        if (!(n in seen)) { seen[n] = 1; order[++count] = n }
    }
    END {
        print "particles,ns_asbuilt,ns_bycell,bytes_per_particle"
        for (k = 1; k <= count; ++k) {
            n = order[k]
            printf "%s,%.4g,%.4g,%.4g\n", n, cost["asbuilt", n], cost["bycell", n], held[n]
        }
    }' >"$out/scaling.csv"
gnuplot -e "data='$out/scaling.csv'; out='$out/scaling'" "$here/scaling.gp"
if [ ! -s "$out/scaling.png" ]; then
    echo "scaling: $out/scaling.png was not made" >&2
    exit 1
fi
cat "$out/scaling.csv"
