#include "mpisweep.hpp"

#include "command.hpp"
#include "interrupt.hpp"
#include "run.hpp"
#include "sweep.hpp"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Rank 0 to a rank: the index of its next run (-1 for none: the rank ends) and whether it goes
// on from its checkpoint.
constexpr int tasktag = 1;
// Rank 0 to a rank under way: the sweep is stopping, give up after the block.
constexpr int stoptag = 2;
// A rank to rank 0: what became of its run.
constexpr int outcometag = 3;

// A run's outcome as it travels: the row's doubles as their bytes, so that rank 0 writes
// exactly what the rank computed; the reason of a failure follows.
struct wirehead {
    int index = 0;
    int what = 0;
    sweepresult row;
};
static_assert(std::is_trivially_copyable_v<wirehead>, "sent as bytes");

std::vector<char> pack(int index, const runoutcome& outcome) {
    wirehead head;
    head.index = index;
    head.what = static_cast<int>(outcome.what);
    head.row = outcome.row;
    std::vector<char> bytes(sizeof head + outcome.reason.size());
    std::memcpy(bytes.data(), &head, sizeof head);
    std::copy(outcome.reason.begin(), outcome.reason.end(), bytes.begin() + sizeof head);
    return bytes;
}

runoutcome unpack(const std::vector<char>& bytes, int& index) {
    wirehead head;
    std::memcpy(&head, bytes.data(), sizeof head);
    index = head.index;
    runoutcome outcome;
    outcome.what = static_cast<runoutcome::end>(head.what);
    outcome.row = head.row;
    outcome.reason.assign(bytes.begin() + sizeof head, bytes.end());
    return outcome;
}

