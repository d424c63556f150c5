# The speed-up of one sweep on K MPI ranks and on K threads over one, and the best that handing
# its runs out in their order allows.
# gnuplot -e "data='manymachines.csv'; out='manymachines'" plot/manymachines.gp -> manymachines.png
# data: way,K,seconds,speedup,best (plot/manymachines.sh writes it): medians of the rounds, timed
# on the machine that ran it, so no error bars
set datafile separator ','
set title 'A sweep of 15 runs on K ranks or K threads of one machine: the same rows, sooner'
set xlabel 'ranks or threads K (count)'
set ylabel 'speed-up over K = 1 (ratio; this machine)'
set xrange [0:6]
set yrange [0:6]
set key top left
set grid
set terminal pngcairo size 900,500 font ',11'
set output out.'.png'
plot x with lines dt 2 lc rgb "#555555" title 'K times faster', \
     data using (stringcolumn(1) eq 'ranks' ? $2 : NaN):5 with linespoints pt 9 dt 3 lc rgb "#555555" title 'best for handing out in order', \
     data using (stringcolumn(1) eq 'ranks' ? $2 : NaN):4 with linespoints pt 7 lc rgb "#c0392b" title 'MPI ranks (mpirun -n K)', \
     data using (stringcolumn(1) eq 'threads' ? $2 : NaN):4 with linespoints pt 5 lc rgb "#2471a3" title 'threads (--threads K)'
