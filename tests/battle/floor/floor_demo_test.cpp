// A floor of the demo content set up through the script bodies, from the
// floor, room and field tables as the build packed them.
#include "demo_floor_fixture.h"

#include "battle/main/battle_main.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_records.h"
#include "data/data_hooks.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/archive.h"
#include "engine/field_view.h"
#include "engine/has_3d.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dunvel;

class FloorDemo : public battletest::demo_floor_fixture {
protected:
    FloorDemo() : demo_floor_fixture(false) {}
};

// Each floor goes through init_floor, initialize_battle, load_stratum and set_player_script in
// this order, because each step works on what the one before it left: the variables, the battle
// instance, then the map. The steps are asserted rather than expected, as the checks after them
// dereference the running system and its map.
TEST_F(FloorDemo, EveryDemoFloorSetsUpFromThePackedTables) {
    data::kdl_party_get().value = {1};
    const struct {
        int32_t serial;
        int32_t kind;
        uint32_t width, height;  // 0: generated, any size
        int32_t terrain;
    } floors[] = {{1005, 0, 0, 0, 0x2D000001}, {1006, 0, 0, 0, 0x2D000001}, {1007, 2, 9, 10, 0x2D000001},
                  {1008, 0, 25, 20, 0x2D000002}, {2000, 3, 19, 16, 0x2D000002}};
    for (const auto& f : floors) {
        SCOPED_TRACE(f.serial);
        ASSERT_NE(battle::init_floor(f.serial, false, 0, false), 0);
        // init_floor leaves the serial in variable 7 and the flag word in variable 6. Bits 16 to
        // 23 of that word hold the kind, so a word of 0x00030005 would read as kind 3.
        EXPECT_EQ(data::ivalue(7), f.serial);
        EXPECT_EQ((data::ivalue(6) >> 16) & 0xFF, f.kind);
        ASSERT_TRUE(battle::initialize_battle(false, true));
        ASSERT_TRUE(battle::load_stratum(false));
        const stratum::implement_t& map = *battle::running_system()->floor_map->map;
        EXPECT_GE(map.room_count(), 1u);
        if (f.width != 0) {
            EXPECT_EQ(map.width(), f.width);
            EXPECT_EQ(map.height(), f.height);
        }
        ASSERT_TRUE(battle::set_player_script(INT32_MIN, INT32_MIN, 4));
        const auto player = battle::running_system()->party.current_player_unit();
        ASSERT_TRUE(player);
        // The player's cell is turned into a grid number and then into a room index; 0 or more
        // means that a room was found for it.
        EXPECT_GE(map.room_of_cell(stratum::to_grid_no({player->cell_area().x0, player->cell_area().z0})), 0);
        EXPECT_EQ(battle::terrain_number(f.serial), f.terrain);
        // The floor's environment: its field record, and its view settings
        // from the floor models' environment file (the hall's stands closer).
        EXPECT_EQ(map.field_record().id, static_cast<uint32_t>(f.terrain));
        EXPECT_FLOAT_EQ(battle::running_system()->view->loaded.camera.distance,
                        f.terrain == 0x2D000001 ? 120.0f : 60.0f);
    }
    // The stage of the last floor starts a maze dungeon when asked.
    EXPECT_EQ(battle::init_floor(0x25100008, true, 0, false), 0x25100008);
    // The id passed above names a stage, not a floor: it comes back unchanged, while variable 7
    // receives the stage's first floor, 2000. Passing true with it gives dungeon_mode 1, where the
    // loop passed false.
    EXPECT_EQ(data::dungeon_state().dungeon_mode, 1);
    EXPECT_EQ(data::ivalue(7), 2000);
}

