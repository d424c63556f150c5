# P1 / P2 of stepped runs against their time step, converging on what exact dynamics measures.
# gnuplot -e "data='timestep.csv'; exact='timestep-exact.csv'; out='timestep'" plot/timestep.gp
# data: the CSV of `gas sweep --over dt --format csv`; exact: the same of a sweep with --exact
# (one row). Columns 1: dt, 7 and 8: P1/P2 and its standard error.
set datafile separator ','
stats exact using 7 every ::1 name 'E' nooutput
stats exact using 8 every ::1 name 'EE' nooutput
set title 'The time step makes the wall pressure low; exact dynamics has none'
set xlabel 'time step dt (exact dynamics: dt = 0)'
set ylabel 'P1 / P2: wall pressure over the ideal gas law'
set key bottom left
set grid
set xrange [-0.001:*]
set offsets 0, 0, graph 0.05, graph 0.05
draw = 'plot E_mean + EE_mean with lines dt 3 lc rgb "#27ae60" notitle, \
    E_mean - EE_mean with lines dt 3 lc rgb "#27ae60" notitle, \
    E_mean with lines lw 2 lc rgb "#27ae60" title sprintf("exact dynamics: %.4f +- %.4f", E_mean, EE_mean), \
    data using 1:7:8 every ::1 with yerrorbars pt 7 ps 1 lc rgb "#c0392b" title "time steps of length dt", \
    exact using (0):7:8 every ::1 with yerrorbars pt 5 ps 1.2 lc rgb "#27ae60" notitle'
set terminal pngcairo size 800,500 font ',11' enhanced
set output out.'.png'
eval draw
set terminal svg size 800,500 font ',11' enhanced
set output out.'.svg'
eval draw
