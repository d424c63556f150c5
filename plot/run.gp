# The pressures of a run, block by block, with their run averages and standard errors.
# gnuplot -e "data='run.csv'; out='run'" plot/run.gp   ->  run.png and run.svg
# data: the CSV report of `gas --format csv` (block,P1,P2,P1-P2,collisions,Ek,P1x,P1y,P1z,Pvir)
# The error of a run average is the standard error of its block means (the blocks are many
# collision times long, so each is one independent sample). Above, the three pressures on one
# axis, where the errors are far smaller than the symbols; below, P1 alone, close enough for
# its error to show.
set datafile separator ','
stats data using 2 name 'P1' nooutput
stats data using 3 name 'P2' nooutput
stats data using 10 name 'PV' nooutput
se(s) = s / sqrt(P1_records)
blocks = P1_records
avg = blocks + 3 # where the run averages stand, apart from the blocks
# round tic steps: every block or every fifth; a power of ten, or twice one, for the close-up
xstep = blocks > 10 ? 5 : 1
spread = P1_max > P1_min ? (P1_max - P1_min) / 4 : abs(P1_mean) / 4 + 1e-300
ystep = 10**floor(log10(spread))
ystep = spread > 2 * ystep ? 2 * ystep : ystep
set xrange [0.5:avg + 1]
set grid
set bars large

top = 'plot data using 1:2 with linespoints pt 7 ps 0.8 lc rgb "#c0392b" title "P1, wall pressure", \
    data using 1:10 with linespoints pt 5 ps 0.8 lc rgb "#8e44ad" title "Pvir, virial pressure", \
    data using 1:3 with linespoints pt 9 ps 0.8 lc rgb "#2471a3" title "P2, ideal gas law", \
    "+" using (avg):(P1_mean):(se(P1_ssd)) every ::0::0 with yerrorbars pt 6 ps 1.2 lw 2 lc rgb "#c0392b" \
        title sprintf("run average of P1: %.5f ± %.5f", P1_mean, se(P1_ssd)), \
    "+" using (avg):(PV_mean):(se(PV_ssd)) every ::0::0 with yerrorbars pt 4 ps 1.2 lw 2 lc rgb "#8e44ad" \
        title sprintf("run average of Pvir: %.5f ± %.5f", PV_mean, se(PV_ssd)), \
    "+" using (avg):(P2_mean) every ::0::0 with points pt 8 ps 1.2 lw 2 lc rgb "#2471a3" \
        title sprintf("run average of P2: %.5f (no error: the energy is kept)", P2_mean)'
bottom = 'plot data using 1:2 with linespoints pt 7 ps 0.8 lc rgb "#c0392b" title "P1, wall pressure, per block", \
    "+" using (avg):(P1_mean):(se(P1_ssd)) every ::0::0 with yerrorbars pt 6 ps 1.2 lw 2 lc rgb "#c0392b" \
        title "run average of P1 ± 1 standard error of the block means", \
    P1_mean with lines dt 2 lc rgb "#c0392b" notitle'

draw = 'set multiplot; \
    set origin 0, 0.36; set size 1, 0.64; set tmargin 3; set bmargin 1; set xtics xstep format ""; set xtics add (1, "" avg); unset xlabel; \
    set title "Pressure of the gas, block by block"; set ylabel "pressure (simulation units)"; \
    set key inside right center vertical box opaque samplen 2; set offsets 0, 0, graph 0.05, graph 0.05; eval top; \
    set origin 0, 0; set size 1, 0.36; set tmargin 0.5; set bmargin 3.5; set xtics xstep format "%g"; set xtics add (1, "average" avg); \
    unset title; set ylabel "P1 (simulation units)"; set format y "%.4f"; set ytics ystep; \
    set key inside left top horizontal samplen 2; set offsets 0, 0, graph 0.45, graph 0.05; \
    set xlabel sprintf("block (%d blocks after the settling)", blocks); eval bottom; \
    unset multiplot'
set lmargin 12
set rmargin 3
set terminal pngcairo size 1000,620 font ',11'
set output out.'.png'
eval draw
set terminal svg size 1000,620 font ',11'
set output out.'.svg'
eval draw
