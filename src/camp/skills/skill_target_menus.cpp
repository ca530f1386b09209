/*
 * Lists the possible targets of two skills as menu rows and hands the chosen one to the system's
 * io interface. make_skill_target_plugin picks the plugin by skill id, the plugin makes the rows,
 * and each row carries its own copy of the skill number and record. A row's decide returns the
 * interface's answer to the menu unchanged and plays a sound to match; with no interface or a null
 * record it answers io_t::refused without asking.
 */
#include "camp/skills/skill_target_menus.h"

#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/viewers/unit_status.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "data/text_format.h"
#include "data/unit_table.h"
#include "data/valets.h"

namespace dunvel::camp {

namespace skill_target_menus_detail {

// Accepts a null system, so that callers have a single pointer to test.
io_t* io_of(system_t* system) { return system ? system->io_ref : nullptr; }

}  // namespace skill_target_menus_detail

namespace stm = skill_target_menus_detail;

// ---- food to sweets

food2sweets_menu_t::plugin_t::plugin_t(system_t* system, int32_t skill)
    : itemlike_plugin_t(system), belongings_plugin_t(system, 0), skill(skill), record(info::find_skillinf(skill)) {
    // Preparing the belongings is the interface's auto-identification.
    if (io_t* io = stm::io_of(system)) io->auto_identify();
}

string_t food2sweets_menu_t::plugin_t::title() { return btText::text(1, skill); }

float food2sweets_menu_t::plugin_t::child_x(float x, float, float) { return x + 68; }

std::unique_ptr<itemlike_data_t> food2sweets_menu_t::plugin_t::make_row(const data::item_t& record_in, int32_t index) {
    return std::make_unique<data_t>(*this, record_in, index);
}

// A row without item info is disabled. Both ends of the type range count: 6 and 10 pass, 5 and 11
// do not, and the look group must match as well.
bool food2sweets_menu_t::data_t::enabled() const {
    if (!item.info) return false;
    const int32_t type = item.info.type();
    return type >= 6 && type <= 10 && item.info.group() == food_group;
}

int32_t food2sweets_menu_t::data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    io_t* io = stm::io_of(system);
    // The index is checked against the records as they stand at the decision, not as they were
    // when the row was made. With 5 records, 0 to 4 pass.
    const bool valid = place.index >= 0 && size_t(place.index) < data::items().value.records.size();
    const int32_t result = io && record && valid ? io->use_skill_on_item(skill, place.index, 0) : io_t::refused;
    menu_node_t::play(result != io_t::refused ? "se001" : "se003");
    return result;
}

// ---- summon

summon2_menu_t::plugin_t::plugin_t(system_t* system, int32_t skill)
    : itemlike_plugin_t(system), skill(skill), record(info::find_skillinf(skill)) {}

string_t summon2_menu_t::plugin_t::title() { return btText::text(1, skill); }

std::optional<string_t> summon2_menu_t::plugin_t::page_text() { return btText::text(0, page_text_id); }

float summon2_menu_t::plugin_t::child_x(float x, float, float) { return x + 68; }

// Whether the skill can be used is asked once for the whole list. If it cannot, each valet still
// gets its row, but with a null record, which makes enabled() false and decide() refuse.
void summon2_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t&) {
    io_t* io = stm::io_of(system);
    const bool usable = record && io && io->can_use_skill(skill);
    for (const auto& [id, valet] : data::valets().value) {
        packed_itemlike_plugin_t::add_row(
            widget, std::make_shared<data_t>(system, id, skill, usable ? record : info::skillinf_t()));
    }
}

// Rows with a null record share the key {0, 0}, so a key tells valets apart only while the skill
// can be used.
std::pair<int32_t, int32_t> summon2_menu_t::data_t::key() const {
    return record ? std::pair<int32_t, int32_t>{skill, valet} : std::pair<int32_t, int32_t>{0, 0};
}

string_t summon2_menu_t::data_t::name() const { return btText::text(1, valet); }

std::optional<string_t> summon2_menu_t::data_t::value_text() const {
    // A valet without a record shows level 0.
    const data::valet_t* v = data::valet_record(valet);
    return btText::fill_text(btText::text(0, level_format_id), {int64_t(v ? v->level : 0)});
}

bool summon2_menu_t::data_t::enabled() const {
    io_t* io = stm::io_of(system);
    // The interface's callable test is the summon's own.
    return record && io && io->valet_callable(valet);
}

// The colour of a valet already out is tested first and wins over the other two, so such a row is
// not grey even when disabled.
uint32_t summon2_menu_t::data_t::colour(bool on) const {
    io_t* io = stm::io_of(system);
    // A valet on the floor and alive is out already.
    if (io && io->unit_alive(valet)) return out_colour;
    return on ? 0xFFFFFFFFu : 0xFF808080u;
}

void summon2_menu_t::data_t::on_cursor(std::vector<std::shared_ptr<void>>& extras) const {
    balloon_viewer_t* balloon = balloon_of(system);
    if (!balloon) return;
    // The page and the figure may each be null, so they are tested separately. Moving them into
    // extras leaves the caller as their holder.
    auto [page, figure] = balloon->show_status_no_handle(valet);
    if (page) extras.push_back(std::move(page));
    if (figure) extras.push_back(std::move(figure));
}

int32_t summon2_menu_t::data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    io_t* io = stm::io_of(system);
    // The summon is the skill used with the valet as its second value.
    const int32_t result = io && record ? io->use_skill(skill, valet) : io_t::refused;
    menu_node_t::play(result != io_t::refused ? "se001" : "se003");
    return result;
}

// Another skill that needs a target list must get its own test here, or it falls through to null
// and is used at once.
std::unique_ptr<itemlike_plugin_t> make_skill_target_plugin(system_t& system, int32_t skill) {
    if (skill == food2sweets_menu_t::skill_id) return std::make_unique<food2sweets_menu_t::plugin_t>(&system, skill);
    if (skill == summon2_menu_t::skill_id) return std::make_unique<summon2_menu_t::plugin_t>(&system, skill);
    return nullptr;
}

}  // namespace dunvel::camp
