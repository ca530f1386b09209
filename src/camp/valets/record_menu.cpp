/*
 * Shows a small chooser and, from it, one of two lists of valet records. Each chooser row carries
 * its text id as an int64 value, which on_row uses to pick a help page and decide uses to pick the
 * action. Choosing a list creates a plugin_t, which builds its rows once through record_list_rows,
 * measures the longest name and later gives the widget clones of the rows. A row makes its value
 * text while it is constructed, from its own values(), and the row's state settles both its colour
 * and whether numbers appear at all.
 */
#include "camp/valets/record_menu.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/factories.h"
#include "camp/viewers/unit_status.h"
#include "data/bt_text.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "camp/valets/valet_lists.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace dunvel::camp {

namespace record_menu_detail {

constexpr D3DCOLOR rm_title = 0xFF00FFFF, rm_white = 0xFFFFFFFF;
constexpr uint32_t roster_kind = 0x001B0001u;
constexpr uint32_t countable_bits = 0x0Bu;
constexpr int32_t column_width = 8, field_width = 3 * column_width;

// The third string of a name entry, as UTF-16; empty when the entry has fewer.
std::u16string reading_of(int32_t group, int32_t id) { return to_wide(btText::text_or(group, id, 2)); }

int32_t name_chars(const string_t& name) { return int32_t(to_wide(name).size()); }

}  // namespace record_menu_detail

using namespace record_menu_detail;

// ---- values

int32_t record_level(int32_t experience) {
    const int32_t exp = std::max(experience, 0);
    int32_t rows = 0;
    // Every row is tested, so the result does not depend on the table's order. With thresholds 0,
    // 10, 30 and 60, an experience of 35 counts three rows and gives level 2.
    for (const info::levelinf_t row : info::level_table().records())
        if (row.exp() <= exp) ++rows;
    // The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its
    // bounds are reversed.
    return std::clamp(rows - 1, 1, std::max(1, data::valet_max_level()));
}

string_t record_value_text(int32_t state, const std::array<int32_t, 3>& values) {
    char buffer[160];
    if (state != record_menu_t::not_recorded) {
        std::snprintf(buffer, sizeof buffer, "%*d%*d%*d", column_width, values[0], column_width, values[1],
                      column_width, values[2]);
        return string_t(buffer);
    }
    const string_t& text = btText::text(0, 187);
    const int32_t n = int32_t(text.size());
    // A text of size 6 gets (24 - 6) / 2 + 3 = 12 spaces on the left and 24 - 6 - 12 = 6 on the
    // right, filling the 24. Both counts stop at 0 because a negative one would become a huge
    // size_t in the string calls below.
    const int32_t left = std::max(0, (field_width - n) / 2 + 3);
    const int32_t right = std::max(0, field_width - n - left);
    std::string out(size_t(left), ' ');
    out.append(text.str());
    out.append(size_t(right), ' ');
    return string_t(out.c_str());
}

// ---- rows

uint32_t record_menu_t::data_t::colour(bool) const {
    switch (state) {
    case owned: return 0xFFFFFF00u;
    case recorded: return 0xFFFFFFFFu;
    default: return 0xFF808080u;
    }
}

// values() is pure virtual in data_t, so this must not run from the base constructor. The derived
// constructors call it last, once the fields that values() reads are in place.
void record_menu_t::data_t::make_text() { text = record_value_text(state, values()); }

void record_menu_t::data_t::show_item(std::vector<std::shared_ptr<void>>& extras, int32_t) const { on_cursor(extras); }

void record_menu_t::data_t::on_cursor(std::vector<std::shared_ptr<void>>& extras) const {
    balloon_viewer_t* balloon = balloon_of(system);
    if (!balloon) return;
    if (state == not_recorded) {
        if (auto page = show_text(*balloon, name(), string_t(), false, false)) extras.push_back(std::move(page));
        return;
    }
    status_view(extras, *balloon);
}

int32_t record_menu_t::data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    menu_node_t::play("se001");
    return menu_node_t::close_menu;
}

record_menu_t::active_data_t::active_data_t(system_t* system, int32_t race, int32_t state)
    : data_t(system, race, false, state) {
    make_text();
}

string_t record_menu_t::active_data_t::name() const { return btText::text(1, row_id); }

