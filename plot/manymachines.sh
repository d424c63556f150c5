#!/bin/sh
# The speed-up table and picture of docs/many-machines.md: one sweep of 15 runs, from 8000 down to
# 1000 spheres, timed whole on 1, 3 and 5 MPI ranks (mpirun -q --oversubscribe -n K) and, beside
# them, on 1, 3 and 5 threads (--threads K), the two taken in turn three times for 3 and 5.
#   plot/manymachines.sh [GAS [FOLDER]]   GAS: build/gas, built with MPI; writes FOLDER (docs)/
#                                         manymachines.csv and manymachines.png; about 5 minutes
#   QUICK=1 plot/manymachines.sh GAS FOLDER   short runs, to check that the table and picture
#                                             are made
# The CSV: way (ranks or threads), K, seconds (the median of the rounds), speed-up over K = 1 of
# the same way, the best speed-up handing the runs out in their order allows. Every report is
# compared with the first: all must be the same bytes.
set -eu
here=$(dirname "$0")
gas=${1:-build/gas}
out=${2:-docs}
mpiexec=${MPIEXEC:-mpirun}
mkdir -p "$out"
if [ "$(id -u)" = 0 ]; then
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
steps=${QUICK:+40}
sweep="sweep --over particles --range 8000 1000 15 --blocks 5 --steps ${steps:-4000} --seed 1 --format csv"

# way, K, round: the seconds of one sweep, its report kept apart
timed() {
    start=$(date +%s.%N)
    if [ "$1" = ranks ]; then
        threads=""
        [ "$2" = 1 ] && threads="--threads 1"
        # shellcheck disable=SC2086 # the option lists are meant to split
        "$mpiexec" -q --oversubscribe -n "$2" "$gas" $sweep $threads -o "$work/$1-$2-$3.csv"
    else
        # shellcheck disable=SC2086
        "$gas" $sweep --threads "$2" -o "$work/$1-$2-$3.csv"
    fi
    end=$(date +%s.%N)
    awk -v way="$1" -v k="$2" -v a="$start" -v b="$end" 'BEGIN { printf "%s,%s,%.3f\n", way, k, b - a }' \
        >>"$work/times.csv"
    cmp -s "$work/ranks-1-1.csv" "$work/$1-$2-$3.csv" || {
        echo "manymachines: the report of $1 $2 differs from one rank's" >&2
        exit 1
    }
}
timed ranks 1 1
timed threads 1 1
for round in 1 2 3; do
    for k in 3 5; do
        timed ranks $k $round
        timed threads $k $round
    done
done

# the median of each, the speed-up over one, and the bound of handing out in order: the runs'
# costs taken as their sphere counts, each run to the first rank free
awk -F, '
    { t[$1 "," $2] = t[$1 "," $2] " " $3 }
    END {
        print "way,K,seconds,speedup,best"
        for (k = 1; k <= 5; k += 2) {
            delete busy
            for (n = 8000; n >= 1000; n -= 500) {
                low = 1
                for (r = 2; r <= k; ++r) if (busy[r] < busy[low]) low = r
                busy[low] += n
            }
            most = 0
            for (r = 1; r <= k; ++r) if (busy[r] > most) most = busy[r]
            best[k] = 67500 / most
        }
        split("ranks threads", ways, " ")
        for (w = 1; w <= 2; ++w)
            for (k = 1; k <= 5; k += 2) {
                c = split(t[ways[w] "," k], v, " ")
                for (i = 1; i <= c; ++i)
                    for (j = i + 1; j <= c; ++j)
                        if (v[j] + 0 < v[i] + 0) { s = v[i]; v[i] = v[j]; v[j] = s }
                m[w, k] = v[int((c + 1) / 2)]
                printf "%s,%d,%.1f,%.2f,%.2f\n", ways[w], k, m[w, k], m[w, 1] / m[w, k], best[k]
            }
    }' "$work/times.csv" >"$out/manymachines.csv"
gnuplot -e "data='$out/manymachines.csv'; out='$out/manymachines'" "$here/manymachines.gp"
if [ ! -s "$out/manymachines.png" ]; then
    echo "manymachines: $out/manymachines.png was not made" >&2
    exit 1
fi
cat "$out/manymachines.csv"
