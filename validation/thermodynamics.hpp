// Moving and heated walls against thermodynamics: the adiabat, the thermal walls' temperature,
// the isotherm and the energy bookkeeping of driven runs (sections 7 to 10 of the validation).
#pragma once

// Runs the checks, prints their tables and verdicts; returns how many failed. `full` runs longer
// compressions and more seeds.
int checkthermodynamics(bool full);
