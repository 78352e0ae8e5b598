// spotplan: plans the TV spots of a campaign from the files in the working
// directory. No arguments; exit status 0 for a completed run, 1 after an
// error.
#include "base/base.h"
#include "driver/run.h"
#include "inputs/inputs.h"

int main() {
    sp::init_log_names();
    return sp::run_guarded([] {
        const sp::Config conf = sp::load_config();
        sp::BriefInfo brief = sp::load_brief(conf);
        sp::check_mandatory_fields(brief);
        sp::apply_buying_conditions(brief, conf);
        sp::log_brief_block(brief);
        const sp::TvShowsInfo tv_shows_info = sp::load_shows(conf, brief);
        auto out = sp::open_output();
        const sp::PlanOutcome planned = sp::plan_channels(conf, brief, tv_shows_info, *out);
        sp::save_output(*out);
        if (planned.non_ok_status) sp::log_closing_warning(planned.failures);
    });
}
