/*
 * Carries battle requests from the script bindings to the battle module, the run data and the
 * operation-guide tables. Callers go through battle_link(), which gives the replacement held in
 * g_link or, when that is null, the built-in g_program. The built-in link keeps no state: its
 * methods look up the running battle when called, then read or write the system's switches or hand
 * the work to a battle function. Two more slots hold the guide tables and the auto-save function;
 * both can be null, so their users have to test first.
 */
#include "script/bindings/battle_link.h"

#include "battle/system/battle_system.h"
#include "battle/main/battle_run.h"
#include "battle/floor/floor_items.h"
#include "battle/floor/floor_objects.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/placement.h"
#include "battle/main/keycfg.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/unit_table.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "script/scene/story_sound.h"

#include <cmath>

namespace script_api {

namespace {

namespace battle = dunvel::battle;
namespace data = dunvel::data;

dunvel::hook_slot<battle_auto_save_t> g_auto_save{"script/battle_link.BattleAutoSave"};
dunvel::hook_slot<operation_guide_i*> g_guide_tables{"script/battle_link.operation_guide_tables"};

class program_link final : public battle_link_i {
public:
    // Looked up anew at each use, because a battle can be released between two script calls. Null
    // means no battle system, so a method that dereferences the result tests it first.
    static battle::system_t* system() { return battle::running_system(); }
    // The return type is deduced, so this definition has to stay above the methods that call it.
    static auto* body() { return battle::battle_process().kind_body(); }

    int32_t init_floor(int32_t id, int32_t maze, int32_t param, bool flag) override {
        return battle::init_floor(id, maze != 0, param, flag);
    }
    bool next_floor(bool a, bool b, bool c) override { return battle::next_floor(a, b, c); }
    bool accel_hungry() override { return system() && system()->switches.accel_hunger != 0; }
    bool snow_floor() override { return system() && system()->switches.weather == 2; }
    bool rain_floor() override { return system() && system()->switches.weather == 1; }
    // An empty optional means there is no battle system, which keeps that case apart from a stored
    // time of 0.
    std::optional<double> dead_time() override {
        if (!system()) return std::nullopt;
        return system()->switches.dead_time;
    }

    bool has_battle() override { return body() != nullptr; }
    bool initialize(bool flag) override { return battle::initialize_battle(flag, true); }
    void on_initialized() override {
        if (battle::system_t* s = system()) s->on_initialized();
    }
    std::optional<bool> save_disabled() override {
        if (!system()) return std::nullopt;
        return system()->switches.save_disabled != 0;
    }
    // Looks at the stored battle data and not at a running battle, so it can answer true while
    // has_battle() is false.
    bool has_restore() override { return !data::battle_blob().empty(); }
    bool restore_data() override { return battle::restore_data(); }
    bool load_stratum(bool flag) override { return battle::load_stratum(flag); }
    bool load_raw_stratum(int32_t room, const std::string& name, bool flag) override {
        return battle::load_raw_stratum(static_cast<uint32_t>(room), name.c_str(), flag);
    }
    bool run() override { return battle::run(); }
    void release() override { battle::release_battle(); }
    bool is_visible() override { return body() && body()->draw_enabled != 0; }
    void set_visible(bool visible) override { battle::set_visible(visible); }
    bool is_active() override { return body() && body()->mode == 1; }
    void set_active(bool active, bool keep) override { battle::set_active(active, keep); }
    bool disable_save() override { return set_byte(&battle::system_t::switches_t::save_disabled); }
    bool is_finish_asap() override { return system() && system()->switches.finish_asap != 0; }
    bool finish_asap() override { return set_byte(&battle::system_t::switches_t::finish_asap); }
    // Only leaves the value 2 in the main state's counter; nothing else happens during this call.
    bool reserve_win_event() override {
        if (!system()) return false;
        system()->main_state.clear_counter = 2;
        return true;
    }

