/*
 * Draws the status sheet of one unit onto a page of a balloon viewer, with pending changes shown
 * beside the current figures. The `balloon_viewer_t` entry points fill a `unit_status_args_t` and
 * hand it to `show_unit_status`, which finds the record, opens the page and passes it through the
 * row helpers. While a level preview is requested outside a dungeon, the shared valet record
 * itself is lifted to its best experience during the drawing and then put back. The result pairs
 * the page's handle with the figure's, and `keep_sheet` stores both.
 */
#include "camp/viewers/unit_status.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/camp_system.h"
#include "camp/viewers/figure_display.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/camp_io.h"
#include "data/level_table.h"
#include "data/random_helpers.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/text_format.h"
#include "data/unit_params.h"
#include "data/valets.h"
#include "ui/font_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace dunvel::camp {

namespace {

string_t label(int32_t id) {
    return string_t(std::string(label_colour().view()) + std::string(btText::text(0, id).view()));
}

string_t number_text(int64_t v) { return string_t(std::to_string(v)); }

// The columns a balloon text takes: a column is half the font's height,
// the width of a single-byte character; a double-byte one takes two, as
// many as its bytes. Colour tags ("[...]") take none.
double text_columns(const string_t& text) {
    // The count runs over bytes, so "[ff0000]ab" gives 2. A '[' with no ']' after it is no tag and
    // counts as a column, like the bytes that follow.
    const std::string_view s = text.view();
    double n = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '[') {
            const size_t end = s.find(']', i);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        n += 1.0;
    }
    return n;
}

string_t coloured(const string_t& colour, int64_t v, const char* tail) {
    return string_t(std::string(colour.view()) + std::to_string(v) + tail);
}

struct grade_t {
    int32_t grade;
    uint32_t colour;
    int32_t text;
};

grade_t grade_of(int32_t grade) {
    switch (grade) {
    case 3: return {3, 0xFF000000, 251};
    case 2: return {2, 0xFF0000F0, 252};
    case 1: return {1, 0xFF0090F0, 253};
    case -2: return {-2, 0xFFF09000, 255};
    case -1: return {-1, 0xFFF00000, 254};
    default: return {0, 0xFFA0A0A0, 256};
    }
}

using rate_map_t = std::map<int32_t, std::pair<double, double>>;

// Kind 3 (conditions) and kind 5 (elements) by target: the largest positive
// and the smallest negative rate.
std::pair<rate_map_t, rate_map_t> resistance_maps(const std::vector<passive_note_t>& passives) {
    rate_map_t conditions, elements;
    for (const passive_note_t& p : passives) {
        rate_map_t* map = p.kind == 3 ? &conditions : p.kind == 5 ? &elements : nullptr;
        if (!map) continue;
        // Rates of one target do not add up: 0.3 and 0.5 leave 0.5 in `first`, and a -0.2 beside
        // them is kept apart in `second`. A zero rate changes neither half.
        auto& entry = (*map)[p.target];
        if (p.w2 > 0) entry.first = std::max(entry.first, double(p.w2));
        if (p.w2 < 0) entry.second = std::min(entry.second, double(p.w2));
    }
    return {conditions, elements};
}

int32_t grade_in(const rate_map_t& map, int32_t target) {
    const auto it = map.find(target);
    return it == map.end() ? 0 : resistance_grade(it->second.first, it->second.second);
}

std::vector<passive_note_t> unit_passives(int32_t unit) {
    std::vector<passive_note_t> out;
    for (const info::passiveinf_t& row : info::passiveinf_equal_range(unit)) out.push_back(passive_note_t::of(row));
    return out;
}

// The four parameters of a unit at a level with its stats.
data::param_block_t parameters_at(const info::unitinf_t& row, const data::valet_t& record, int32_t level,
                                  const std::array<int32_t, 4>& stats) {
    // The record is copied before its level and points are replaced, so a hypothetical level or
    // distribution can be worked out without touching the valet.
    const data::param_block_t base = data::unit_base_parameters(level, false, false, false, row);
    data::valet_t copy = record;
    copy.level = level;
    copy.youkon = stats;
    data::param_block_t out{};
    data::valet_youkon_parameters(out, copy, base);
    return out;
}

