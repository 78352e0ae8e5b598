// spotplan-report: run in a campaign folder after spotplan. Reads the same
// inputs and plan_out.xlsx, prints a table of every channel's figures
// against the brief and writes plan_report.xlsx. No arguments; exit status 0
// for a completed report, 1 after an error. It keeps no run log. With the
// progress channel, the table's figures follow it there as one event.
#include "base/base.h"
#include "report/report.h"

int main() {
    return sp::run_guarded([] {
        const sp::Config conf = sp::load_config();
        sp::BriefInfo brief = sp::load_brief(conf);
        sp::check_mandatory_fields(brief);
        sp::apply_buying_conditions(brief, conf);
        const sp::TvShowsInfo shows = sp::load_shows(conf, brief);
        const auto reports = sp::report::build_reports(conf, brief, shows);
        sp::log_console(sp::report::console_table(reports));
        sp::log_progress(sp::report::summary_json(reports));
        sp::report::write_workbook("plan_report.xlsx", brief, reports);
        sp::log_console("Wrote plan_report.xlsx.");
    });
}