    // Works in two steps: the party places the leader, then finishes the set-up from the chain and
    // valets which that placement returned. A refused placement returns before the second step, as
    // there is then no valid result to finish from.
    bool set_player(int32_t leader, grid_cell_t cell, int32_t dir) override {
        battle::system_t* s = system();
        if (!s) return false;
        battle::system_t::set_player_result_t result = s->party.set_player(leader, {cell.x, cell.z}, dir, true);
        if (!result.ok) return false;
        s->party.finish_party_setup(result.chain, result.valets);
        return true;
    }
    std::optional<grid_cell_t> player_cell() override {
        const auto player = system() ? system()->party.current_player_unit() : nullptr;
        if (!player) return std::nullopt;
        // The unit's position is an area of cells; its x0/z0 corner stands for the whole.
        return grid_cell_t{player->cell_area().x0, player->cell_area().z0};
    }
    int32_t player_dir() override {
        const auto player = system() ? system()->party.current_player_unit() : nullptr;
        // -1 covers both a missing battle and a missing player.
        return player ? player->dir() : -1;
    }
    int32_t opposite_dir(int32_t x, int32_t z, int32_t race) override {
        return system() ? battle::opposite_dir(*system(), x, z, race) : 4;
    }
    // The system can exist while its floor record is still null, so both are tested; the size is 0
    // in either case.
    int32_t room_size_x() override { return system() && system()->floor_record ? system()->floor_record->width : 0; }
    int32_t room_size_z() override { return system() && system()->floor_record ? system()->floor_record->height : 0; }

    int32_t add_any_unit(int32_t race, grid_cell_t cell, int32_t dir, int32_t a5, int32_t a6) override {
        return system() ? system()->spawner.add_any_unit(race, cell.x, cell.z, dir, a5, a6) : 0;
    }
    bool add_select_item(grid_cell_t cell) override { return battle::add_select_item(system(), cell.x, cell.z); }
    bool carry_enemy(int32_t id) override { return system() && battle::carry_enemy(*system(), id); }
    bool add_initial_enemy(int32_t mode, int32_t count) override {
        return system() && system()->spawner.add_initial_enemies(mode, count);
    }
    bool add_initial_stop() override { return battle::add_initial_stop_script(); }
    bool add_initial_trap(bool flag) override { return battle::add_initial_trap_script(flag); }
    bool add_initial_item() override { return battle::add_initial_items_script(); }
    void add_initial_stop_sp(const battle::stop_sp_value_t& x) override { battle::add_initial_stop_sp_script(x); }
    bool reserve_zako() override {
        if (!system()) return false;
        // Only 0 is raised to 1. Any other value already there is left alone, so a repeated call
        // cannot set it back, and the answer is still true.
        if (system()->switches.reserve_zako == 0) system()->switches.reserve_zako = 1;
        return true;
    }
    bool reserve_mutant() override {
        if (!system()) return false;
        if (system()->switches.mutant_reservation == 0) system()->switches.mutant_reservation = 1;
        return true;
    }
    void added_summons() override { battle::added_summons_script(); }
    void preload(int32_t race) override {
        battle::system_t* s = system();
        // The preloading goes through the screen's floor face, so without a screen there is
        // nothing to do.
        if (!s || !s->presentation.screen) return;
        const dunvel::info::unitinf_t record = dunvel::info::find_unitinf(race);
        if (!record) return;
        const int32_t puppet = record.group();
        // A group of 0x21FFFFFF marks a record without a puppet group of its own, and the record's
        // id is used instead. Any other group number is passed on as it is.
        faces_of(s->presentation.screen).floor->preload_puppet(puppet == 0x21FFFFFF ? record.id() : puppet);
    }
    bool cancel_drops(uint32_t mask) override {
        if (!system()) return false;
        // A mask of 5 (binary 101) clears switches 0 and 2 and leaves the others as they were.
        // Bits beyond the last switch are ignored. The shift of a 32-bit one limits this loop to
        // 32 switches.
        for (size_t i = 0; i < system()->switches.drop_switches.size(); ++i)
            if (mask & (1u << i)) system()->switches.drop_switches[i] = 0;
        return true;
    }
    int32_t add_reward_item(grid_cell_t cell, int32_t dir, float rate, int32_t level, bool flag) override {
        return battle::add_reward_item_script(cell.x, cell.z, dir, rate, level, flag);
    }
    void popup_kotodama(uint32_t id, bool flag) override {
        if (system() && system()->party.current_player_unit())
            battle::popup_kotodama_script(static_cast<int32_t>(id), flag);
    }
    void popup_youkon(int32_t count, bool flag) override {
        if (system() && system()->party.current_player_unit()) battle::popup_youkon_script(count, flag);
    }
    // The floor's music: kept as the dungeon record's number, which a
    // resumed world plays again, and played now (a number already playing
    // goes on).
    void store_music_no(int32_t music) override {
        if (!system()) return;
        data::dungeon_music_number() = music;
        // Marked after the number is written, so that the record counts as changed with the new
        // value in it.
        data::dungeon_data().mark_changed();
        // The number 0 is stored like any other but starts nothing, and music already playing is
        // not stopped here.
        if (music != 0) PlayMusic(music, 2, 100);
    }