// While the build-up list asks for level previews, the sheet reads the valet
// as a build-up counts it: at its best experience where that is more than
// its own, so that the level, the figures and the skills are those that
// experience reaches, the ones a raise adds to and a preview of one more
// level starts from. Looking changes nothing: the record's level state
// comes back whole.
class level_preview_scope_t {
public:
    explicit level_preview_scope_t(int32_t unit) : unit_(unit) {
        data::valet_t* record = data::valet_record(unit);
        if (!record) return;
        // The state is saved before `set_exp` changes it. With no record `saved_` stays empty and
        // the destructor puts nothing back.
        saved_ = *record;
        const int32_t best = data::best_exp(unit);
        if (best > record->exp) (void)record->set_exp(best, info::level_cap(2));
    }
    ~level_preview_scope_t() {
        // The record is looked up afresh, not kept as a pointer. The cast narrows the assignment
        // to the `level_state_t` part, so the valet's other fields stay as they are.
        if (data::valet_t* record = data::valet_record(unit_); record && saved_)
            static_cast<data::level_state_t&>(*record) = *saved_;
    }
    level_preview_scope_t(const level_preview_scope_t&) = delete;
    level_preview_scope_t& operator=(const level_preview_scope_t&) = delete;

private:
    int32_t unit_;
    std::optional<data::level_state_t> saved_;
};

}  // namespace

// Rates are fractions, turned into whole percents rounded to nearest: 0.8 gives 80.5, cut to 80,
// hence grade 2, and -0.25 gives 25, hence -1. The positive side is tested first, so a positive
// rate that rounds to at least 1 percent hides a negative one.
int32_t resistance_grade(double positive, double negative) {
    // NaN and infinities count as no rate. The clamp keeps the product near 1e11, well within
    // int64_t; converting a double outside that range would be undefined.
    if (!std::isfinite(positive)) positive = 0.0;
    if (!std::isfinite(negative)) negative = 0.0;
    positive = std::clamp(positive, -1e9, 1e9);
    negative = std::clamp(negative, -1e9, 1e9);
    const int64_t p = int64_t(std::trunc(positive * 100.0 + 0.5));
    const int64_t n = int64_t(std::trunc(0.5 - negative * 100.0));
    if (p >= 100) return 3;
    if (p >= 80) return 2;
    if (p >= 1) return 1;
    if (n >= 80) return -2;
    if (n >= 1) return -1;
    return 0;
}

bool level_preview_requested() {
    auto& requests = level_preview_requests();
    // The newest request still held decides. Expired ones are popped off the end on the way to it,
    // while an expired one beneath a live one stays until it reaches the end.
    while (!requests.empty()) {
        if (auto flag = requests.back().lock()) return *flag;
        requests.pop_back();
    }
    return false;
}

string_t shortcut_digits(balloon_viewer_t& viewer, const std::pair<int32_t, int32_t>* target) {
    // An empty result means there is nothing to show: no target, a target whose first half is 0, a
    // player other than 10, or no matching shortcut.
    if (!target || target->first == 0) return {};
    const int32_t player = viewer.system && viewer.system->io_ref ? viewer.system->io_ref->current_player()
                                                                   : data::ivalue(0);
    if (player != 10) return {};
    std::string digits;
    const auto& shortcuts = data::kdl_shortcuts_get().value;
    for (size_t i = 0; i < shortcuts.size(); ++i) {
        const uint64_t v = uint64_t(shortcuts[i]);
        // A shortcut packs the pair into 64 bits, `first` in the low half and `second` in the high
        // half: 0x0000000200000005 reads as {5, 2}.
        const std::pair<int32_t, int32_t> entry{int32_t(uint32_t(v)), int32_t(uint32_t(v >> 32))};
        if (entry != *target) continue;
        if (!digits.empty()) digits += ", ";
        // Index 0 gives 1, index 8 gives 9 and index 9 gives 0, so a target held at indices 0 and
        // 9 reads "1, 0".
        digits += std::to_string((i + 1) % 10);
    }
    if (digits.empty()) return {};
    return btText::fill_text(btText::text(0, 134), {digits});
}

