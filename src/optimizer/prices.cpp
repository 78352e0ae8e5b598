// Spot prices: what one airing of each spot in each show costs the client
// (selling) and the channel's buyer (buying).
#include <optional>
#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"

namespace sp {

PriceTables compute_prices(const std::string& tv, const TVInfo& tvi, const std::vector<SpotInfo>& spots,
                           const std::vector<ShowInfo>& shows) {
    PriceTables t;
    t.show_count = static_cast<int>(shows.size());
    t.spot_count = static_cast<int>(spots.size());
    const std::size_t cells = shows.size() * spots.size();
    t.selling.assign(cells, 0.0);
    t.buying.assign(cells, 0.0);

    // Length factor of each spot.
    const bool proportional = wb::is_number(tvi.tvc_scaling) && wb::as_double(tvi.tvc_scaling) == 1.0;
    std::vector<double> reduce_coef(spots.size(), 1.0);
    for (std::size_t k = 0; k < spots.size(); ++k) {
        const double duration = spot_number(tv, spots[k], k, spots[k].duration, "duration");
        if (proportional) {
            reduce_coef[k] = duration / 30.0;
        } else if (duration < 30.0) {
            if (!wb::is_number(tvi.tvc_scaling))
                throw InputError("TV " + tv + ", spot " + spots[k].lab + " (spot index " + std::to_string(k) +
                                 "): the spot is shorter than 30 seconds, so tvc_scaling must be a number, found " +
                                 render(tvi.tvc_scaling) + ".");
            reduce_coef[k] = wb::as_double(tvi.tvc_scaling);
        }
    }

    // The CPPs and coefficients of the channel, each checked where a price
    // needs it.
    std::optional<double> sell_npt, sell_pt, buy_npt, buy_pt;
    const double scoef_selling = tv_number(tv, tvi.scoef_selling, "scoef_selling");
    const double scoef_buying = tv_number(tv, tvi.scoef_buying, "scoef_buying");

    for (std::size_t i = 0; i < shows.size(); ++i) {
        const ShowInfo& show = shows[i];
        const bool pt = show.pt.value_or(false);
        double sell_cpp, buy_cpp;
        if (pt) {
            if (!sell_pt) sell_pt = tv_number(tv, tvi.cpp_selling_pt_eur, "cpp_selling_pt_eur");
            if (!buy_pt) buy_pt = tv_number(tv, tvi.cpp_buying_pt_eur, "cpp_buying_pt_eur");
            sell_cpp = *sell_pt;
            buy_cpp = *buy_pt;
        } else {
            if (!sell_npt) sell_npt = tv_number(tv, tvi.cpp_selling_npt_eur, "cpp_selling_npt_eur");
            if (!buy_npt) buy_npt = tv_number(tv, tvi.cpp_buying_npt_eur, "cpp_buying_npt_eur");
            sell_cpp = *sell_npt;
            buy_cpp = *buy_npt;
        }
        const double k2 = show_number(tv, show, i, show.k2_coef, "k2_coef");
        const double k3 = show_number(tv, show, i, show.k3_coef, "k3_coef");
        const double cpp_coef = show_number(tv, show, i, show.cpp_coef, "cpp_coef");
        for (std::size_t k = 0; k < spots.size(); ++k) {
            const std::size_t c = i * spots.size() + k;
            t.selling[c] = reduce_coef[k] * sell_cpp * scoef_selling * k2 * k3 * cpp_coef;
            t.buying[c] = reduce_coef[k] * buy_cpp * scoef_buying * k2 * k3 * cpp_coef;
        }
    }
    return t;
}

}  // namespace sp
