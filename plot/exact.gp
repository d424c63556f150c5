# Collisions per second of the exact engine over the grid of sizes and packing fractions,
# beside the published event-driven code's faster variant (Smallenburg, Eur. Phys. J. E 45,
# 22 (2022), periodic box, measured on this machine kind).
# gnuplot -e "data='exact-grid.csv'; out='exact-grid'" plot/exact.gp   ->  exact-grid.png
# data: spheres,eta,collisions_per_s,events_per_s,crossings_per_collision,collisions_low,
# collisions_high (plot/exact.sh): the median rate, its bar from the lowest to the highest run
set datafile separator ','
set title 'Exact dynamics: sphere-sphere collisions per second of wall-clock time, one core'
set xlabel 'packing fraction'
set ylabel 'million collisions per second'
set xrange [0:0.5]
set yrange [0:*]
set key outside right top
set datafile missing NaN
set grid
set terminal pngcairo size 900,520 font ',11'
set output out.'.png'
$published << END
0.05,0.653
0.1,0.816
0.2,0.698
0.3,0.652
0.4,0.820
0.45,0.933
END
$published4 << END
0.05,0.418
END
$published5 << END
0.05,0.160
END
plot for [n in "2000 20000 200000 2000000"] \
         data using (column(1) == real(n) ? column(2) : NaN):(column(3) / 1e6):(column(6) / 1e6):(column(7) / 1e6) \
         with yerrorlines pt 7 lw 2 \
         title sprintf('this engine, %s spheres', n), \
     $published using 1:2 with points pt 4 ps 1.6 lc rgb "#000000" title 'published, 2000 spheres', \
     $published4 using 1:2 with points pt 6 ps 1.6 lc rgb "#000000" title 'published, 20 000', \
     $published5 using 1:2 with points pt 8 ps 1.6 lc rgb "#000000" title 'published, 200 000', \
     $published using 1:(2 * $2) with points pt 2 ps 1.4 lc rgb "#888888" title 'twice published (the goal)', \
     $published4 using 1:(2 * $2) with points pt 2 ps 1.4 lc rgb "#888888" notitle, \
     $published5 using 1:(2 * $2) with points pt 2 ps 1.4 lc rgb "#888888" notitle
