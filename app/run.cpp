#include "run.hpp"

#include "atomicfile.hpp"
#include "checkpointfile.hpp"
#include "interrupt.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "sweep.hpp"
#include "trajectory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The trajectory: a frame at the start and after every `every`-th step.
struct film {
    atomicfile file;
    int every = 1;
    long long step = 0;

    bool on() const { return file.isopen(); }
    void frame(bistabil& gas) {
        if (step % every == 0) {
            publish(gas);
            writeframe(file.stream(), gas, static_cast<double>(step) * gas.dt);
        }
    }
};

// The files of a run. The report goes to standard output unless -o names a file.
struct runfiles {
    atomicfile report;
    atomicfile speeds;
    film traj;
    std::ostream* out = &std::cout;
    std::string name = "standard output";
};

// The trajectory made durable up to here, then the checkpoint that names its length.
std::string save(const options& o, const experiment& run, const bistabil& gas, film& traj) {
    checkpoint c;
    if (traj.on()) {
        if (std::string why = traj.file.flush(true); !why.empty()) {
            return why;
        }
        c.trajectorybytes = traj.file.length();
        c.trajectorycrc = traj.file.crc();
    }
    c.args = o.args;
    std::error_code error;
    c.folder = std::filesystem::current_path(error).string();
    c.gas = o.gas;
    c.progress.blocksdone = run.blocksdone();
    c.progress.stepsdone = static_cast<std::int64_t>(run.blocksdone()) * o.gas.steps;
    c.progress.bumsettled = run.bumsettled();
    c.progress.rows = run.rows();
    c.particles = snapshot(gas);
    return writecheckpoint(o.checkpoint, c);
}

// The line an interrupted run leaves on standard error: where it stopped, what it kept, how
// to go on.
std::string stopped(int signal, const options& o, const experiment& run, runfiles& f, int saved) {
    const int total = o.gas.settle + o.gas.blocks;
    const std::size_t rows = run.rows().size();
    std::string line = "stopped by " + signalname(signal) + " after " +
                       std::to_string(run.blocksdone()) + " of " + std::to_string(total) +
                       " blocks: ";
    line += std::to_string(rows) + (rows == 1 ? " finished row " : " finished rows ") +
            (o.output.empty() ? "went to standard output" : "kept in " + f.report.partname());
    if (f.traj.on()) {
        line += ", the trajectory in " + f.traj.file.partname();
    }
    if (o.checkpoint.empty()) {
        return line + "; run it again to go on (with --checkpoint FILE a run can be resumed)";
    }
    // the last checkpoint holds the state after block `saved`: the resumed run begins with the
    // next
    return line + "; go on from block " + std::to_string(saved + 1) + " with: gas resume " +
           o.checkpoint;
}