// Waits until `ready` holds, asking again after a sleep that grows to 20 ms: a blocking MPI
// call would keep a core busy the whole time, and the runs need every core.
template <class Ready>
void await(Ready ready) {
    auto pause = std::chrono::microseconds(100);
    while (!ready()) {
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

void sendtask(int rank, int index, bool fromcheckpoint) {
    const int task[2] = {index, fromcheckpoint ? 1 : 0};
    MPI_Send(task, 2, MPI_INT, rank, tasktag, MPI_COMM_WORLD);
}

void handout(sweepfeed& feed, int rank, int& held) {
    held = feed.take();
    sendtask(rank, held, held >= 0 && feed.fromcheckpoint(held));
}

// Rank 0's side, on its main thread while its own run and the writer go on beside it: every
// other rank is kept busy until the feed has nothing left or the sweep stops, and each is
// then told to end.
void serve(sweepfeed& feed, int ranks) {
    std::vector<int> held(ranks, -1); // the index each rank runs, -1 for none
    int busy = 0;
    for (int r = 1; r < ranks; ++r) {
        handout(feed, r, held[r]);
        busy += held[r] >= 0 ? 1 : 0;
    }
    bool stopsent = false;
    while (busy > 0) {
        if (!stopsent && feed.stopping()) {
            for (int r = 1; r < ranks; ++r) {
                if (held[r] >= 0) {
                    MPI_Send(nullptr, 0, MPI_BYTE, r, stoptag, MPI_COMM_WORLD);
                }
            }
            stopsent = true;
        }
        MPI_Status status;
        int arrived = 0;
        await([&] {
            MPI_Iprobe(MPI_ANY_SOURCE, outcometag, MPI_COMM_WORLD, &arrived, &status);
            return arrived != 0 || (!stopsent && feed.stopping()) || interrupted() != 0;
        });
        if (interrupted() != 0) {
            // the launcher has passed the signal to every rank and kills them after it: the
            // runs under way are not waited for
            return;
        }
        if (arrived == 0) {
            continue;
        }
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        std::vector<char> bytes(static_cast<std::size_t>(size));
        const int from = status.MPI_SOURCE;
        MPI_Recv(bytes.data(), size, MPI_BYTE, from, outcometag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        int index = 0;
        const runoutcome outcome = unpack(bytes, index);
        feed.give(index, outcome);
        handout(feed, from, held[from]);
        busy -= held[from] >= 0 ? 0 : 1;
    }
}

// Rank 0: the sweep, or the resumed one, with the other ranks as its hands. A sweep refused
// before it starts (its report cannot be opened, its largest gas does not fit) still lets
// every rank end.
int lead(const options& o, int ranks) {
    bool served = false;
    const sweepelsewhere elsewhere = [&](sweepfeed& feed) {
        served = true;
        serve(feed, ranks);
    };
    int status = 0;
    if (o.what == options::action::sweep) {
        status = runsweep(onranks(o), 1, elsewhere);
    } else {
        status = resumesweep(o.resumefrom, 1, elsewhere);
    }
    if (!served) {
        for (int r = 1; r < ranks; ++r) {
            sendtask(r, -1, false);
        }
    }
    return status;
}

// Every other rank: the runs it is handed, until it is told to end. A stop that comes after
// its run was done is left over here and read away. A rank that could not read the sweep it
// resumes (`unread`, the reason) answers every run with that.
int follow(const options& o, const std::string& unread) {
    // A signal the launcher passes on is rank 0's to answer: this rank gives up its run after
    // the block and lives on until the launcher ends it, so that its end does not have the
    // launcher kill rank 0 before it has kept the rows.
    catchinterrupts();
    for (;;) {
        MPI_Status status;
        int arrived = 0;
        await([&] {
            MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
            return arrived != 0;
        });
        if (status.MPI_TAG == stoptag) {
            MPI_Recv(nullptr, 0, MPI_BYTE, 0, stoptag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            continue;
        }
        int task[2] = {-1, 0};
        MPI_Recv(task, 2, MPI_INT, 0, tasktag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        const int index = task[0];
        if (index < 0) {
            return 0;
        }
        runoutcome outcome;
        if (!unread.empty()) {
            outcome.what = runoutcome::end::failed;
            outcome.reason = unread;
        } else if (!fitsinmemory(bytesfor(sweepsettings(o, index).particles, o.gas.exact))) {
            outcome.what = runoutcome::end::outofmemory;
        } else {
            outcome = runsweepone(
                o, index, task[1] != 0,
                [](long long) {
                    int stop = 0;
                    MPI_Iprobe(0, stoptag, MPI_COMM_WORLD, &stop, MPI_STATUS_IGNORE);
                    return stop == 0 && interrupted() == 0;
                },
                &interruption());
        }
        const std::vector<char> bytes = pack(index, outcome);
        MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, outcometag,
                 MPI_COMM_WORLD);
    }
}

// What the ranks do together: 0 alone, or a sweep shared (rank 0 decides, so that every
// rank takes the same part whatever its own file system shows).
enum class part { alone, sweep, resumed };

part partof(const options& o) {
    if (o.what == options::action::sweep) {
        return part::sweep;
    }
    std::error_code error;
    if (o.what == options::action::resume && std::filesystem::is_directory(o.resumefrom, error)) {
        return part::resumed;
    }
    return part::alone;
}

} // namespace

bool launchedbympi() {
    // Open MPI's mpirun, any PMIx launcher (srun --mpi=pmix among them), MPICH's and srun's PMI
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
        if (std::getenv(name) != nullptr) {
            return true;
        }
    }
    return false;
}

int launchrank() {
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"}) {
        if (const char* value = std::getenv(name)) {
            char* end = nullptr;
            const long rank = std::strtol(value, &end, 10);
            return end != value && *end == '\0' && rank >= 0 && rank <= INT_MAX
                       ? static_cast<int>(rank)
                       : 0;
        }
    }
    return 0;
}

int mpicommand(const options& o) {
    // Rank 0 makes MPI calls from its main thread only; its other threads run and write.
    int provided = MPI_THREAD_SINGLE;
    MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    int shared = static_cast<int>(rank == 0 ? partof(o) : part::alone);
    MPI_Bcast(&shared, 1, MPI_INT, 0, MPI_COMM_WORLD);
    int status = 0;
    if (provided < MPI_THREAD_FUNNELED) {
        status = rank == 0 ? failure("this MPI cannot be used beside threads") : 1;
    } else if (ranks == 1) {
        status = perform(o);
    } else if (static_cast<part>(shared) == part::alone) {
        // a run is one gas: rank 0 runs it, and the others leave its files alone
        status = rank == 0 ? perform(o) : 0;
    } else if (rank == 0) {
        status = lead(o, ranks);
    } else if (static_cast<part>(shared) == part::sweep) {
        status = follow(onranks(o), "");
    } else {
        options resumed;
        std::vector<bool> saved;
        const std::string why = readsweep(o.resumefrom, resumed, saved);
        status = follow(onranks(resumed), why);
    }
    MPI_Finalize();
    return status;
}
