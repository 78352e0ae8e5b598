// Checked access to the record fields that the channel model computes with.
#include <string>
#include <string_view>

#include "base/base.h"
#include "optimizer/optimizer.h"

namespace sp {

namespace {

double number_or_throw(const std::string& where, const CellValue& v, std::string_view field) {
    if (wb::is_number(v)) return wb::as_double(v);
    throw InputError(where + ": " + std::string(field) + " must be a number, found " + render(v) + ".");
}

}  // namespace

double tv_number(const std::string& tv, const CellValue& v, std::string_view field) {
    return number_or_throw("TV " + tv, v, field);
}

double brief_number(const std::string& tv, const CellValue& v, std::string_view field) {
    return number_or_throw("TV " + tv + ", brief", v, field);
}

double spot_number(const std::string& tv, const SpotInfo& spot, std::size_t k, const CellValue& v,
                   std::string_view field) {
    return number_or_throw("TV " + tv + ", spot " + spot.lab + " (spot index " + std::to_string(k) + ")", v, field);
}

double show_number(const std::string& tv, const ShowInfo& show, std::size_t i, const CellValue& v,
                   std::string_view field) {
    return number_or_throw("TV " + tv + ", show " + show.name + " (show index " + std::to_string(i) + ")", v,
                           field);
}

}  // namespace sp
