/*
 * Fills three skill lists and turns a chosen row into a call on the io interface. The skill list
 * reads the current player's entries through a per-player cache, the devil list builds its entries
 * anew from the member's level at each fill, and the repos list scans the whole skill table. Devil
 * and repos rows derive from the skill row: they share its record lookup and name but replace its
 * key, value, enabled state and decision. The flag tests and preview helpers are free functions,
 * so the shortcut rows follow the same rules.
 */
#include "camp/skills/skill_menus.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/skills/skill_target_menus.h"
#include "data/bt_text.h"
#include "data/floor_tables.h"
#include "data/sections.h"
#include "data/text_format.h"
#include "script/host/script_vars.h"

#include <algorithm>
#include <cstdio>

namespace dunvel::camp {

namespace skill_menus_detail {

io_t* io_of(system_t* system) { return system ? system->io_ref : nullptr; }

// Difficulty 0 waives nothing and skips the table lookup. Otherwise the bit of value 2 decides:
// flags 6 waive the costs, flags 5 do not. Rows ask once, when they are made, and keep the answer.
bool costs_waived() {
    const int32_t difficulty = GetScriptVar("Difficulty");
    if (difficulty == 0) return false;
    const info::difficultyinf_t record = difficultyinf_find(difficulty);
    return record && (record.rule_flags() & 2u) != 0;
}

void add_row(menu_widget_t& widget, std::shared_ptr<const itemlike_data_t> row) {
    packed_itemlike_plugin_t::add_row(widget, std::move(row));
}

// The shared form of the three plugins' initial row: used once, then the
// menu's own rule.
int32_t take_initial(int32_t& row) {
    const int32_t out = row;
    row = -1;
    return out;
}

}  // namespace skill_menus_detail

namespace skd = skill_menus_detail;

// The record is tested first because its bytes can be read only when it exists; a missing record
// is no basic skill. A byte of 0x81 passes, 0x7f does not.
bool is_basic_skill(const info::skillinf_t& record) { return record && (record.data()[84] & 0x80) != 0; }

bool is_repos_skill(const info::skillinf_t& record) { return record && (record.data()[82] & 0x20) != 0; }

bool any_active_valet() { return !data::int_set_cache_get(data::int_set_section::avalet).value.empty(); }

data::skill_list_t player_devil_entries(io_t& io) {
    const auto set = data::build_deviltry_skills(io.current_member_status().level);
    // A level without a set gives an empty list, so callers can loop without a test. The skills
    // are returned by value and do not depend on the set's lifetime.
    return set ? set->skills : data::skill_list_t{};
}

void show_reach_preview(system_t* system, camp::reach_preview_t preview, std::vector<std::shared_ptr<void>>& extras) {
    if (preview.drawing) extras.push_back(std::move(preview.drawing));
    // Independent of the drawing: a downward preview without one still adds the sheer pair,
    // provided there is a balloon.
    if (preview.downward)
        if (balloon_viewer_t* balloon = balloon_of(system)) extras.push_back(balloon->sheer(1));
}

void preview_skill(system_t* system, int32_t skill, std::vector<std::shared_ptr<void>>& extras) {
    io_t* io = skd::io_of(system);
    if (!io) return;
    // A line skill is aimed along the leader's facing: its preview carries
    // the direction arrow.
    const info::skillinf_t record = info::find_skillinf(skill);
    // A skill without a record counts as not aimed and takes the plain preview.
    const bool aimed = record && record.action_kind() == 1;
    show_reach_preview(system, aimed ? io->aimed_reach_preview(skill, 0) : io->reach_preview(skill), extras);
}

// ---- skill list

int32_t skill_menu_t::plugin_t::visible_rows() {
    io_t* io = skd::io_of(system);
    // One line more is counted outside the dungeon: 8 entries give 9 rows there and 8 in the
    // dungeon, while 20 entries stop at 15. Without an io the list is empty and the result is 1.
    const int32_t extra = io && io->is_in_dungeon() ? 0 : 1;
    return std::min<int32_t>(int32_t(entries().size()) + extra, 15);
}

string_t skill_menu_t::plugin_t::title() { return btText::text(0, title_id); }

std::optional<string_t> skill_menu_t::plugin_t::page_text() { return btText::text(0, page_text_id); }

const data::skill_list_t& skill_menu_t::plugin_t::entries() {
    io_t* io = skd::io_of(system);
    const int32_t player = io ? io->current_player() : 0;
    auto it = cache.find(player);
    // A player's list is kept as long as the plugin lives, so skills gained meanwhile do not
    // appear. Without an io an empty list is stored under 0. The returned reference survives later
    // insertions because std::map does not move its elements.
    if (it == cache.end()) it = cache.emplace(player, io ? io->player_skill_entries() : data::skill_list_t{}).first;
    return it->second;
}

// Only the id is passed on. The entry's flag is not used here, since the row asks io whether the
// skill can be used.
void skill_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t&) {
    for (const data::skill_list_item_t& entry : entries())
        skd::add_row(widget, std::make_shared<data_t>(system, entry.entry.skill_id()));
}

int32_t skill_menu_t::plugin_t::initial_cursor() { return skd::take_initial(initial_row); }

// summoner is computed from record, so record must stay declared before it in the class. The
// record and the waiver are fixed here for the life of the row.
skill_menu_t::data_t::data_t(system_t* system, int32_t skill)
    : system(system), skill(skill), record(info::find_skillinf(skill)), waived(skd::costs_waived()),
      summoner(record && record.id() == summon_skill) {}

std::pair<int32_t, int32_t> skill_menu_t::data_t::key() const {
    if (is_basic_skill(record)) return {basic_skill_id, 0};
    return {skill, 0};
}

string_t skill_menu_t::data_t::name() const { return btText::text(1, skill); }

