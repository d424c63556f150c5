// Kinetic theory of a gas of hard spheres of diameter sigma, number density n and
// temperature kT (kT in the energy units of the program: kT = (2/3) Ek / N for a gas at rest).
#pragma once

// Packing fraction: the part of the volume the spheres fill, eta = pi n sigma^3 / 6.
double packing(double n, double sigma);

// Compressibility factor P / (n kT) of the Carnahan-Starling equation of state:
// Z = (1 + eta + eta^2 - eta^3) / (1 - eta)^3.
double carnahanstarling(double eta);

// The pair distribution at contact from the same equation: g = (1 - eta/2) / (1 - eta)^3.
double contactvalue(double eta);

// Pressure of the bulk gas, n kT Z. By the contact theorem it is also the pressure on a flat
// hard wall: kT times the density of centres in contact with it.
double hardspherepressure(double n, double sigma, double kT);

// Collisions per unit time and volume in the bulk by Enskog's theory: the Boltzmann rate of
// hard spheres in a Maxwell gas, (1/2) n^2 pi sigma^2 <|v_rel|> with <|v_rel|> =
// 4 sqrt(kT / (pi mass)), times the contact value g.
double enskograte(double n, double sigma, double kT, double mass);

// The fraction of a wall's full area that centres in contact with it can cover: they stay
// `reach` from the other walls as well. Averaged over the three axes, as the program averages
// its pressures, it converts a pressure acting on the reachable areas to the program's.
double reachablearea(double lx, double ly, double lz, double reach);
