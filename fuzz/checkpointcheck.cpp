// The checkpoint reader on any bytes. The first byte chooses what the rest is:
// - even: the rest as it is, the file a disk or a user could hand over;
// - odd: the rest with a valid CRC-32 appended, so that the fuzzer reaches the sections behind
//   the checksum as a hand-made file would.
// The reader must refuse the bytes with damaged, or take them; what it takes must be a state a
// run can go on from (every particle finite, as many as the settings say, the progress within
// the run) and must write back to the very same bytes: nothing read is left unchecked or
// silently dropped.
#include "checks.hpp"

#include "atomicfile.hpp"
#include "checkpointfile.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

std::string checkpointcheck(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return "";
    }
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 1) {
        bytewriter crc;
        crc.u32(crc32of(0, bytes.data(), bytes.size()));
        bytes += crc.bytes();
    }
    checkpoint c;
    try {
        c = decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } catch (const damaged&) {
        return "";
    } catch (const std::exception& e) {
        return std::string("the reader threw something else than damaged: ") + e.what();
    }
    if (encode(c) != bytes) {
        return "a checkpoint taken does not write back to its own bytes";
    }
    if (c.what == checkpoint::kind::sweep) {
        return "";
    }
    const gasstate& g = c.particles;
    for (const std::vector<double>* a : {&g.x, &g.y, &g.z, &g.vx, &g.vy, &g.vz}) {
        if (a->size() != static_cast<std::size_t>(c.gas.particles)) {
            return "a checkpoint taken with another number of particles than its settings";
        }
        for (const double x : *a) {
            if (!std::isfinite(x)) {
                return "a checkpoint taken with a particle that is not finite";
            }
        }
    }
    const runprogress& p = c.progress;
    if (p.blocksdone < 0 || p.blocksdone > c.gas.settle + static_cast<std::int64_t>(c.gas.blocks) ||
        p.rows.size() !=
            static_cast<std::size_t>(std::max<std::int64_t>(0, p.blocksdone - c.gas.settle))) {
        return "a checkpoint taken with progress outside its run";
    }
    return "";
}
