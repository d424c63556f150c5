# The speed-up of one gas on T threads over one thread.
# gnuplot -e "data='manycores.csv'; out='manycores'" plot/manycores.gp   ->  manycores.png
# data: spheres,threads,ns_per_particle_step,speedup,speedup_low,speedup_high (plot/manycores.sh
# writes it): the median of three runs, each the median step, and the lowest and highest of the
# three as the bars
set datafile separator ','
set title 'One gas on T threads: the same bits, sooner'
set xlabel 'threads T (count)'
set ylabel 'speed-up over one thread (ratio; this machine)'
set xrange [0:16]
set yrange [0:16]
set key top left
set grid
set terminal pngcairo size 900,500 font ',11'
set output out.'.png'
plot x with lines dt 2 lc rgb "#555555" title 'T times faster', \
     data using ($1 == 200000 ? $2 : NaN):4:5:6 with yerrorlines pt 7 lc rgb "#c0392b" title '2×10^5 spheres (median of three runs, lowest to highest)', \
     data using ($1 == 2000000 ? $2 : NaN):4:5:6 with yerrorlines pt 5 lc rgb "#2471a3" title '2×10^6 spheres (median of three runs, lowest to highest)'
