// Walls and free flight of a whole gas in one pass over its arrays: the same result, to the
// bit, as changespeedwall() and then Verle(t).
//
// The pass takes the gas 64 particles at a time, a block that stays in the first-level cache:
// - flags: which particles a wall may turn back. A wall turns back only a centre within reach
//   of it, so a particle whose centre is in the middle of the box along all three axes, by
//   half the box less the reach and a margin for rounding, is left alone by all six tests.
//   The test is one subtraction, one absolute value and one comparison per axis, two
//   particles to a vector and no branch, and gives one bit per particle;
// - walls: the flagged particles, about one in eighty (centres come within reach of a wall
//   only in the step that carries them there), go through the six exact tests in ascending
//   index, so every wall tally adds up the same terms in the same order;
// - flight: positions move on and the kinetic energies are computed two to a vector; the
//   energy is added into the sum lane by lane, in ascending index, as Verle() adds it.
// The last particles of a gas whose size is not a multiple of the block go one at a time.
#pragma once

class bistabil;

// changespeedwall(), then Verle(t), on gas.
void wallsandflight(bistabil& gas, double t);
