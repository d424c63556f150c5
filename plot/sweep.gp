# P1 / P2 against the packing fraction: the measured points of a sweep with their standard
# errors, the ideal gas and hard-sphere theory. gnuplot -e "data='sweep.csv'; out='sweep'" plot/sweep.gp
# data: the CSV of `gas sweep --format csv` (columns 7, 8: P1/P2 and its error; 12: eta;
# 14: theory's P1/P2)
set datafile separator ','
set title 'Where the ideal gas law stops being true'
set xlabel 'packing fraction {/Symbol h} = N (4/3) {/Symbol p} R^3 / V'
set ylabel 'P1 / P2: wall pressure over the ideal gas law'
set key top left
set grid
draw = 'plot 1 with lines dt 2 lw 2 lc rgb "#2471a3" title "ideal gas", \
    data using 12:14 every ::1 with lines lw 2 lc rgb "#27ae60" title "hard spheres: Carnahan-Starling, walls, dt -> 0", \
    data using 12:7:8 every ::1 with yerrorbars pt 7 ps 1 lc rgb "#c0392b" title "measured"'
set terminal pngcairo size 800,500 font ',11' enhanced
set output out.'.png'
eval draw
set terminal svg size 800,500 font ',11' enhanced
set output out.'.svg'
eval draw