// The run through the core's loop: a progress line and the trajectory after every step, a
// report row and the checkpoint after every measured block, the report's end and the final
// speeds after the last. Stops at the step after an interrupt (an exact gas inside its step,
// which is then left undone with its block), and at the block whose output cannot be written.
int simulate(const options& o, runfiles& f, bistabil& gas, experiment& run,
             const checkpoint* from) {
    std::ostream& out = *f.out;
    reportwriter report(out, o.form);
    report.runhead(run); // the gas as it was made: before a checkpoint's state is put in
    if (from != nullptr) {
        restore(from->particles, gas);
        run.resume(static_cast<int>(from->progress.blocksdone), from->progress.rows,
                   from->progress.bumsettled);
    }
    const bool checkpoints = !o.checkpoint.empty();
    for (std::size_t b = 0; b < run.rows().size(); ++b) {
        report.runrow(static_cast<int>(b + 1), run.rows()[b]);
    }
    if (!out) {
        return checkwritten(out, f.name);
    }
    film& traj = f.traj;
    traj.every = o.every;
    traj.step = from != nullptr ? from->progress.stepsdone : 0;
    if (traj.on() && from == nullptr) {
        traj.frame(gas);
    }
    int saved = run.blocksdone(); // the block the last checkpoint was written after
    // a resumed run writes it too, once more the same state, where its command line names it
    // from this folder: one that cannot be written there is refused before a block runs
    if (checkpoints && (from == nullptr || !run.ended())) {
        if (std::string why = save(o, run, gas, traj); !why.empty()) {
            return failure(why);
        }
    }
    progress bar(o.gas.settle + static_cast<double>(o.gas.blocks));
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
        if (traj.on() && !traj.file.stream()) {
            status = failure(traj.file.flush(false));
            return false;
        }
        if (measured) {
            bar.clear();
            report.runrow(static_cast<int>(run.rows().size()), row);
            if (!out) {
                status = checkwritten(out, f.name);
                return false;
            }
        }
        if (checkpoints && (run.blocksdone() % o.checkpointevery == 0 || run.ended())) {
            if (std::string why = save(o, run, gas, traj); !why.empty()) {
                status = failure(why);
                return false;
            }
            saved = run.blocksdone();
        }
        return true;
    };
    while (interrupted() == 0 && run.step()) {
    }
    // a write that failed in the last block fails the run as one in an earlier block does
    if (!run.ended() || status != 0) {
        bar.clear();
        report.cut();
        if (status != 0) {
            if (checkpoints) {
                traj.file.keep(); // the checkpoint goes on from it
            }
            return status;
        }
        const int signal = interrupted();
        f.report.keep();
        traj.file.keep();
        std::cerr << "gas: " << oneline(stopped(signal, o, run, f, saved)) << '\n';
        return 128 + signal;
    }
    const std::vector<speedbin> speeds = speedhistogram(gas, 40);
    report.runend(run, speeds);
    if (const int failed = checkwritten(out, f.name)) {
        return failed;
    }
    if (f.speeds.isopen()) {
        writespeeds(f.speeds.stream(), speeds);
    }
    // each complete file is put in place, whatever becomes of the others
    int placed = 0;
    for (atomicfile* file : {&f.report, &traj.file, &f.speeds}) {
        if (std::string why = file->commit(); !why.empty()) {
            placed = failure(why);
        }
    }
    return placed;
}

// Opens the files of the run; a resumed run goes on with the trajectory it had written.
int openfiles(const options& o, const checkpoint* from, runfiles& f) {
    if (!o.trajectory.empty()) {
        const std::string why =
            from != nullptr
                ? f.traj.file.resume(o.trajectory, from->trajectorybytes, from->trajectorycrc)
                : f.traj.file.create(o.trajectory);
        if (!why.empty()) {
            return failure(why);
        }
    }
    if (!o.histogram.empty()) {
        if (std::string why = f.speeds.create(o.histogram); !why.empty()) {
            return failure(why);
        }
    }
    if (!o.output.empty()) {
        if (std::string why = f.report.create(o.output); !why.empty()) {
            return failure(why);
        }
        f.out = &f.report.stream();
        f.name = o.output;
    }
    return 0;
}

// A run from its start, or from a checkpoint.
int execute(const options& o, const checkpoint* from) {
    if (!fitsinmemory(bytesfor(o.gas.particles, o.gas.exact))) {
        return failure("cannot allocate memory for the particles");
    }
    catchinterrupts(); // from here on a signal stops the run where it stands
    std::unique_ptr<runfiles> f;
    std::unique_ptr<bistabil> gas;
    try {
        f = std::make_unique<runfiles>();
        if (const int status = openfiles(o, from, *f)) {
            return status;
        }
        gas = std::make_unique<bistabil>(o.gas);
        if (from == nullptr && o.clockseed) {
            std::cerr << "gas: seed " << o.gas.seed << " (from the clock)\n";
        }
        gas->lazy = true;            // the frames and the blocks' ends ask for the state
        gas->halt = &interruption(); // an exact step may hold more events than a run can wait for
        experiment run(*gas, lengthof(o.gas));
        return simulate(o, *f, *gas, run, from);
    } catch (const std::bad_alloc&) {
        // beyond the particles' arrays, the files' buffers and the steps' own need memory too
        if (f && !o.checkpoint.empty()) {
            f->traj.file.keep(); // the last checkpoint goes on from it
        }
        return failure("cannot allocate memory for the particles");
    } catch (const overcrowded& e) {
        std::cerr << "gas: " << e.what() << '\n';
        return 2;
    } catch (const unresolved& e) {
        return failure(e.what()); // a resumed run would meet it again: nothing is kept
    }
}

} // namespace

