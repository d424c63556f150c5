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
#include <vector>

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
    void frame(const bistabil& gas) {
        if (step % every == 0) {
            writeframe(file, gas, static_cast<double>(step) * gas.dt);
        }
    }
};

// The run through the core's loop: a progress line and the trajectory after every step, a
// report row after every measured block, the report's end and the final speeds after the
// last; stops at the block whose output cannot be written, the report closed there.
int simulate(const options& o, std::ostream& out, const std::string& name, experiment& run,
             film& traj, std::vector<speedbin>& speeds) {
    const bistabil& gas = run.gas();
    reportwriter report(out, o.form);
    report.runhead(run);
    if (!out) {
        return checkwritten(out, name);
    }
    progress bar(o.gas.settle + static_cast<double>(o.gas.blocks));
    if (traj.on()) {
        traj.frame(gas);
    }
    int step = 0;
    const double steps = o.gas.steps;
    run.afterstep = [&] {
        bar.update(run.blocksdone() + ++step / steps);
        if (traj.on()) {
            ++traj.step;
            traj.frame(gas);
        }
    };
    int status = 0;
    run.afterblock = [&](const blockrow& row, bool measured) {
        step = 0;
        if (traj.on() && !traj.file) {
            status = failure("cannot write " + traj.name + ": " + std::strerror(errno));
            return false;
        }
        if (measured) {
            bar.clear();
            report.runrow(static_cast<int>(run.rows().size()), row);
            if (!out) {
                status = checkwritten(out, name);
                return false;
            }
        }
        return true;
    };
    if (!run.run()) {
        report.cut();
        return status;
    }
    speeds = speedhistogram(gas, 40);
    report.runend(run, speeds);
    return checkwritten(out, name);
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
    experiment run(*gas, lengthof(o.gas));
    std::vector<speedbin> speeds;
    if (const int status = simulate(o, out, name, run, traj, speeds)) {
        return status;
    }
    if (speedfile.is_open()) {
        writespeeds(speedfile, speeds);
        if (!speedfile.flush()) {
            return failure("cannot write " + o.histogram + ": " + std::strerror(errno));
        }
    }
    if (traj.on() && !traj.file.flush()) {
        return failure("cannot write " + traj.name + ": " + std::strerror(errno));
    }
    return 0;
}
