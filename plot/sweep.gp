# P1 / P2 against the packing fraction: the measured points of a sweep with their standard
# errors, the ideal gas and hard-sphere theory; below, how far each point lies from the theory,
# in per cent, where the errors show. gnuplot -e "data='sweep.csv'; out='sweep'" plot/sweep.gp
# data: the CSV of `gas sweep --format csv` (columns 7, 8: P1/P2 and its error; 12: eta;
# 14: theory's P1/P2). Errors are standard errors of the block means.
set datafile separator ','
set grid
set bars large
set lmargin 12
set rmargin 3
top = 'plot 1 with lines dt 2 lw 2 lc rgb "#2471a3" title "ideal gas: P1 / P2 = 1", \
    data using 12:14 every ::1 with lines lw 2 lc rgb "#27ae60" title "hard-sphere theory (Carnahan-Starling, walls, dt → 0)", \
    data using 12:7:8 every ::1 with yerrorbars pt 7 ps 0.8 lc rgb "#c0392b" title "measured P1 / P2 ± 1 standard error, dt = 0.01"'
bottom = 'plot 0 with lines lw 2 lc rgb "#27ae60" notitle, \
    data using 12:(100 * ($7 / $14 - 1)):(100 * $8 / $14) every ::1 with yerrorbars pt 7 ps 0.8 lc rgb "#c0392b" \
        title "measured P1 / P2 against the theory ± 1 standard error"'
draw = 'set multiplot; \
    set origin 0, 0.38; set size 1, 0.62; set tmargin 3; set bmargin 1; set format x ""; unset xlabel; \
    set title "Where the ideal gas law stops being true"; \
    set ylabel "P1 / P2 (dimensionless)"; set key inside left top box opaque samplen 2; eval top; \
    set origin 0, 0; set size 1, 0.38; set tmargin 0.5; set bmargin 3.5; set format x "%g"; unset title; \
    set xlabel "packing fraction {/Symbol h} = N (4/3) {/Symbol p} R^3 / V (dimensionless)"; \
    set ylabel "measured / theory − 1 (%)"; set ytics 1; set key inside left bottom samplen 2; \
    set offsets 0, 0, graph 0.1, graph 0.35; eval bottom; \
    unset multiplot'
set terminal pngcairo size 900,620 font ',11' enhanced
set output out.'.png'
eval draw
set terminal svg size 900,620 font ',11' enhanced
set output out.'.svg'
eval draw