namespace {

// The resistance row: its heading, then each harmful condition's grade and
// each element's, every grade after its name; a level preview (`preview`)
// puts the row one line lower, at the left.
void add_resistances(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page, bool preview,
                     const std::vector<passive_note_t>& passives) {
    const int32_t r_row = preview ? 18 : 17;
    const double k = preview ? 2.0 : 18.0;
    const auto [conditions, elements] = resistance_maps(passives);
    // This push is matched by the pop at the end; a return added in between would leave the icon
    // on the viewer's stack.
    viewer.icon_stack.push_back(widget::make_user_icon(0x2400002E));
    const string_t heading = label(200);
    viewer.add_text(page, r_row, heading, false, false, k);
    // The first name stands a column clear of a heading too long for the
    // room before it.
    double x = std::max(k + 0.25, k + text_columns(heading) + 1.0 - 5.25);
    // A grade stands after its name: a name wider than the room left for it
    // pushes its grade, and the names after it, to the right.
    const auto write_grade = [&](const string_t& name, int32_t now, int32_t after) {
        // Each name stands 5.25 past `x`, which is why a long heading's starting `x` has that much
        // taken off. With `k` 18, a heading of 6 columns ends at 24; `x` starts at 19.75 and the
        // first name lands on 25.
        x += 5.25;
        viewer.add_text(page, r_row, string_t(std::string(label_colour().view()) + std::string(name.view())), false,
                        false, x);
        const grade_t g = grade_of(after);
        const uint32_t colour = after > now ? 0xFF6AB5FFu : g.colour;
        char tag[16];
        // The tag holds six digits and no alpha, so the mask drops the top byte: 0xFF0090F0
        // becomes "[0090f0]".
        std::snprintf(tag, sizeof tag, "[%06x]", colour & 0xFFFFFFu);
        const double grade_x = std::max(x + 2.05, x + text_columns(name) + 1.0);
        viewer.add_text(page, r_row, string_t(tag + std::string(btText::text(0, g.text).view())), false, false,
                        grade_x);
        // Taking 2.05 back off puts the next name 3.2 after this grade's start, pushed or not. A
        // 4-column name at 23.5 has its grade at 28.5 and the next name at 31.7.
        x = grade_x - 2.05;
    };
    for (const info::conditioninf_t& c : info::condition_inf_table().records()) {
        if (!(c.harm_flags() & 0x01)) continue;
        const int32_t g = grade_in(conditions, c.id());
        write_grade(btText::text_or(1, c.id(), 2), g, g);
    }
    x += 1.05;
    // The index is both the name's id in text group 3 and the `target` of the kind 5 passives. An
    // unnamed element is skipped before `x` moves, so it leaves no gap.
    for (int32_t i = 0; i < 3; ++i) {
        const string_t& name = btText::text(3, i);
        if (name.empty()) continue;
        const int32_t g = grade_in(elements, i);
        write_grade(name, g, g);
    }
    viewer.icon_stack.pop_back();
}

// The distributed points against their maximum, coloured by a pending change.
void add_points(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page, const data::valet_t& record,
                const stat_change_t* change) {
    // Slot 0 is not part of the sum. With `ignore_stats` the count starts from 0, so the deltas
    // alone make it up, and it takes no colour.
    std::array<int32_t, 4> stats = record.youkon;
    int64_t points = change && change->ignore_stats ? 0 : int64_t(stats[1]) + stats[2] + stats[3];
    string_t points_colour;
    if (change && change->deltas) {
        const auto& d = *change->deltas;
        const int64_t s = int64_t(d[1]) + d[2] + d[3];
        if (s == 0) {
            if (change->amount != 0 && !change->ignore_stats)
                points_colour = change->amount > 0 ? increase_colour() : decrease_colour();
        } else {
            // Stored points of 20 with deltas summing to 3 show 23. A non-zero `amount` picks the
            // colour before the sum does, so an `amount` of -1 gives the decrease colour even
            // here.
            points += s;
            if (!change->ignore_stats)
                points_colour = (change->amount != 0 ? change->amount < 0 : s < 0) ? decrease_colour()
                                                                                  : increase_colour();
        }
    }
    // Each reading stands a space after its label in one text, so that a
    // label of any length never runs into its number.
    viewer.add_text(page, 1, btText::text(0, 145), false, false, 75.0);
    char buf[96];
    std::snprintf(buf, sizeof buf, "[] %s%lld[] / %d", std::string(points_colour.view()).c_str(), (long long)points,
                  btConfig::get_int(181, 50));
    viewer.add_text(page, 1, string_t(std::string(label(144).view()) + buf), false, false, 77.0);
}

// The valet's spirit against its rank's limit, coloured by a pending change;
// answers the rank, which also bounds the skills the sheet lists.
int32_t add_youriki(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page, const unit_status_args_t& args) {
    const auto& vyriki = data::int_map_cache_get(data::int_map_section::vyriki).value;
    const auto& ryriki = data::int_map_cache_get(data::int_map_section::ryriki).value;
    const auto found_v = vyriki.find(args.unit);
    int64_t youriki = found_v == vyriki.end() ? 0 : found_v->second;
    string_t youriki_colour;
    if (args.youriki_change && args.youriki_change->valid) {
        // The delta is a cost: from 12, a delta of 3 shows 9 in the decrease colour, and one of -3
        // shows 15 in the increase colour.
        youriki -= args.youriki_change->delta;
        if (args.youriki_change->delta < 0) youriki_colour = increase_colour();
        else if (args.youriki_change->delta > 0) youriki_colour = decrease_colour();
    }
    const auto found_r = ryriki.find(args.unit);
    const int32_t rank = std::max(0, found_r == ryriki.end() ? 0 : found_r->second);
    // The limit shown is that of the next rank up, held to the configured top: with a top of 5,
    // rank 2 reads the limit of rank 3 and rank 5 stays at 5. The returned `rank` is the unit's
    // own, without that step.
    const int32_t limit_rank = std::min(btConfig::get_int(191, 0), rank + 1);
    viewer.add_text(page, 1,
                    string_t(std::string(label(158).view()) + "[] " +
                             std::string(coloured(youriki_colour, youriki, "[] / ").view()) +
                             std::to_string(data::youriki_rank_config(limit_rank))),
                    false, false, 57.0);
    return rank;
}

}  // namespace

