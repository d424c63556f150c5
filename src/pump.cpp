#include "pump.hpp"

#include "checkpoint.hpp"
#include "experiment.hpp"
#include "hardspheres.hpp"
#include "placement.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Draws of one new sphere's place before the floor counts as full.
constexpr int drawspersphere = 10000;

// The temperature new spheres enter at: the floor's while it is a thermal wall, else the gas's.
double entering(const bistabil& gas) {
    if ((gas.thermal & floorwall) != 0 && !gas.heating.empty()) {
        return gas.heating.value(gas.clock());
    }
    return kTof(kineticenergy(gas, 0, gas.n), gas.n);
}

std::string fullmessage(int placedsofar, int wanted, const bistabil& gas) {
    std::ostringstream text;
    text << "exact mode: only " << placedsofar << " of " << wanted
         << " new spheres found room at the floor z = 0 apart from the spheres there, of radius "
         << gas.R << " in the box " << gas.xmax << " x " << gas.ymax << " x " << gas.zmax;
    return text.str();
}

} // namespace

pumped pump(const bistabil& old, int count, double height) {
    if (count < 1) {
        throw std::invalid_argument("a gas of " + std::to_string(count) + " spheres");
    }
    if (!(height >= old.zmax && height <= 1e100)) {
        throw std::invalid_argument("a box height below the lid");
    }
    const int kept = std::min(old.n, count);
    pumped out;
    out.removed = kineticenergy(old, kept, old.n);
    const double kT = entering(old);

    gasstate state = snapshot(old);
    for (std::vector<double>* a : {&state.x, &state.y, &state.z, &state.vx, &state.vy, &state.vz}) {
        a->resize(static_cast<std::size_t>(count), 0.0);
    }
    settings s = gassettings(old);
    s.particles = count;
    s.zmax = height;
    s.lattice = false; // a random gas, whose state restore() then replaces with the old one
    out.gas = std::make_unique<bistabil>(s);
    bistabil& gas = *out.gas;
    restore(state, gas);
    gas.piston = old.piston;
    gas.heating = old.heating;
    gas.thermal = old.thermal;
    gas.allpairs = old.allpairs;

    const double box[3] = {gas.xmax, gas.ymax, gas.zmax};
    std::unique_ptr<placed> apart;
    if (gas.events) {
        apart = std::make_unique<placed>(count, box, gas.sigma);
        for (int i = 0; i < kept; ++i) {
            apart->add(i, {gas.r.x[i], gas.r.y[i], gas.r.z[i]});
        }
    }
    for (int i = kept; i < count; ++i) {
        double c[3] = {0, 0, gas.R};
        for (int draws = 0;; ++draws) {
            if (draws == drawspersphere) {
                throw overcrowded(fullmessage(i - kept, count - kept, gas));
            }
            c[0] = gas.R + (gas.xmax - 2 * gas.R) * uniform(gas.random);
            c[1] = gas.R + (gas.ymax - 2 * gas.R) * uniform(gas.random);
            if (!apart || apart->clear(gas.r, c)) {
                break;
            }
        }
        gas.r.x[i] = c[0];
        gas.r.y[i] = c[1];
        gas.r.z[i] = c[2];
        if (apart) {
            apart->add(i, c);
        }
        double v[3];
        thermalvelocity(gas.random, kT, m, 2, 0, 0.0, v);
        gas.v.x[i] = v[0];
        gas.v.y[i] = v[1];
        gas.v.z[i] = v[2];
    }
    out.added = kineticenergy(gas, kept, count);
    gas.Ek = kineticenergy(gas, 0, count);
    gas.temp = kTof(gas.Ek, count * k);
    if (gas.events) {
        gas.events->setlid(gas.zmax); // plans afresh from the arrays, the lid where it stands
    }
    return out;
}