bool samesettings(const settings& a, const settings& b) {
    const auto bits = [](double x) {
        std::uint64_t b = 0;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    const auto same = [&](double x, double y) { return bits(x) == bits(y); };
    const auto sameschedule = [&](const schedule& x, const schedule& y) {
        return x.at().size() == y.at().size() &&
               std::equal(x.at().begin(), x.at().end(), y.at().begin(),
                          [&](const schedule::point& p, const schedule::point& q) {
                              return same(p.time, q.time) && same(p.value, q.value);
                          });
    };
    return a.particles == b.particles && same(a.radius, b.radius) && same(a.xmax, b.xmax) &&
           same(a.ymax, b.ymax) && same(a.zmax, b.zmax) && same(a.speed, b.speed) &&
           same(a.dt, b.dt) && a.blocks == b.blocks && a.steps == b.steps && a.settle == b.settle &&
           a.seed == b.seed && a.exact == b.exact && a.lattice == b.lattice &&
           sameschedule(a.piston, b.piston) && sameschedule(a.walltemperature, b.walltemperature) &&
           a.thermalwalls == b.thermalwalls;
}

int failure(const std::string& what) {
    std::cerr << "gas: " << oneline(what) << '\n';
    return 1;
}

int checkwritten(std::ostream& out, const std::string& name) {
    if (!out.flush()) {
        return failure("cannot write the report to " + name + ": " + std::strerror(errno));
    }
    return 0;
}

int runexperiment(const options& o) {
    return execute(o, nullptr);
}

std::string reopen(const checkpoint& c, const std::string& name, options& o) {
    std::vector<const char*> argv{"gas"};
    for (const std::string& a : c.args) {
        argv.push_back(a.c_str());
    }
    try {
        o = parseoptions(static_cast<int>(argv.size()), argv.data());
    } catch (const usageerror& e) {
        return name + ": its command line is refused: " + e.what();
    }
    const bool sweep = c.what != checkpoint::kind::run;
    if (sweep != (o.what == options::action::sweep) ||
        (o.what != options::action::run && o.what != options::action::sweep) ||
        (!sweep && !samesettings(o.gas, c.gas))) {
        return name + ": its command line is not the run it holds";
    }
    o.args.assign(c.args.begin(), c.args.end());
    o.clockseed = false;
    o.warnings.clear(); // said when the run was started
    std::error_code error;
    if (!std::filesystem::equivalent(c.folder, std::filesystem::current_path(error), error)) {
        o.warnings.push_back("the run was started in " + c.folder +
                             "; its files are taken from and written to this folder");
    }
    return "";
}

int resume(const options& command) {
    const std::string& name = command.resumefrom;
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) {
        return resumesweep(name);
    }
    checkpoint c;
    try {
        c = readcheckpoint(name);
    } catch (const damaged& e) {
        return failure(name + ": " + e.what());
    }
    if (c.what != checkpoint::kind::run) {
        return failure(name + ": the checkpoint of a sweep; give its folder: gas resume FOLDER");
    }
    options o;
    if (std::string why = reopen(c, name, o); !why.empty()) {
        return failure(why);
    }
    for (const std::string& w : o.warnings) {
        std::cerr << "gas: warning: " << oneline(w) << '\n';
    }
    return execute(o, &c);
}
