// The input error and how its place reads.
#include "base/base.h"

namespace sp {

namespace {

std::string message_of(const InputPlace& place, const std::string& detail) {
    if (place.key.empty()) return describe_place(place) + ": " + detail;
    return describe_place(place) + " " + detail;
}

}  // namespace

std::string column_letters(int col) {
    std::string s;
    for (int c = col; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
    return s;
}

std::string describe_place(const InputPlace& p) {
    if (!p.key.empty())
        return p.file + ": the key \"" + p.key + "\"" + (p.context.empty() ? "" : " " + p.context);
    std::string text = p.file;
    if (!p.sheet.empty() || p.row > 0) {
        text += ", sheet \"" + p.sheet + "\"";
        if (p.row > 0 && p.col > 0)
            text += ", cell " + column_letters(p.col) + std::to_string(p.row) + " (row " + std::to_string(p.row) +
                    ", column " + std::to_string(p.col) + ")";
    }
    return text;
}

InputError::InputError(InputPlace place, std::string detail)
    : std::runtime_error(message_of(place, detail)), place_(std::move(place)), detail_(std::move(detail)) {}

InputError InputError::with_context(const std::string& context) const {
    if (place_ && !place_->key.empty()) {
        InputPlace place = *place_;
        place.context = context;
        return InputError(std::move(place), detail_);
    }
    return InputError(std::string(what()) + " (" + context + ")");
}

}  // namespace sp
