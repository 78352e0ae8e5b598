// spotplan-bench-run: the stages of a spotplan run in the working directory
// under chosen settings, with one figures line per channel and one for the
// stages around the solve. For the campaign benchmark only; spotplan itself
// takes no options.
//
//   spotplan-bench-run            as spotplan plans
//   spotplan-bench-run --baseline one channel at a time, one solver thread,
//                                 no start solution
//   spotplan-bench-run --baseline-parallel
//                                 the baseline's solves (one solver thread, no
//                                 start solution), channels side by side in
//                                 worker processes as spotplan runs them
//
// Figures lines go to standard error, tab-separated:
//   CHANNEL <tv> <build s> <start s> <solve s> <status> <objective> <bound> <gap> <threads> <start>
//   STAGES <read s> <plan s> <write s>
//   READING <config, brief and buying conditions s> <shows s> <plan copy opened s>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base.h"
#include "driver/parallel.h"
#include "driver/run.h"
#include "inputs/inputs.h"

namespace {

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    sp::PlanSettings settings;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--baseline") == 0) {
            settings.workers = 1;
            settings.solver_threads = 1;
            settings.start = false;
        } else if (std::strcmp(argv[a], "--baseline-parallel") == 0) {
            settings.workers = 0;
            settings.solver_threads = 1;
            settings.start = false;
        } else {
            std::fprintf(stderr, "usage: spotplan-bench-run [--baseline | --baseline-parallel]\n");
            return 2;
        }
    }
    sp::init_log_names();
    return sp::run_guarded([&] {
        const auto t0 = std::chrono::steady_clock::now();
        const sp::Config conf = sp::load_config();
        sp::BriefInfo brief = sp::load_brief(conf);
        sp::check_mandatory_fields(brief);
        sp::apply_buying_conditions(brief, conf);
        sp::log_brief_block(brief);
        const double brief_s = since(t0);
        const auto ts = std::chrono::steady_clock::now();
        const sp::TvShowsInfo tv_shows_info = sp::load_shows(conf, brief);
        const double shows_s = since(ts);
        const auto to = std::chrono::steady_clock::now();
        auto out = sp::open_output();
        const double open_s = since(to);
        const double read_s = since(t0);
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<sp::ChannelFigures> figures;
        const sp::PlanOutcome planned = sp::plan_channels_with(conf, brief, tv_shows_info, *out, settings, &figures);
        const double plan_s = since(t1);
        const auto t2 = std::chrono::steady_clock::now();
        sp::save_output(*out);
        if (planned.non_ok_status) sp::log_closing_warning(planned.failures);
        const double write_s = since(t2);
        for (const auto& f : figures)
            std::fprintf(stderr, "CHANNEL\t%s\t%.3f\t%.3f\t%.3f\t%s\t%.2f\t%.2f\t%.4f\t%d\t%s\n", f.tv.c_str(),
                         f.build_seconds, f.start_seconds, f.solve_seconds, f.status_name.c_str(), f.objective, f.best_bound, f.gap,
                         f.threads, f.had_start ? "yes" : "no");
        std::fprintf(stderr, "STAGES\t%.3f\t%.3f\t%.3f\n", read_s, plan_s, write_s);
        std::fprintf(stderr, "READING\t%.4f\t%.4f\t%.4f\n", brief_s, shows_s, open_s);
    });
}
