# The speeds of the spheres at the end of a run against Maxwell-Boltzmann at the gas's
# temperature. gnuplot -e "data='speeds.csv'; out='speeds'" plot/speeds.gp
# data: the CSV of `gas --histogram FILE` (lo,hi,count,maxwell)
set datafile separator ','
set title 'Speed distribution at the end of the run'
set xlabel 'speed |v|'
set ylabel 'spheres per bin'
set key top right
set grid
set style fill solid 0.5 border -1
set yrange [0:*]
draw = 'plot data using (($1+$2)/2):3:($2-$1) every ::1 with boxes lc rgb "#5d8aa8" title "measured", \
    data using (($1+$2)/2):4 every ::1 with linespoints pt 7 lw 2 lc rgb "#c0392b" title "Maxwell-Boltzmann"'
set terminal pngcairo size 800,500 font ',11'
set output out.'.png'
eval draw
set terminal svg size 800,500 font ',11'
set output out.'.svg'
eval draw
