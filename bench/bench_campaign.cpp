// Reading a generated campaign's inputs, building one channel's model and
// writing the plan copy, apart from the solver's time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "base/base.h"
#include "driver/run.h"
#include "inputs/inputs.h"
#include "optimizer/optimizer.h"
#include "output/output.h"

namespace {

namespace fs = std::filesystem;

// One generated campaign per size, made once and kept for the whole run.
const fs::path& campaign(int channels, int shows, int days, int spots) {
    static std::map<std::string, fs::path> made;
    const std::string key = std::to_string(channels) + "x" + std::to_string(shows) + "x" + std::to_string(days) + "x" +
                            std::to_string(spots);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    const fs::path dir = fs::temp_directory_path() / ("spotplan-bench-" + key);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string cmd = std::string("'") + SPOTPLAN_GEN + "' --out '" + dir.string() + "' --channels " +
                            std::to_string(channels) + " --shows " + std::to_string(shows) + " --days " +
                            std::to_string(days) + " --spots " + std::to_string(spots) + " --seed 7 > /dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("generator failed: " + cmd);
    return made.emplace(key, dir).first->second;
}

struct InDir {
    explicit InDir(const fs::path& p) : previous(fs::current_path()) { fs::current_path(p); }
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;
    ~InDir() { fs::current_path(previous); }
    fs::path previous;
};

// The benchmark's campaign (its four arguments) as the working directory.
InDir in_campaign(const benchmark::State& state) {
    return InDir(campaign(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                          static_cast<int>(state.range(2)), static_cast<int>(state.range(3))));
}

// The inputs of that campaign, read once.
struct Inputs {
    sp::Config conf = sp::load_config();
    sp::BriefInfo brief = [this] {
        sp::BriefInfo b = sp::load_brief(conf);
        sp::apply_buying_conditions(b, conf);
        return b;
    }();
    sp::TvShowsInfo tv_shows = sp::load_shows(conf, brief);
};

void BM_ReadCampaignInputs(benchmark::State& state) {
    const InDir in = in_campaign(state);
    std::size_t shows = 0;
    for (auto _ : state) {
        const sp::Config conf = sp::load_config();
        sp::BriefInfo brief = sp::load_brief(conf);
        sp::apply_buying_conditions(brief, conf);
        const sp::TvShowsInfo tv_shows = sp::load_shows(conf, brief);
        shows = 0;
        for (const auto& [tv, cs] : tv_shows) shows += cs.shows.size();
        benchmark::DoNotOptimize(shows);
    }
    state.counters["shows"] = static_cast<double>(shows);
}
BENCHMARK(BM_ReadCampaignInputs)->Args({3, 40, 21, 3})->Args({12, 150, 42, 5})->Unit(benchmark::kMillisecond);

void BM_BuildChannelModel(benchmark::State& state) {
    const InDir in = in_campaign(state);
    const Inputs inputs;
    const sp::BriefInfo& brief = inputs.brief;
    const auto& [tv, cs] = *inputs.tv_shows.begin();
    std::size_t vars = 0, rows = 0, terms = 0;
    for (auto _ : state) {
        sp::ChannelModel cm = sp::build_channel_model(tv, brief, cs.shows);
        vars = cm.model.var_count();
        rows = cm.model.constraint_count();
        terms = cm.model.term_count();
        benchmark::DoNotOptimize(vars);
    }
    state.counters["variables"] = static_cast<double>(vars);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_BuildChannelModel)->Args({12, 150, 42, 5})->Unit(benchmark::kMillisecond);

// The plan copy opened, a spot in every other cell of every channel, saved.
void BM_WritePlanCopy(benchmark::State& state) {
    const InDir in = in_campaign(state);
    const Inputs inputs;
    const std::vector<std::string> row = [&] {
        std::vector<std::string> r(static_cast<std::size_t>(state.range(2)));
        for (std::size_t j = 0; j < r.size(); j += 2) r[j] = inputs.brief.spots_info.front().lab;
        return r;
    }();
    for (auto _ : state) {
        auto out = sp::open_output();
        for (const auto& [tv, cs] : inputs.tv_shows) {
            const std::vector<std::vector<std::string>> labels(cs.shows.size(), row);
            sp::PlanPlace place = sp::get_conf_sheet(tv, inputs.conf, *out);
            sp::populate_plan(*place.ws, tv, *place.layout, labels, &cs.rows);
        }
        sp::save_output(*out);
    }
}
BENCHMARK(BM_WritePlanCopy)->Args({12, 150, 42, 5})->Unit(benchmark::kMillisecond);

}  // namespace
