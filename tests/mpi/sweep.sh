#!/bin/sh
# A sweep shared among the ranks of an MPI job against the same sweep on threads: the same
# report, byte for byte, and the same failures with the same line and exit status; a run under
# the launcher, and a sweep killed and resumed by the ranks.
# Usage: sweep.sh MPIEXEC GAS   (exit status 0: all agree; 77: no MPIEXEC to run; 1: a difference)
set -u
mpiexec=$1
gas=$2
command -v "$mpiexec" >/dev/null 2>&1 || { echo "no $mpiexec: skipped"; exit 77; }
# Open MPI refuses to start as root unless told twice that it is meant.
if [ "$(id -u)" = 0 ]; then
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0

# Runs of very different cost, so that the ranks finish them out of order.
mixed="--over particles --values 300,3000,50,1500,100,800,2000 --seed 5 --blocks 2 --steps 60"
exact="--over speed --values 2,10,5,1 --exact --seed 4 --blocks 2 --steps 40"
# A failing value: the gas of radius 0.9 cannot start without overlaps. The runs after it
# would take minutes; the sweep must stop them.
crowdedlast="--over radius --values 0.3,0.5,0.9 --exact --blocks 1 --steps 10 --seed 3"
crowdedfirst="--over radius --values 0.9,0.3,0.3,0.3 --exact --blocks 100000 --steps 10 --seed 3"

# ranks, the sweep's arguments: threads, then ranks, and what each wrote compared.
compare() {
    ranks=$1
    shift
    "$gas" sweep --threads 2 "$@" >threads.out 2>threads.err
    echo "status $?" >>threads.err
    timeout 120 "$mpiexec" --oversubscribe -q --timeout 100 -n "$ranks" "$gas" sweep "$@" \
        >ranks.out 2>ranks.err
    echo "status $?" >>ranks.err
    for f in out err; do
        if ! cmp -s threads.$f ranks.$f; then
            echo "$ranks ranks, sweep $*: standard $f differs from the threads'"
            diff threads.$f ranks.$f | head -n 20
            fail=1
        fi
    done
}

compare 3 $mixed --format csv
compare 3 $mixed --format text
compare 1 $mixed --format csv
compare 3 $exact --format csv
compare 3 $crowdedfirst --format json
compare 3 --over radius --values 0.3,0.5 -o no/such/folder/report.csv
# What the command line has to say is said once, by rank 0: a bad option, a warning, the help.
compare 3 --over radius --values 0.1 --bogus
compare 3 --over dt --values 0.5,0.01 --blocks 1 --steps 10 --seed 1 --format csv
compare 3 --help

# Under ranks --threads T is the threads of each run's gas: the rows do not change with it.
big="--over particles --values 30000,12000,20000 --seed 6 --blocks 1 --steps 20 --format csv"
"$gas" sweep $big >threads.out 2>&1
for t in 1 3; do
    timeout 120 "$mpiexec" --oversubscribe -q --timeout 100 -n 2 "$gas" sweep --threads $t $big \
        >ranks.out 2>&1
    cmp -s threads.out ranks.out || { echo "ranks with --threads $t: not the threads' rows"; fail=1; }
done

# A report file, written by rank 0 alone.
"$gas" sweep $mixed --format json -o threads.json >/dev/null 2>&1
timeout 120 "$mpiexec" --oversubscribe -q --timeout 100 -n 3 "$gas" sweep $mixed --format json \
    -o ranks.json >/dev/null 2>&1
cmp -s threads.json ranks.json || { echo "the JSON files differ"; fail=1; }

# A failing value after values that run: the same line and status, and the rows before it that
# were finished are those of the threads, in order.
"$gas" sweep --threads 1 $crowdedlast --format csv >threads.out 2>threads.err
threads=$?
timeout 120 "$mpiexec" --oversubscribe -q --timeout 100 -n 3 "$gas" sweep $crowdedlast \
    --format csv >ranks.out 2>ranks.err
