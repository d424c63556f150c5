# A step's cost per particle and the memory per particle as the gas grows.
# gnuplot -e "data='scaling.csv'; out='scaling'" plot/scaling.gp   ->  scaling.png
# data: particles,ns_asbuilt,ns_bycell,bytes_per_particle (plot/scaling.sh writes it): medians
# of Google Benchmark's repetitions, timed on the machine that ran it, so no error bars
set datafile separator ','
set title 'Cost of a time step as the gas grows (same density, box grown alike)'
set xlabel 'spheres in the gas (count)'
set ylabel 'time per sphere and step (ns; this machine)'
set y2label 'memory per sphere (bytes)'
set logscale x
set format x '10^{%T}'
set xrange [1000:4000000]
set yrange [0:*]
set y2range [0:200]
set ytics nomirror
set y2tics
set key top left
set grid
set terminal pngcairo size 900,500 font ',11'
set output out.'.png'
plot data using 1:2 with linespoints pt 7 lc rgb "#c0392b" title 'time per sphere and step, spheres in the order made', \
     data using 1:3 with linespoints pt 5 lc rgb "#2471a3" title 'time per sphere and step, spheres in column order', \
     data using 1:4 axes x1y2 with linespoints pt 9 dt 2 lc rgb "#555555" title 'heap memory per sphere (right axis)'
