// Kinetic theory of a gas of hard spheres of diameter sigma, number density n and
// temperature kT (kT in the energy units of the program: kT = (2/3) Ek / N for a gas at rest).
#pragma once

// The circle's constant, for every formula of the core and its layers: C++17 has none of its own
// (std::numbers::pi is C++20, M_PI not standard).
constexpr double pi = 3.14159265358979323846;

// Kinetic energy (1/2) mass v^2 of a sphere with velocity (vx, vy, vz).
inline double kinetic(double vx, double vy, double vz, double mass) {
    return (vx * vx + vy * vy + vz * vz) * mass * 0.5;
}

// The energy of the ideal gas law per sphere, kT = (2/3) Ek / N, of N spheres of total kinetic
// energy Ek; with N k for N, the temperature T.
inline double kTof(double Ek, double N) {
    return Ek * (2.0 / 3.0) / N;
}

// Packing fraction: the part of the volume the spheres fill, eta = pi n sigma^3 / 6.
double packing(double n, double sigma);
// The same for `count` spheres spread over a whole box lx x ly x lz.
double boxpacking(double count, double sigma, double lx, double ly, double lz);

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

// Number density of centres far from the walls, for n spheres of diameter sigma in a box
// lx x ly x lz with hard walls. Centres fill the box shrunk by sigma / 2 on every side, but
// not evenly: a sphere at a wall has neighbours on one side only, so the gas is pushed
// against the walls. To the second virial order each unit of wall area holds
// pi sigma^4 / 4 times the square of the bulk density in excess, and the bulk density is
// the root of bulk * volume + excess * area = n.
double bulkdensity(double n, double sigma, double lx, double ly, double lz);

// The packing fraction where the hard-sphere fluid freezes: beyond it no fluid theory holds,
// and the expectation below has no value (NaN).
constexpr double fluidlimit = 0.494;

// What hard-sphere theory expects of the experiment, for a gas at rest with temperature kT.
struct expectation {
    double bulk = 0;  // bulk density of centres
    double eta = 0;   // packing fraction of the bulk
    double Z = 0;     // Carnahan-Starling P / (n kT) there
    double wall = 0;  // pressure on a flat wall away from its edges: bulk kT Z
    double P1 = 0;    // the same over the whole walls: only their reachable part is pressed
    double ideal = 0; // the ideal gas law over the whole box, n kT / V: the formula pressure
};
expectation expect(double n, double sigma, double lx, double ly, double lz, double kT);

// The gas of n spheres in a closed box with hard walls, in equilibrium, from its grand
// potential Omega = -P V + gamma A over the region the centres reach (edges L - sigma, volume V,
// wall area A): Carnahan-Starling's pressure P of the bulk, and the tension gamma of a hard
// wall by scaled particle theory, beta gamma sigma^2 = -(9 / 2 pi) eta^2 (1 + eta) / (1 - eta)^3,
// negative because the walls gather spheres. The bulk density follows from
// n = bulk V + Gamma A, Gamma = -d gamma / d mu the spheres each unit of wall holds in excess.
// It gives what moving and heated walls are measured against:
// - the force on each wall, -dF/dL = P A_L - gamma dA/dL: the bulk pressure on the part of the
//   wall that centres reach, and the tension pulling in along its rim;
// - the entropy per sphere, S / (N k) = (3/2) ln kT + `entropy`, which an adiabat keeps.
// The edges' own line tension is left out. Beyond the densest fluid (the spheres spread over
// the reachable region fill fluidlimit or more) every member is NaN.
struct walledgas {
    double bulk = 0;    // bulk density of centres
    double eta = 0;     // its packing fraction
    double P = 0;       // bulk pressure
    double tension = 0; // gamma, per unit of wall area
    double P1 = 0;      // the walls' forces over their whole areas, averaged over the three axes
    double entropy = 0; // S / (N k) - (3/2) ln kT, less a constant of the spheres' mass
};
walledgas walled(double n, double sigma, double lx, double ly, double lz, double kT);