ranks=$?
[ "$threads" = 2 ] && [ "$ranks" = 2 ] || { echo "exit status $ranks, threads $threads"; fail=1; }
cmp -s threads.err ranks.err || { echo "the failing value is not named alike"; fail=1; }
head -c "$(wc -c <ranks.out)" threads.out | cmp -s - ranks.out || {
    echo "the finished rows are not the threads' first rows"
    fail=1
}
[ "$(wc -l <threads.out)" = 3 ] && [ "$(wc -l <ranks.out)" -ge 1 ] || {
    echo "rows: threads $(wc -l <threads.out) lines, ranks $(wc -l <ranks.out)"
    fail=1
}

# Ctrl-C to the launcher, which passes SIGTERM on to every rank and kills them a second later:
# rank 0 keeps the finished rows in FILE.part and says so once, as the sweep on threads does.
# The second is made ten here, for a machine loaded with other tests.
slow="--over particles --values 300,400,20000,30000 --seed 5 --blocks 400 --steps 200 --format csv"
"$gas" sweep --over particles --values 300,400 --seed 5 --blocks 400 --steps 200 --format csv \
    >threads.out 2>/dev/null
# (Open MPI 4.1's launcher has been seen to hang on after its ranks ended here: it is bounded.)
# In the foreground timeout passes the signal to the launcher alone: by default it would also
# send it to its whole process group, and a second SIGINT makes the launcher abort at once,
# before rank 0 has said what was kept.
timeout --foreground -s KILL 60 "$mpiexec" --mca odls_base_sigkill_timeout 10 --oversubscribe -q -n 3 \
    "$gas" sweep $slow -o stopped.csv >/dev/null 2>ranks.err &
job=$!
for wait in $(seq 600); do
    [ "$(cat stopped.csv.part 2>/dev/null | wc -l)" -ge 3 ] && break
    sleep 0.1
done
kill -s INT $job
wait $job
[ "$(grep -c '^gas: stopped by SIGTERM: 2 of 4 rows kept in stopped.csv.part;' ranks.err)" = 1 ] ||
    { echo "a sweep stopped under the launcher:"; cat ranks.err; fail=1; }
cmp -s threads.out stopped.csv.part || { echo "the rows kept are not the threads' rows"; fail=1; }

# A run is one gas: rank 0 runs it alone, and its report is the run's.
run="--seed 1 --blocks 2 --steps 100 --format csv"
"$gas" $run -o threads.csv
timeout 120 "$mpiexec" --oversubscribe -q --timeout 100 -n 3 "$gas" $run -o ranks.csv
cmp -s threads.csv ranks.csv || { echo "a run under mpirun is not the run"; fail=1; }

# A sweep with checkpoints killed on the way (or done already, if the machine is quick), then
# resumed by 3 ranks: the report of the sweep never stopped.
long="--over particles --range 4000 500 8 --blocks 6 --steps 800 --seed 2 --format csv"
"$gas" sweep $long -o whole.csv
# The whole job is killed, ranks and all, as a batch system ends it: a launcher killed alone
# leaves its ranks running on, and writing the checkpoints the resumed job writes. Open MPI
# puts each rank in a process group of its own, so the group of the launcher is not the job:
# its session is (setsid). Nothing of it may be left when the resumed job starts.
setsid "$mpiexec" --oversubscribe -q -n 3 "$gas" sweep $long --checkpoint saved -o resumed.csv &
job=$!
# Killed once rank 0 has written the sweep's command line: on a loaded machine the launcher can
# take more than a second to start its ranks, and a job killed before that leaves nothing to
# resume.
for wait in $(seq 600); do
    [ -e saved/sweep ] && break
    sleep 0.1
done
sleep 0.5
alive() { ps -o pid= -o stat= -s "$job" | awk '$2 !~ /^Z/ { print $1 }'; }
for attempt in 1 2 3 4 5 6 7 8 9 10; do
    left=$(alive)
    [ -n "$left" ] || break
    kill -s KILL $left 2>/dev/null
    sleep 0.2
done
wait $job 2>/dev/null
[ -z "$(alive)" ] || { echo "the killed job's processes are still running: $(alive)"; fail=1; }
timeout 120 "$mpiexec" --oversubscribe -q --timeout 100 -n 3 "$gas" resume saved >resume.out 2>&1 ||
    { echo "resume by 3 ranks failed"; cat resume.out; fail=1; }
cmp -s whole.csv resumed.csv || { echo "the resumed sweep is not the sweep never stopped"; fail=1; }
exit $fail