unit_status_t show_unit_status(balloon_viewer_t& viewer, const unit_status_args_t& args) {
    io_t* io = viewer.system ? viewer.system->io_ref : nullptr;
    const auto figure = [&]() -> std::shared_ptr<void> {
        return args.with_figure && viewer.system ? show_figure(*viewer.system, args.unit) : nullptr;
    };
    // `u` stays at -2 unless the record is read as a build-up counts it. It then holds the stored
    // level, or 0 with no record, and a positive value replaces `level` on the level line.
    int32_t u = -2;
    std::optional<level_preview_scope_t> build_up_view;
    if (io && !io->is_in_dungeon() && level_preview_requested()) {
        // The stored level has to be read before `build_up_view` is set up, as that may raise the
        // record.
        const data::valet_t* stored = data::valet_record(args.unit);
        // The level line keeps the level the record holds (the one the valet
        // stands at on a floor); a build-up raises the best level, which the
        // best-level line, the build-up list and the growth notice show.
        u = stored ? data::valet_stored_level(args.unit) : 0;
        build_up_view.emplace(args.unit);
    }
    data::valet_t* record = args.unit != 0 ? data::valet_record(args.unit) : nullptr;
    // Unit 0 and a unit without a record open no page: the handle is null, though a figure may
    // still be asked for.
    if (!record) {
        build_up_view.reset();
        return {nullptr, figure()};
    }
    const info::unitinf_t row = info::find_unitinf(args.unit);
    auto [handle, page] = viewer.open_page();

    const bool visible = !io || io->parameters_visible();
    // Inside a build-up view this is already the raised level: a valet stored at 10 whose best
    // experience reaches 25 is worked out at 25 while the level line prints 10.
    const int32_t level = record->level;
    const int32_t best = std::max(level, data::level_from_exp(data::best_exp(args.unit)));
    // The preview counts from `best_level`, not `level`: a best of 25 with a `level_delta` of 2
    // gives 27.
    const int32_t new_level = args.preview_level ? record->best_level + args.level_delta : level;

    viewer.add_text(page, 1, btText::text(1, args.unit), false, false, 0.0);
    if (args.shortcut_target) {
        const string_t digits = shortcut_digits(viewer, args.shortcut_target);
        if (!digits.empty()) viewer.add_text(page, 1, digits, true, false, 30.0);
    }

    // Resistances.
    const std::vector<passive_note_t> passives = unit_passives(args.unit);
    add_resistances(viewer, page, u == -1, passives);

    std::string special;
    for (const passive_note_t& p : passives)
        if (p.kind == 138) special += " " + std::string(btText::text(0, p.target).view());
    if (!special.empty()) viewer.add_text_right(page, 17, string_t(special), false, 89.0);

    // Distributed points.
    add_points(viewer, page, *record, args.stat_change);

    // Youriki.
    const int32_t rank = add_youriki(viewer, page, args);

    // Level, best level, experience.
    viewer.add_text(page, 5, label(193), false, false, 2.0);
    viewer.add_text_right(page, 5, number_text(u > 0 ? u : level), false, 15.0);
    // `l_row` is the last level line drawn. What follows is placed from it, and underline 1 goes
    // beneath it: from row 9, the preview or the experience label lands on 13 and the remaining
    // experience on 17.
    int32_t l_row = 5;
    if (u != -1) {
        viewer.add_text(page, 9, label(194), false, false, 4.0);
        viewer.add_text_right(page, 9, number_text(best), false, 15.0);
        l_row = 9;
    }
    if (args.preview_level) {
        if (new_level != record->best_level) {
            const string_t& colour = new_level >= record->best_level ? increase_colour() : decrease_colour();
            viewer.add_text(page, l_row + 4, string_t(std::string(colour.view()) + std::string(btText::text(0, 4).view())),
                            false, false, 3.0);
            viewer.add_text_right(page, l_row + 4, coloured(colour, new_level, ""), false, 15.0);
        }
    } else {
        viewer.add_text(page, l_row + 4, label(195), false, false, 2.0);
        viewer.add_text_right(page, l_row + 8, number_text(data::remain_exp(args.unit)), false, 15.0);
    }

    // Parameters.
    const std::array<int32_t, 4> stats = record->youkon;
    const stat_change_t* change = args.stat_change;
    const int32_t shown_level = args.preview_level ? new_level : level;
    // The figures follow the level the record holds after the change. A
    // raise lifts the best level, and with it the skills, but over a floor
    // the record keeps its own level and experience, so its figures stay;
    // read as a build-up counts it, the record reaches the raised level.
    const int32_t figures_level = args.preview_level && !build_up_view ? level : shown_level;
    std::array<int32_t, 4> new_stats = stats;
    const bool has_deltas = change && change->deltas;
    if (has_deltas)
        for (size_t i = 0; i < 4; ++i) new_stats[i] += (*change->deltas)[i];
    const std::array<int32_t, 4> zero{};
    data::param_block_t now{}, after{}, without{};
    if (row) {
        now = parameters_at(row, *record, level, change && change->ignore_stats ? zero : stats);
        after = parameters_at(row, *record, figures_level, new_stats);
        if (change && change->stat >= 1 && change->stat <= 3) {
            // `without` serves the colour alone, taking `amount` back out of the one stat in hand.
            // A stat stored at 10 with a delta of 3 and an `amount` of 1 prints the figures for 13
            // but is coloured against those for 12, so earlier pending steps do not tint the row.
            std::array<int32_t, 4> less = new_stats;
            less[size_t(change->stat)] -= change->amount;
            without = parameters_at(row, *record, figures_level, less);
        }
    }
    const bool youriki_changes = args.youriki_change && args.youriki_change->valid && args.youriki_change->delta != 0;
    const bool previews = visible && (figures_level != level || has_deltas || youriki_changes);
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t prow = 1 + 4 * i;
        viewer.add_text(page, prow, label(196 + i), false, false, 18.0);
        const auto value_of = [i](double v) {
            // Fractions are cut off, a non-finite figure counts as 0, and the clamp keeps the
            // conversion within int64_t. The first parameter is never shown below 1.
            const int64_t n = std::isfinite(v) ? int64_t(std::clamp(v, -1e15, 1e15)) : 0;
            return i == 0 ? std::max<int64_t>(1, n) : n;
        };
        if (!visible) {
            viewer.add_text_right(page, prow, btText::text(0, 17), false, 27.0);
            continue;
        }
        const int64_t current = value_of(now[size_t(i)]);
        viewer.add_text_right(page, prow, number_text(current), false, 27.0);
        if (!previews) continue;
        const int64_t next = value_of(after[size_t(i)]);
        string_t colour;
        if (change && change->stat >= 1 && change->stat <= 3) {
            const int64_t base = value_of(without[size_t(i)]);
            colour = next > base ? increase_colour() : next < base ? decrease_colour() : string_t();
        } else {
            colour = next > current ? increase_colour() : next < current ? decrease_colour() : string_t();
        }
        viewer.add_text(page, prow, string_t(std::string(colour.view()) + std::string(btText::text(0, 4).view())), false,
                        false, 27.5);
        viewer.add_text_right(page, prow, coloured(colour, next, ""), false, 34.0);
    }

    // Skills.
    int32_t count = 0;
    for (const skill_entry_text_t& entry : skill_list(args.unit, shown_level, rank, increase_colour())) {
        // Rank headers have a column of their own and take their row from `to_level`: 1 gives row
        // 5 and 2 gives row 9. The `continue` keeps them out of `count`, so they use up no skill
        // place.
        if (entry.row.rank_header() && entry.row.to_level >= 1) {
            viewer.add_text(page, 4 * entry.row.to_level + 1, entry.text, false, false, 69.5);
            continue;
        }
        // The first skill has row 5 to itself and the rest run in pairs from row 9: `k2` 1 and 2
        // share row 9 at 35.5 and 52.5, and 3 starts row 13.
        const int32_t k2 = count++;
        if (k2 == 0) viewer.add_text(page, 5, entry.text, false, false, 35.5);
        else viewer.add_text(page, ((k2 - 1) / 2) * 4 + 9, entry.text, false, false, 35.5 + 17.0 * ((k2 - 1) % 2));
    }

    // The spans match where the fields stand: 1 is the level line, 2 the points and 3 the spirit.
    // Other values draw no line.
    switch (args.underline) {
    case 1: viewer.add_under_line(page, l_row, 2.5f, 2.0, 15.0); break;
    case 2: viewer.add_under_line(page, 1, 2.5f, 75.0, 89.0); break;
    case 3: viewer.add_under_line(page, 1, 2.5f, 57.0, 71.0); break;
    default: break;
    }
    // The record gets its own level state back before `figure()` runs, so the figure is not made
    // from the raised one.
    build_up_view.reset();
    return {std::move(handle), figure()};
}