std::optional<string_t> skill_menu_t::data_t::value_text() const {
    // The record must be tested before its cost is read. The waiver comes ahead of the 127 test,
    // so even an all MP skill shows "   0" then; a cost of 12 shows "   12".
    if (!record || waived) return string_t("   0");
    if (record.mp_cost() == 127) return btText::text(0, all_mp_id);
    char text[16];
    std::snprintf(text, sizeof text, "   %d", int(record.mp_cost()));
    return string_t(text);
}

bool skill_menu_t::data_t::enabled() const {
    // Choosing this row opens a list and uses no skill yet, so it stays enabled without asking io.
    if (summoner) return true;
    io_t* io = skd::io_of(system);
    return record && io && io->can_use_skill(skill);
}

void skill_menu_t::data_t::on_cursor(std::vector<std::shared_ptr<void>>& extras) const {
    if (balloon_viewer_t* balloon = balloon_of(system)) {
        // key() is virtual, so a devil row that inherits this method passes its own skill id,
        // while a basic skill here passes the shared id.
        const std::pair<int32_t, int32_t> target = key();
        if (auto page = show_skill_status(*balloon, skill, &target)) extras.push_back(std::move(page));
    }
    if (record) preview_skill(system, skill, extras);
}

int32_t skill_menu_t::data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                     bool) const {
    // Without a record the id is 0, which is neither the food skill nor the summoning skill, so
    // the call ends in a refusal below.
    const int32_t id = record ? record.id() : 0;
    // The list is opened before any skill is used. The answer is keep whether or not it opens, so
    // a failure leaves this menu as it is.
    if (summoner) {
        (void)open_itemlike_menu(menu, std::make_unique<summon2_menu_t::plugin_t>(system, record ? skill : 0), input);
        return menu_node_t::keep;
    }
    if (id == food_skill) {
        (void)open_itemlike_menu(menu, std::make_unique<food2sweets_menu_t::plugin_t>(system, skill), input);
        return menu_node_t::keep;
    }
    io_t* io = skd::io_of(system);
    return io && record ? io->use_skill(skill, 0) : io_t::refused;
}

// ---- devil list

string_t devil_menu_t::plugin_t::title() { return btText::text(0, title_id); }

std::optional<string_t> devil_menu_t::plugin_t::page_text() { return btText::text(0, page_text_id); }

void devil_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t&) {
    io_t* io = skd::io_of(system);
    if (!io) return;
    // Entries with a zero flag are listed too; the flag travels into the row as usable and
    // disables it there.
    for (const data::skill_list_item_t& entry : player_devil_entries(*io))
        skd::add_row(widget, std::make_shared<data_t>(system, entry.entry.skill_id(), entry.flag != 0));
}

int32_t devil_menu_t::plugin_t::initial_cursor() { return skd::take_initial(initial_row); }

std::optional<string_t> devil_menu_t::data_t::value_text() const {
    if (!record) return string_t();
    // The fixed text outranks the rate, so a skill with this bit does not show its tier.
    if ((record.skill_flags() & 0x20) != 0) return btText::text(0, fixed_value_id);
    if (record.tier() != 0) {
        char text[24];
        // The number is padded to three places: a tier of 5 gives "     5%". The percent sign is
        // passed as an argument because a bare one in the format would start a conversion. A tier
        // of 0 leaves the value empty.
        std::snprintf(text, sizeof text, "   %3d%s", int(record.tier()), "%");
        return string_t(text);
    }
    return string_t();
}

bool devil_menu_t::data_t::enabled() const {
    io_t* io = skd::io_of(system);
    // Both sides must agree: the flag from the deviltry entry and the io's own test of the skill.
    return usable && record && io && io->skill_enabled(skill);
}

int32_t devil_menu_t::data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    io_t* io = skd::io_of(system);
    // Deviltry goes through the command call, unlike the other two lists, which call use_skill.
    return io && record ? io->use_skill_as_command(skill, 0, 0) : io_t::refused;
}

// ---- repos list

string_t repos_menu_t::plugin_t::title() { return btText::text(0, title_id); }

void repos_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t&) {
    int32_t last = 0;
    for (const info::skillinf_t& record : info::skill_table().records()) {
        // A skill's further rows repeat its id; one row per skill.
        if (!is_repos_skill(record) || record.id() == last) continue;
        // Changes only when a row is added, so other skills between two repos records of one id do
        // not cause a second row: 5, 7, 5 with 7 no repos skill gives one row for 5. An id
        // returning after another repos skill would be listed again, so the table must keep such
        // records together.
        last = record.id();
        skd::add_row(widget, std::make_shared<data_t>(system, record.id()));
    }
}

int32_t repos_menu_t::plugin_t::initial_cursor() { return skd::take_initial(initial_row); }

bool repos_menu_t::data_t::enabled() const {
    io_t* io = skd::io_of(system);
    // The valets are looked up at each call, so the row follows a change in the party while the
    // list is open.
    return any_active_valet() && record && io && io->can_use_skill(skill);
}

void repos_menu_t::data_t::on_cursor(std::vector<std::shared_ptr<void>>& extras) const {
    if (balloon_viewer_t* balloon = balloon_of(system)) {
        const std::pair<int32_t, int32_t> target = key();
        if (auto page = show_skill_status(*balloon, skill, &target)) extras.push_back(std::move(page));
    }
    // Stricter than the skill row, which previews whenever it has a record: the status page
    // appears either way, but the reach is drawn only for a skill that can be used now.
    if (enabled()) preview_skill(system, skill, extras);
}

int32_t repos_menu_t::data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    io_t* io = skd::io_of(system);
    return io && record ? io->use_skill(skill, 0) : io_t::refused;
}

}  // namespace dunvel::camp
