#!/bin/sh
# Draws the pictures of the docs from real runs of gas: a run block by block, its speed
# distribution, a sweep of the sphere radius, and a sweep of the time step beside exact dynamics.
#   plot/pictures.sh [GAS [FOLDER]]      the pictures of the docs, in docs/ (seconds on a few cores)
#   QUICK=1 plot/pictures.sh GAS FOLDER  short runs, to check that the pictures are made
# Fails when gas or gnuplot fails or a picture is not made.
set -eu
here=$(dirname "$0")
gas=${1:-build/gas}
out=${2:-docs}
mkdir -p "$out"
if [ "${QUICK:-0}" = 1 ]; then
    run="--blocks 4 --steps 100 --settle 1"
    sweep="--range 0.05 0.6 4 --blocks 3 --steps 100 --settle 1"
    timestep="--values 0.04,0.02,0.01 --blocks 3 --steps 100 --settle 1"
    exact="--blocks 3 --steps 100 --settle 1"
else
    run="--blocks 20 --steps 1000 --settle 5"
    sweep="--range 0.02 0.6 12 --blocks 10 --steps 1000 --settle 5"
    timestep="--values 0.04,0.03,0.02,0.015,0.01,0.007,0.005,0.0035,0.0025 --blocks 20 --steps 4000 --settle 5"
    exact="--blocks 20 --steps 4000 --settle 5"
fi
# shellcheck disable=SC2086 # the option lists are meant to split
"$gas" --seed 1 $run --format csv -o "$out/run.csv" --histogram "$out/speeds.csv"
# shellcheck disable=SC2086
"$gas" sweep --over radius $sweep --seed 1 --format csv -o "$out/sweep.csv"
# shellcheck disable=SC2086
"$gas" sweep --over dt $timestep --seed 1 --format csv -o "$out/timestep.csv"
# shellcheck disable=SC2086
"$gas" sweep --over dt --values 0.01 --exact $exact --seed 1 --format csv -o "$out/timestep-exact.csv"
for picture in run speeds sweep timestep; do
    gnuplot -e "data='$out/$picture.csv'; exact='$out/timestep-exact.csv'; out='$out/$picture'" \
        "$here/$picture.gp"
    for kind in png svg; do
        if [ ! -s "$out/$picture.$kind" ]; then
            echo "pictures: $out/$picture.$kind was not made" >&2
            exit 1
        fi
    done
done
echo "pictures: $out/run, speeds, sweep, timestep (.png, .svg)"