unit_status_t balloon_viewer_t::show_status(int32_t unit, int32_t underline) {
    unit_status_args_t a;
    a.unit = unit;
    a.with_figure = true;
    a.underline = underline;
    return show_unit_status(*this, a);
}

unit_status_t balloon_viewer_t::show_status_no_handle(int32_t unit) {
    unit_status_args_t a;
    a.unit = unit;
    return show_unit_status(*this, a);
}

unit_status_t balloon_viewer_t::show_row_status(int32_t unit, const std::pair<int32_t, int32_t>& row) {
    unit_status_args_t a;
    a.unit = unit;
    a.shortcut_target = &row;
    a.with_figure = true;
    return show_unit_status(*this, a);
}

unit_status_t balloon_viewer_t::show_level_preview(int32_t unit, int32_t level_offset, int32_t underline) {
    unit_status_args_t a;
    a.unit = unit;
    a.level_delta = level_offset;
    a.preview_level = true;
    a.with_figure = true;
    a.underline = underline;
    return show_unit_status(*this, a);
}

unit_status_t balloon_viewer_t::show_rank_preview(int32_t unit, const int32_t* rank_gain, int32_t underline) {
    // A null `rank_gain` counts as 0. A positive value lowers the spirit shown, since
    // `add_youriki` subtracts it.
    const youriki_change_t rank{rank_gain ? *rank_gain : 0, 0, 1};
    unit_status_args_t a;
    a.unit = unit;
    a.with_figure = true;
    a.youriki_change = &rank;
    a.underline = underline;
    return show_unit_status(*this, a);
}

