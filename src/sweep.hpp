// Walls and free flight of a whole gas in one pass over its arrays: the same result, to the
// bit, as changespeedwall() and then Verle(t).
//
// The pass takes the gas 64 particles at a time, a block that stays in the first-level cache:
// - flags: which particles a wall turns back. A particle is turned back by some wall exactly
//   when it reaches a wall and moves towards it with its velocity as it comes in (a wall test
//   that sees a component another test has just reversed belongs to an axis whose first test
//   passed), so the six conditions on the incoming state, two particles to a vector and no
//   branch, give one bit per particle;
// - walls: the flagged particles, about one in twelve, go through the six exact tests in
//   ascending index, so every wall tally adds up the same terms in the same order;
// - flight: positions move on and the kinetic energies are computed two to a vector; the
//   energy is added into the sum lane by lane, in ascending index, as Verle() adds it.
// The last particles of a gas whose size is not a multiple of the block go one at a time.
#pragma once

class bistabil;

// changespeedwall(), then Verle(t), on gas.
void sweep(bistabil& gas, double t);
