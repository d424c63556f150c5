# P1 / P2 of stepped runs against their time step, converging on what exact dynamics measures;
# below, each run's deficit against the exact value divided by dt / 0.01, which stays level
# where the step's error is first order in dt, and where the errors show.
# gnuplot -e "data='timestep.csv'; exact='timestep-exact.csv'; out='timestep'" plot/timestep.gp
# data: the CSV of `gas sweep --over dt --format csv`; exact: the same of a sweep with --exact
# (one row). Columns 1: dt, 7 and 8: P1/P2 and its standard error (of the block means).
set datafile separator ','
stats exact using 7 every ::1 name 'E' nooutput
stats exact using 8 every ::1 name 'EE' nooutput
# the deficit 1 - s / E in per cent, scaled to dt = 0.01, and its error from both runs' errors
deficit(dt, s) = 100 * (1 - s / E_mean) * 0.01 / dt
deficiterror(dt, s, e) = 100 * sqrt((e / E_mean)**2 + (s * EE_mean / E_mean**2)**2) * 0.01 / dt
set grid
set bars large
set lmargin 12
set rmargin 3
set xrange [-0.001:0.041]
top = 'plot E_mean + EE_mean with lines dt 3 lc rgb "#27ae60" notitle, \
    E_mean - EE_mean with lines dt 3 lc rgb "#27ae60" notitle, \
    E_mean with lines lw 2 lc rgb "#27ae60" title sprintf("exact dynamics: P1 / P2 = %.4f ± %.4f", E_mean, EE_mean), \
    data using 1:7:8 every ::1 with yerrorbars pt 7 ps 0.8 lc rgb "#c0392b" title "time steps of length dt: P1 / P2 ± 1 standard error", \
    exact using (0):7:8 every ::1 with yerrorbars pt 5 ps 1 lc rgb "#27ae60" notitle'
bottom = 'plot data using 1:(deficit($1, $7)):(deficiterror($1, $7, $8)) every ::1 with yerrorbars pt 7 ps 0.8 lc rgb "#c0392b" \
    title "(1 − stepped / exact) × 0.01 / dt, ± 1 standard error"'
draw = 'set multiplot; \
    set origin 0, 0.38; set size 1, 0.62; set tmargin 3; set bmargin 1; set format x ""; unset xlabel; \
    set title "The time step makes the wall pressure low; exact dynamics has none"; \
    set ylabel "P1 / P2 (dimensionless)"; set key inside left bottom box opaque samplen 2; \
    set offsets 0, 0, graph 0.05, graph 0.05; eval top; \
    set origin 0, 0; set size 1, 0.38; set tmargin 0.5; set bmargin 3.5; set format x "%g"; unset title; \
    set xlabel "time step dt (simulation time units; exact dynamics at dt = 0)"; \
    set ylabel "deficit scaled to dt = 0.01 (%)"; set key inside right top samplen 2; \
    set offsets 0, 0, graph 0.45, graph 0.1; eval bottom; \
    unset multiplot'
set terminal pngcairo size 900,620 font ',11' enhanced
set output out.'.png'
eval draw
set terminal svg size 900,620 font ',11' enhanced
set output out.'.svg'
eval draw
