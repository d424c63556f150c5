# The pressures of a run, block by block, with their run averages.
# gnuplot -e "data='run.csv'; out='run'" plot/run.gp   ->  run.png and run.svg
# data: the CSV report of `gas --format csv` (block,P1,P2,P1-P2,collisions,Ek,P1x,P1y,P1z,Pvir)
set datafile separator ','
set key autotitle columnhead
stats data using 2 name 'P1' nooutput
stats data using 3 name 'P2' nooutput
stats data using 10 name 'PV' nooutput
set title 'Pressure of the gas, block by block'
set xlabel 'block'
set ylabel 'pressure'
set key below
set grid
set xrange [0.5:P1_records + 0.5]
set yrange [*:*]
draw = 'plot data using 1:2 with linespoints pt 7 lc rgb "#c0392b" title "P1, on the walls", \
    data using 1:10 with linespoints pt 5 lc rgb "#8e44ad" title "virial, of the gas itself", \
    data using 1:3 with linespoints pt 9 lc rgb "#2471a3" title "P2, ideal gas law", \
    P1_mean with lines dt 2 lc rgb "#c0392b" title sprintf("run average %.4g", P1_mean), \
    PV_mean with lines dt 2 lc rgb "#8e44ad" title sprintf("run average %.4g", PV_mean), \
    P2_mean with lines dt 2 lc rgb "#2471a3" title sprintf("run average %.4g", P2_mean)'
set terminal pngcairo size 900,500 font ',11'
set output out.'.png'
eval draw
set terminal svg size 900,500 font ',11'
set output out.'.svg'
eval draw
