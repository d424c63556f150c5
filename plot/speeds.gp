# The speeds of the spheres at the end of a run against Maxwell-Boltzmann at the gas's
# temperature. gnuplot -e "data='speeds.csv'; out='speeds'" plot/speeds.gp
# data: the CSV of `gas --histogram FILE` (lo,hi,count,maxwell)
# A bin's count is a counting (Poisson) variable: its error bar is the square root of the
# count Maxwell-Boltzmann expects there.
set datafile separator ','
set title 'Speed distribution at the end of the run'
set xlabel 'speed |v| (simulation units: length per time unit)'
set ylabel 'spheres per bin (count)'
set key top right box opaque samplen 2
set grid
set bars large
set style fill solid 0.5 border -1
set yrange [0:*]
draw = 'plot data using (($1+$2)/2):3:($2-$1) every ::1 with boxes lc rgb "#5d8aa8" title "measured: spheres per speed bin", \
    data using (($1+$2)/2):3:(sqrt($4)) every ::1 with yerrorbars pt 0 lc rgb "#1b3a4b" title "± 1 counting error, √(expected count)", \
    data using (($1+$2)/2):4 every ::1 with linespoints pt 7 ps 0.8 lw 2 lc rgb "#c0392b" title "Maxwell-Boltzmann at the temperature of the gas"'
set terminal pngcairo size 800,500 font ',11'
set output out.'.png'
eval draw
set terminal svg size 800,500 font ',11'
set output out.'.svg'
eval draw
