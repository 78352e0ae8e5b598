// The per-channel loop of a run, with the channels solved side by side in
// worker processes. The solver keeps process-wide state, so every channel
// that runs at the same time as another gets a process of its own: a worker
// forked after the inputs are read builds and solves one channel, records
// its messages instead of writing them, and sends them with its result
// through a pipe. The parent replays them in channel order and writes the
// labels, so that every output comes out as a run of one channel after
// another writes it.
//
// A worker that ends without its result (a crash, a signal such as the
// kernel's out-of-memory killer sends, or memory running out) costs only its
// channel: the channel is planned once more in a new process, and when that
// one ends the same way the channel is reported as failed and keeps the
// plan's cells; the other channels are written as usual.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "driver/run.h"
#include "optimizer/optimizer.h"

namespace sp {

struct PlanSettings {
    // Channels solved at the same time; 0: one per core, no more than there
    // are channels. 1 solves every channel in this process, one after another.
    int workers = 0;
    // Solver threads of one channel; 0 (the default): the cores not taken
    // by other channels, shared out evenly (at least 1). A large channel
    // with two or more runs its improvement twice at once; a small one's
    // solver searches with all of them. With the default, once no channel
    // waits to start, the cores of the channels that have ended are lent to
    // the large channels' improvement searches.
    int solver_threads = 0;
    // Hand every channel a start solution of its own.
    bool start = true;
    // Cores to plan for; 0: the cores this process may run on.
    int cores = 0;
};

// How one channel's planning went, for measurements.
struct ChannelFigures {
    std::string tv;
    std::string status_name;
    int threads = 1;
    double build_seconds = 0.0;  // the model
    double start_seconds = 0.0;  // the start plan, when there is one
    double solve_seconds = 0.0;
    double objective = std::numeric_limits<double>::quiet_NaN();
    double best_bound = std::numeric_limits<double>::quiet_NaN();
    double gap = std::numeric_limits<double>::quiet_NaN();
    bool had_start = false;
};

// The cores this process may run on (at least 1).
int available_cores();

// plan_channels under `settings`; when `figures` is given, it receives one
// entry per channel planned, in channel order.
PlanOutcome plan_channels_with(const Config& conf, const BriefInfo& brief, const TvShowsInfo& shows, wb::Workbook& out,
                        const PlanSettings& settings, std::vector<ChannelFigures>* figures = nullptr);

}  // namespace sp