    bool is_stay_enemy() override {
        battle::system_t* s = system();
        if (!s) return false;
        // A stay word of 0 or 1 answers true at once, without looking at the units.
        if (s->switches.stay_word <= 1) return true;
        for (const auto& [id, unit] : s->units)
            if (unit && unit->enemy_byte() != 0 && unit->hp() >= 1.0) return true;
        return false;
    }
    // Hit points are not looked at, unlike in is_stay_enemy(): two enemies at 0 hit points still
    // count as 2 here.
    int32_t enemy_count() override {
        int32_t n = 0;
        if (battle::system_t* s = system())
            for (const auto& [id, unit] : s->units)
                if (unit && unit->enemy_byte() != 0) ++n;
        return n;
    }
    bool is_stop_the_world() override { return system() && system()->switches.stop_the_world != 0; }
    bool look_player(float seconds) override { return system() && battle::look_player(*system(), seconds); }
    bool look_boss(const look_boss_t& a) override {
        if (!system()) return false;
        // The values are matched by position, so their order has to follow the fields of the
        // battle's own argument type.
        return battle::look_boss(*system(), {a.mode, a.x, a.y, a.z, a.first, a.second, a.third, a.single, a.light,
                                             a.seconds});
    }
    void on_initialized_floor() override { battle::on_initialized_floor(); }
    void on_change_mp() override {
        if (system()) battle::on_change_mp(*system());
    }

    // The guide methods depend on the registered tables and not on a running battle.
    bool is_operation_guide() override {
        operation_guide_i* tables = operation_guide_tables();
        return tables && tables->shown();
    }
    void set_operation_guide(bool show, float a, double time) override {
        if (operation_guide_i* tables = operation_guide_tables()) tables->set(show, a, time);
    }
    std::string guide_text(int32_t entry, int32_t device, int32_t style, bool last) override {
        operation_guide_i* tables = operation_guide_tables();
        return tables ? tables->text(entry, device, style, last) : std::string();
    }
    // Selectors 1 and 2 name one device's keys; any other value, not just -1, gives both.
    std::string key_text(int32_t action, int32_t selector) override {
        const auto& keys = data::KEYCFG::instance();
        // The filter accepts whatever key it is asked about, so no binding is left out.
        const auto all = [](uint32_t) { return true; };
        if (selector == 1) return keys.action_key_text(1, action, all);
        if (selector == 2) return keys.action_key_text(2, action, all);
        const std::string first = keys.action_key_text(1, action, all);
        const std::string second = keys.action_key_text(2, action, all);
        // The separator appears only between two names: "Z" and "A" give "Z / A", "Z" and an empty
        // text give "Z", and two empty texts give an empty one.
        if (first.empty()) return second;
        if (second.empty()) return first;
        return first + " / " + second;
    }

private:
    // Takes a pointer to member, so one test for the battle serves several switches. It can only
    // set a byte to 1; this class has no way to clear it again.
    bool set_byte(uint8_t battle::system_t::switches_t::*field) {
        if (!system()) return false;
        system()->switches.*field = 1;
        return true;
    }
};

program_link g_program;
// Null until a replacement is set, and null again selects g_program.
dunvel::hook_slot<battle_link_i*> g_link{"script/battle_link.battle_link"};

}  // namespace

// Handing the returned pointer back to this function restores the earlier link, also when it is
// null.
battle_link_i* set_battle_link(battle_link_i* link) { return g_link.set(link); }

// The choice is made at the call. A reference kept across set_battle_link() still names the former
// link, so fetch it anew for each use.
battle_link_i& battle_link() { return g_link.get() ? *g_link.get() : g_program; }

operation_guide_i* set_operation_guide_tables(operation_guide_i* tables) { return g_guide_tables.set(tables); }

operation_guide_i* operation_guide_tables() { return g_guide_tables.get(); }

battle_auto_save_t SetBattleAutoSave(battle_auto_save_t save) { return g_auto_save.set(save); }

// Null when nothing is registered; test the result before calling it.
battle_auto_save_t BattleAutoSave() { return g_auto_save.get(); }

}  // namespace script_api