unit_status_t balloon_viewer_t::show_youkon_change(int32_t unit, const std::array<int32_t, 4>* added, int32_t slot,
                                                   int32_t reduction) {
    // The change lives in this frame and is passed by address, which holds because the sheet is
    // written in full before the call returns. A null `added` leaves the points as stored.
    const stat_change_t youkon{added, slot, reduction, 0};
    unit_status_args_t a;
    a.unit = unit;
    a.with_figure = true;
    a.stat_change = &youkon;
    a.underline = 2;
    return show_unit_status(*this, a);
}

unit_status_t balloon_viewer_t::show_youkon_reset(int32_t unit, const std::array<int32_t, 4>* added,
                                                  int32_t underline) {
    // Slot 4 lies outside 1 to 3, so no single stat is singled out and the new figures are
    // coloured against the current ones.
    const stat_change_t youkon{added, 4, 0, 1};
    unit_status_args_t a;
    a.unit = unit;
    a.with_figure = true;
    a.stat_change = &youkon;
    a.underline = underline;
    return show_unit_status(*this, a);
}

// Null halves are skipped, so `extras` gains no empty entries. The pushed copies share ownership,
// which keeps the page and figure held for as long as `extras` has them.
void keep_sheet(std::vector<std::shared_ptr<void>>& extras, const unit_status_t& sheet) {
    if (sheet.first) extras.push_back(sheet.first);
    if (sheet.second) extras.push_back(sheet.second);
}

}  // namespace dunvel::camp
