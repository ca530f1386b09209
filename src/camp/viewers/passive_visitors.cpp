/*
 * Builds the callbacks that a walk over passive records runs, each adding notes or bonus sums to
 * an object of the caller's. They hold references to those objects, which therefore have to
 * outlive the callbacks' use.
 */
#include "camp/viewers/passive_visitors.h"

#include "data/bt_text.h"
#include "data/skill_tables.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>

namespace dunvel::camp {

// With a sign of -1, "[00ff00]Sleep" becomes "[ff0000]Sleep". The pattern wants at least one
// character between the brackets, so "[]" stays.
string_t recolour_tags(const string_t& text, int32_t sign) {
    if (sign == 0 || text.empty()) return text;
    static const std::regex tag(R"(\[[^\]]+\])");
    return string_t(std::regex_replace(text.str(), tag, sign >= 1 ? "[0000ff]" : "[ff0000]"));
}

// text_id is captured by reference and read at each record, so the caller's variable has to stay
// alive and its value at that moment counts.
data::passive_test_t count_note_visitor(const int32_t& text_id, counted_lines_t& notes) {
    return [&text_id, &notes](const info::passiveinf_t&) {
        notes.add(btText::text(0, text_id));
        return false;
    };
}

data::passive_test_t note_visitor(int32_t kind, counted_lines_t& notes) {
    return [kind, &notes](const info::passiveinf_t& row) {
        describe_passive(kind, passive_note_t::of(row), notes);
        return false;
    };
}

data::passive_test_t condition_visitor(int32_t target, int32_t sign, int32_t text_id, int32_t element,
                                       counted_lines_t& notes) {
    return [=, &notes](const info::passiveinf_t& row) {
        if (row.target_id() != target) return false;
        notes.add(recolour_tags(btText::text_or(0, text_id, element), sign));
        return false;
    };
}

void add_element_bonus(std::array<int64_t, 3>& counters, int32_t target, int32_t count, float second) {
    // Three elements have counters; a record naming any other target (only
    // odd data can) would write past them.
    if (count != 1 || target < 0 || target > 2) return;
    // Cuts toward zero: 0.25 adds 25 and -0.125 adds -12. An infinite or NaN value adds nothing.
    const double v = std::trunc(double(second) * 100.0);
    if (std::isfinite(v)) counters[size_t(target)] += int64_t(std::clamp(v, -1e9, 1e9));
}

data::passive_test_t equipment_bonus_visitor(std::array<int64_t, 3>& counters) {
    return [&counters](const info::passiveinf_t& row) {
        const passive_note_t note = passive_note_t::of(row);
        add_element_bonus(counters, note.target, note.p1, note.w2);
        return false;
    };
}

}  // namespace dunvel::camp