TEST_F(FloorDemo, TheMainObjectRunsTheDemoFloorForAHundredFrames) {
    btText::reset();
    EXPECT_EQ(btText::text_or(2, 6, 0).str(), "Monsters lurk on this floor!");
    EXPECT_EQ(battle::lose_message(string_t("Hero")).str(), "Hero has fallen. Look back over the battle log?");
    EXPECT_FALSE(btText::text(0, 0x1b).empty());

    data::kdl_party_get().value = {1};
    ASSERT_NE(battle::init_floor(1005, false, 0, false), 0);
    ASSERT_TRUE(battle::initialize_battle(false, true));
    ASSERT_TRUE(battle::load_stratum(false));
    ASSERT_TRUE(battle::set_player_script(INT32_MIN, INT32_MIN, 4));
    battle::system_t& system = *battle::running_system();
    // The type is overwritten in the loaded record and has to be in place before drive_main, since
    // the greeting has already been logged by the time the main object is looked up.
    system.floor_record->floor_type = 1;  // greeted with the monster floor's notice
    system.main_state.saved_turns = {static_cast<int32_t>(system.turn.player), static_cast<int32_t>(system.turn.enemy)};
    battle::drive_main(system);
    // The system holds its driver weakly. The pointer taken here keeps the main object alive
    // through the frame loop.
    const auto main = std::dynamic_pointer_cast<battle::main_t>(system.driver.lock());
    ASSERT_TRUE(main);
    auto& screen = *services.last_screen.lock();
    EXPECT_EQ(services.log.commands.back(), "notice Monsters lurk on this floor!");

    advance_info info;
    info.active = info.running = info.on_top = info.accept_input = 1;
    // A fixed step of a sixtieth of a second makes the hundred frames about 1.67 seconds of play,
    // whatever the speed of the machine.
    info.dt = info.game_dt = 1.0 / 60.0;
    info.cursor = &system.cursor();
    int active_frames = 0;
    for (int frame = 0; frame < 100; ++frame) {
        // The open boxes hold the turn back until they are closed. Closing comes before the update
        // of the same frame, so frame 10 already counts as active.
        if (frame == 10) screen.close_boxes();
        main->update(info);
        screen.step();
        active_frames += main->turn.active_flag;
    }
    // Frames 0 to 9 add nothing and frames 10 to 99 add one each, which gives 100 - 10 = 90.
    // Closing the boxes after the update would lose a frame.
    EXPECT_EQ(active_frames, 90);
    (void)suicider::suicide(*main);
}

TEST_F(FloorDemo, TheSecondFloorFillsWithItsRacesAndTheCompanionEnters) {
    btText::reset();
    EXPECT_EQ(btText::text_or(2, 179, 0).str(), "The air grows heavy...");
    EXPECT_EQ(btConfig::get_int(53, 0), 3);
    EXPECT_EQ(btConfig::get_int(113, 0), 3);

    // The companion's record needs its id and its active mark before the floor is opened, because
    // the companions enter while it opens.
    data::valets_mut()[50].id = 50;
    data::set_valet_active(50, true);
    battle::system_t* opened = open_second_floor(true);
    ASSERT_TRUE(opened);
    battle::system_t& system = *opened;

    // The header's races in the floor's columns, the heaviest last.
    std::vector<int32_t> races;
    for (const auto& entry : system.spawner.make_race_distributer().entries) races.push_back(entry.value);
    ASSERT_EQ(races.size(), 4u);
    EXPECT_EQ(races.back(), 100);
    int player = 0, companions = 0, enemies = 0;
    // The tests run in order, so a unit falls into one group at most: the player first, then bit
    // 0x02 of the side byte, then a nonzero enemy byte. Units that match none of them are not
    // counted.
    for (const auto& [id, unit] : system.units) {
        if (unit->is_player()) ++player;
        else if (unit->side_byte() & 0x02) ++companions;
        else if (unit->enemy_byte() != 0) {
            ++enemies;
            EXPECT_NE(std::find(races.begin(), races.end(), unit->info_id()), races.end());
            EXPECT_EQ(unit->level(), 3) << "floor value 2 and the band {2, +1}";
        }
    }
    EXPECT_EQ(player, 1);
    EXPECT_EQ(companions, 1);
    // The number of enemies is drawn, so it is held to a range instead of one value.
    EXPECT_GE(enemies, 2);
    EXPECT_LE(enemies, 3);
    ASSERT_TRUE(system.party.find_party_member(50, true));

    // The floor's time stages come from the packed configuration.
    system.turn.extra = 100;
    system.stages.scheduled_turn_check();
    EXPECT_EQ(system.stages.scale_stage, 1);
}

}  // namespace