std::unique_ptr<itemlike_data_t> record_menu_t::active_data_t::clone() const {
    // The copy goes through the constructor, so its value text is made afresh from the valet data
    // at that moment, not copied from this row.
    return std::make_unique<active_data_t>(system, row_id, state);
}

std::array<int32_t, 3> record_menu_t::active_data_t::values() const {
    const bool has_record = data::valet_record(row_id) != nullptr;
    return {has_record ? data::valet_level(row_id) : 0, data::valet_youriki(row_id), data::valet_youkon(row_id, 4)};
}

void record_menu_t::active_data_t::status_view(std::vector<std::shared_ptr<void>>& extras,
                                               balloon_viewer_t& balloon) const {
    keep_sheet(extras, balloon.show_status_no_handle(row_id));
}

record_menu_t::inactive_data_t::inactive_data_t(system_t* system, int32_t number, int32_t state,
                                                const std::array<int32_t, 7>* saved)
    : data_t(system, number, true, state) {
    if (saved) {
        record = *saved;
        has_record = 1;
    }
    make_text();
}

string_t record_menu_t::inactive_data_t::name() const { return btText::text(9, row_id); }

std::unique_ptr<itemlike_data_t> record_menu_t::inactive_data_t::clone() const {
    // Passing null when there is no saved record lets the clone end up with has_record 0 as well,
    // instead of a record of zeros.
    return std::make_unique<inactive_data_t>(system, row_id, state, has_record ? &record : nullptr);
}

std::array<int32_t, 3> record_menu_t::inactive_data_t::values() const {
    if (!has_record) return {1, 0, 0};
    // The first operand is widened so that the sum of three int32_t values cannot overflow; the
    // result is then clamped back into that range.
    const int64_t youkon = int64_t(record[4]) + record[5] + record[6];
    return {record_level(record[0]), record[1], int32_t(std::clamp<int64_t>(youkon, INT32_MIN, INT32_MAX))};
}

void record_menu_t::inactive_data_t::status_view(std::vector<std::shared_ptr<void>>& extras,
                                                 balloon_viewer_t& balloon) const {
    if (auto page = show_text(balloon, name(), string_t(), false, false)) extras.push_back(std::move(page));
}

// ---- the lists

std::vector<std::unique_ptr<record_menu_t::data_t>> record_list_rows(system_t* system, int32_t mode) {
    std::vector<std::unique_ptr<record_menu_t::data_t>> out;
    const data::valet_map_t& valets = data::valets().value;
    if (mode == 0) {
        for (const info::racenoinf_t row : info::raceno_table().records()) {
            if (row.code() != roster_kind) continue;
            const auto race = int32_t(row.unit_id());
            const int32_t state = valets.count(race) != 0 ? record_menu_t::recorded : record_menu_t::not_recorded;
            out.push_back(make_record_active_row(system, race, state));
        }
        return out;
    }

    // Record numbers already given a row. The three passes below share it, so their order sets the
    // priority: an owned valet hides a saved record of the same number, and either hides the
    // unrecorded row.
    std::set<int32_t> listed;
    // A multimap keeps rows with equal readings, which a map would drop, and holds them in the
    // order they were inserted.
    std::multimap<std::u16string, std::unique_ptr<record_menu_t::data_t>> sorted;
    for (const auto& [race, record] : valets) {
        (void)record;
        const int32_t number = info::find_racenoinf(uint32_t(race));
        // Number 0 skips the duplicate check, so every owned valet without a record number keeps
        // its row. Of several valets sharing another number, only the first in map order is
        // listed.
        if (number != 0 && !listed.insert(number).second) continue;
        sorted.emplace(reading_of(1, race),
                       make_record_active_row(system, race, record_menu_t::owned));
    }
    for (const auto& [number, saved] : data::kdl_build_get().value) {
        if (number == 0 || !listed.insert(number).second) continue;
        sorted.emplace(reading_of(9, number),
                       std::make_unique<record_menu_t::inactive_data_t>(system, number, record_menu_t::recorded, &saved));
    }
    for (const info::racenoinf_t row : info::raceno_table().records()) {
        const int32_t number = row.race_no();
        // One shared bit is enough: a roster row's 0x001B0001 & 0x0B is 1, so it passes. The
        // insert has to stay last, because it marks the number as listed; run earlier, a row of
        // the wrong kind could claim a number and shut out a countable one.
        if ((row.code() & countable_bits) == 0 || number == 0 || !listed.insert(number).second) continue;
        sorted.emplace(reading_of(9, number), std::make_unique<record_menu_t::inactive_data_t>(
                                                  system, number, record_menu_t::not_recorded, nullptr));
    }
    out.reserve(sorted.size());
    for (auto& entry : sorted) out.push_back(std::move(entry.second));
    return out;
}

