// What the fuzz targets check. Each check decodes one input into a case, runs it and returns
// the first thing that is wrong, or an empty string. The fuzz targets call them on libFuzzer's
// inputs; the test suite replays the committed corpus through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The grid's collision pass against testing all pairs, on a small gas made from the bytes,
// then over a few whole steps: velocities, positions, tallies, collision count and scratch
// must agree to the bit.
std::string searchcheck(const std::uint8_t* data, std::size_t size);

// Doubles from the bytes through the report lines and the CSV rows: every number of a line must
// be the %g text of its value, six significant digits, and parse back to within half a unit
// of the sixth digit; every number of a row must parse back to the same double.
std::string reportcheck(const std::uint8_t* data, std::size_t size);

// An argument vector from the bytes through the command-line parser: it must return options a
// run can start from, or refuse them with a one-line usage error, and nothing else.
std::string optionscheck(const std::uint8_t* data, std::size_t size);

// Bytes through the checkpoint reader: refused as damaged, or taken as a state a run can go on
// from that writes back to the same bytes.
std::string checkpointcheck(const std::uint8_t* data, std::size_t size);
