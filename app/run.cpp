#include "run.hpp"

#include "output.hpp"
#include "progress.hpp"
#include "trajectory.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <ostream>
#include <string>

namespace {

// A file opened for writing, or the reason it cannot be.
bool openfile(std::ofstream& file, const std::string& name, std::string& reason) {
    errno = 0;
    file.open(name, std::ios::binary);
    if (!file) {
        reason = "cannot create " + name + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// The trajectory: a frame at the start and after every `every`-th step.
struct film {
    std::ofstream file;
    std::string name;
    int every = 1;
    long long step = 0;

    bool on() const { return file.is_open(); }
    void frame(bistabil& gas) {
        if (step % every == 0) {
            publish(gas);
            writeframe(file, gas, static_cast<double>(step) * gas.dt);
        }
    }
};

struct running {
    const options& o;
    std::ostream& out;
    const std::string& name;
    bistabil& gas;
    film& traj;
    progress bar;
    int done = 0;

    int block(bool measured, runresult& run) {
        int step = 0;
        const double steps = o.gas.steps;
        const auto afterstep = [&] {
            bar.update(done + ++step / steps);
            if (traj.on()) {
                ++traj.step;
                traj.frame(gas);
            }
        };
        const blockrow row = runblock(gas, o.gas.steps, afterstep);
        ++done;
        if (traj.on() && !traj.file) {
            return failure("cannot write " + traj.name + ": " + std::strerror(errno));
        }
        if (measured) {
            bar.clear();
            run.rows.push_back(row);
            writeblock(out, o.form, static_cast<int>(run.rows.size()), row);
            if (!out) {
                return checkwritten(out, name);
            }
        }
        return 0;
    }
};

int simulate(const options& o, std::ostream& out, const std::string& name, bistabil& gas,
             film& traj, runresult& run) {
    running r{o, out, name, gas, traj, progress(o.gas.settle + static_cast<double>(o.gas.blocks))};
    if (traj.on()) {
        traj.frame(gas);
    }
    for (int b = 0; b < o.gas.settle; ++b) {
        if (const int status = r.block(false, run)) {
            return status;
        }
    }
    const double bumbefore = gas.bum;
    for (int b = 0; b < o.gas.blocks; ++b) {
        if (const int status = r.block(true, run)) {
            return status;
        }
    }
    run.collisions = (gas.bum - bumbefore) / (static_cast<double>(o.gas.blocks) * o.gas.steps);
    return 0;
}

} // namespace

int failure(const std::string& what) {
    std::cerr << "gas: " << what << '\n';
    return 1;
}

int checkwritten(std::ostream& out, const std::string& name) {
    if (!out.flush()) {
        return failure("cannot write the report to " + name + ": " + std::strerror(errno));
    }
    return 0;
}

int reportout::open(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    std::string reason;
    if (!openfile(file, path, reason)) {
        return failure(reason);
    }
    name = path;
    stream = &file;
    return 0;
}

int runexperiment(const options& o) {
    if (!fitsinmemory(bytesfor(o.gas.particles, o.gas.exact))) {
        return failure("cannot allocate memory for the particles");
    }
    film traj;
    traj.every = o.every;
    traj.name = o.trajectory;
    std::string reason;
    if (!o.trajectory.empty() && !openfile(traj.file, o.trajectory, reason)) {
        return failure(reason);
    }
    std::ofstream speedfile;
    if (!o.histogram.empty() && !openfile(speedfile, o.histogram, reason)) {
        return failure(reason);
    }
    reportout report;
    if (const int status = report.open(o.output)) {
        return status;
    }
    std::ostream& out = *report.stream;
    const std::string& name = report.name;
    std::unique_ptr<bistabil> gas;
    try {
        gas = std::make_unique<bistabil>(o.gas);
    } catch (const std::bad_alloc&) {
        return failure("cannot allocate memory for the particles");
    } catch (const overcrowded& e) {
        std::cerr << "gas: " << e.what() << '\n';
        return 2;
    }
    gas->lazy = true; // the frames and the blocks' ends ask for the state
    runresult run;
    if (const int status = simulate(o, out, name, *gas, traj, run)) {
        return status;
    }
    run.speeds = speedhistogram(*gas, 40);
    run.kT = gas->Ek * (2.0 / 3.0) / gas->n;
    writeend(out, o, run);
    if (const int status = checkwritten(out, name)) {
        return status;
    }
    if (speedfile.is_open()) {
        writespeeds(speedfile, run.speeds);
        if (!speedfile.flush()) {
            return failure("cannot write " + o.histogram + ": " + std::strerror(errno));
        }
    }
    if (traj.on() && !traj.file.flush()) {
        return failure("cannot write " + traj.name + ": " + std::strerror(errno));
    }
    return 0;
}
