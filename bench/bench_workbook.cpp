// The workbook layer on a plan-sized sheet: 2,000 rows by 200 columns of
// numbers and texts, opened and parsed, then 400,000 cell look-ups (the
// show reader's header searches over 1999 x 199 positions).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "workbook/workbook.h"

namespace {

// The sheet is written once, with libxlsxwriter, into a folder that is
// removed at exit.
struct BigPlan {
    std::filesystem::path dir, file;
    BigPlan() {
        dir = std::filesystem::temp_directory_path() / ("spotplan-bench-wb-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = dir / "big.xlsx";
        lxw_workbook* book = workbook_new(file.string().c_str());
        lxw_worksheet* ws = workbook_add_worksheet(book, "Plan");
        for (lxw_row_t r = 0; r < 2000; ++r)
            for (lxw_col_t c = 0; c < 200; ++c) {
                if (c % 10 == 0)
                    worksheet_write_string(ws, r, c, ("show " + std::to_string(r % 97)).c_str(), nullptr);
                else
                    worksheet_write_number(ws, r, c, (r + 1) * 1000.0 + c + 1, nullptr);
            }
        if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("cannot write " + file.string());
    }
    ~BigPlan() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& big_plan() {
    static const BigPlan plan;
    return plan.file;
}

void BM_OpenAndParse(benchmark::State& state) {
    const std::string path = big_plan().string();
    for (auto _ : state) {
        auto w = wb::Workbook::open(path, wb::Mode::Values);
        benchmark::DoNotOptimize(w->active_sheet().last_row());
    }
}
BENCHMARK(BM_OpenAndParse)->Unit(benchmark::kMillisecond);

void BM_OpenParseAndLookups(benchmark::State& state) {
    const std::string path = big_plan().string();
    for (auto _ : state) {
        auto w = wb::Workbook::open(path, wb::Mode::Values);
        wb::Sheet& s = w->active_sheet();
        std::size_t texts = 0;
        for (int r = 1; r <= 2000; ++r)
            for (int c = 1; c <= 200; ++c) texts += wb::is_text(s.value(r, c));
        benchmark::DoNotOptimize(texts);
    }
}
BENCHMARK(BM_OpenParseAndLookups)->Unit(benchmark::kMillisecond);

void BM_Lookups(benchmark::State& state) {
    auto w = wb::Workbook::open(big_plan().string(), wb::Mode::Values);
    wb::Sheet& s = w->active_sheet();
    for (auto _ : state) {
        std::size_t texts = 0;
        for (int r = 1; r <= 2000; ++r)
            for (int c = 1; c <= 200; ++c) texts += wb::is_text(s.value(r, c));
        benchmark::DoNotOptimize(texts);
    }
}
BENCHMARK(BM_Lookups)->Unit(benchmark::kMillisecond);

}  // namespace