record_menu_t::plugin_t::plugin_t(system_t* system, int32_t mode)
    : itemlike_plugin_t(system), mode(uint8_t(mode == 1 ? 1 : 0)), rows(record_list_rows(system, mode)) {
    // name_width starts at 16, so a list of short names, or an empty one, keeps that minimum.
    for (const auto& row : rows) name_width = std::max(name_width, name_chars(row->name()));
}

record_menu_t::plugin_t::~plugin_t() { rows.clear(); }

// The minimum of 16 characters gives (320 + 480) / 2 = 400, and each further character adds 10.
int32_t record_menu_t::plugin_t::width() { return (name_width * 20 + 480) / 2; }

string_t record_menu_t::plugin_t::title() { return btText::text(0, mode == 1 ? records_id : roster_id); }

std::optional<string_t> record_menu_t::plugin_t::page_text() {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%*s%*s%*s", column_width, btText::text_or(0, 194, 3).c_str(), column_width,
                  btText::text(0, 158).c_str(), column_width, btText::text(0, 144).c_str());
    return string_t(buffer);
}

void record_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t&) {
    // The widget gets clones, so the plugin keeps its own rows and can fill a widget again.
    for (const auto& row : rows)
        packed_itemlike_plugin_t::add_row(widget, std::shared_ptr<const itemlike_data_t>(row->clone()));
}

// ---- the chooser

record_menu_t::record_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
    : menu_node_t(self, system, lineage) {
    if (balloon_viewer_t* balloon = balloon_of(&system)) show_token = balloon->show_token();
    // rebuild() places the widget at this position, so it must be set first.
    position = default_child_position();
    rebuild();
}

record_menu_t::~record_menu_t() { show_token.reset(); }

void record_menu_t::rebuild() {
    std::shared_ptr<menu_widget_t> out;
    build(out, 20, position.first, position.second, -1, -1, 0, [](menu_widget_t& w, store_t&) {
        w.set_icon_strip("battle\\bt_icons16");
        w.set_caption(btText::text(0, 73).str(), rm_title);
        // The cast matters: on_row and decide accept a value only when its kind is kInt64.
        for (const int32_t id : {roster_id, records_id, back_id})
            w.add_text_row(btText::text(0, id).str(), any::CAny(int64_t(id)), rm_white);
    });
}

void record_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    if (!value || value->kind() != any::CAny::kInt64) return;
    if (balloon_viewer_t* balloon = balloon_of(system))
        if (auto page = show_text_id(*balloon, int32_t(value->int64()))) extras.push_back(std::move(page));
}

void record_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    // Keeps the menu alive until this call returns, even if closing it drops the other references.
    auto hold = shared_self();
    // A value of another kind becomes 0, which matches none of the three ids and ends at the last
    // sound below.
    const int64_t id = value.kind() == any::CAny::kInt64 ? value.int64() : 0;
    if (id == back_id) {
        play("se002");
        input.accept_input = 0;
        (void)suicider::suicide(*this);
        return;
    }
    if (id == roster_id || id == records_id) {
        if (widget) highlight_cursor_row(*widget);
        (void)open_itemlike_menu(*this, std::make_unique<plugin_t>(system, id == roster_id ? 0 : 1), input);
        return;
    }
    play("se003");
}

std::shared_ptr<record_menu_t> make_record_menu(system_t& system, const node_t::lineage_t& lineage) {
    auto menu = pre_shared::make_self<record_menu_t>(system, lineage);
    // A menu that has no widget after construction is given up here, so callers need only test for
    // null.
    if (!menu || !menu->widget) return nullptr;
    return menu;
}

}  // namespace dunvel::camp
