/*
 * Checks a battle system over its whole life: the state construction leaves behind, the flags and
 * speed it derives, the listeners it asks, and what its teardown hands to Lua. Most cases prepare
 * the fakes first, because make_system reads slots, script variables and screen resources while it
 * builds; then they build a system, inspect its members and sometimes reset it to run the
 * teardown. Data slots, the command serial and the difficulty table are reached through global
 * functions, so a case sets or reloads what it depends on.
 */
#include "battle/floor/camera_records.h"
#include "battle/system/battle_system.h"
#include "battle_fixture.h"

#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "engine/core_test_support.h"
#include "support/fake_battle_services.h"
#include "support/data_folder.h"
#include "support/fake_scene_services.h"
#include "support/fake_script_host.h"

#include <lua.hpp>

#include <gtest/gtest.h>

namespace dunvel::battle {
namespace {

using BattleSystem = battletest::battle_fixture;

TEST_F(BattleSystem, ConstructionStartState) {
    testing::fake_script_host host;
    const int32_t vars[] = {0x00030002, 5, 7, 8, 9, 10};
    // Slots 6 to 11 take the six values in order; the master seed expected below is computed from
    // the same six in that order, so swapping two slots would show up.
    for (int i = 0; i < 6; ++i) data::set_ivalue(6 + i, vars[i]);
    data::set_ivalue(12, 0x2510000A);
    data::set_ivalue(25, 3);
    // The blob, the host's label and the serial get leftovers from an earlier battle, so the later
    // checks prove that construction resets them: the blob and label to empty, the serial from 77
    // to 1.
    data::battle_blob() = {1, 2, 3};
    host.label = make_string("camp_return");
    command_serial() = 77;

    auto system = make_system(1, 1);
    EXPECT_EQ(system->master_seed, master_seed({vars[0], vars[1], vars[2], vars[3], vars[4], vars[5]}));
    EXPECT_EQ(system->generators, floor_generators_t(system->master_seed));
    EXPECT_EQ(system->lifetime.entry_pending, 0);
    EXPECT_EQ(system->lifetime.mp_step, 1);
    EXPECT_EQ(system->lifetime.construction_flag, 1);
    EXPECT_EQ(*system->spawner.unit_id_counter, 1u);
    // The floor map object exists straight after construction, but it holds no map yet.
    ASSERT_TRUE(system->floor_map);
    EXPECT_FALSE(system->floor_map->map);
    EXPECT_EQ(*system->floor.floor_style, 0u);
    EXPECT_EQ(system->floor_record->dungeon_mode, 3);
    EXPECT_EQ(system->turn.player, 1u);
    EXPECT_EQ(system->turn.enemy, 1u);
    EXPECT_EQ(system->general.general1, -1);
    EXPECT_EQ(system->spawner.race_distributer, nullptr);
    EXPECT_EQ(command_serial(), 1u);
    EXPECT_TRUE(data::battle_blob().empty());
    EXPECT_TRUE(host.label.empty());
    // The cast keeps the bit pattern: slots are signed, so 0x80000000 reads back as the lowest
    // int32_t.
    EXPECT_EQ(data::ivalue(19), static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(data::ivalue(20), static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(data::ivalue(21), 4);
    EXPECT_EQ(data::ivalue(25), 0);
    const graphic::raw_camera_t& speeds = *system->view->camera_speeds;
    EXPECT_EQ((std::vector<float>{speeds.at_x, speeds.at_y, speeds.at_z, speeds.axis, speeds.angle, speeds.distance}),
              std::vector<float>(6, 11.0f));
    const _FLDPERS& perspective_speeds = *system->view->perspective_speeds;
    EXPECT_EQ((std::vector<float>{perspective_speeds.fov, perspective_speeds.aspect, perspective_speeds.near,
                                  perspective_speeds.far}),
              std::vector<float>(4, 11.0f));
    // The construction's restore registered the 3D layer with the core.
    EXPECT_EQ(system->implement->owner, system.get());
    EXPECT_EQ(system->has_3d_t::core, system.get());
    // The system carries the script hook over its own core, and the core steps it.
    EXPECT_EQ(system->has_adv_t::core, system.get());
    EXPECT_EQ(system->adv(), static_cast<core::has_adv_t*>(system.get()));
    EXPECT_EQ(services.key_refreshes, 1);
    EXPECT_TRUE(system->lifetime.initialisation_hold);

    // The restore passes 0 for both flags: the entry presentation is pending.
    auto restored = make_system(0, 0);
    EXPECT_EQ(restored->lifetime.entry_pending, 1);
}

TEST_F(BattleSystem, InitialisationHoldDropsOnce) {
    auto system = make_system();
    system->drop_initialisation_hold();
    EXPECT_FALSE(system->lifetime.initialisation_hold);
    // A second drop must be harmless: it leaves the first hold down and must not use up
    // second_hold in its place.
    system->drop_initialisation_hold();
    EXPECT_FALSE(system->lifetime.initialisation_hold);
    EXPECT_TRUE(system->lifetime.second_hold);
}

TEST_F(BattleSystem, RaceDistributerSeedsFromTheMasterSeed) {
    auto system = make_system();
    system->spawner.make_race_distributer();
    // The spawner has no distributer until make_race_distributer runs. Its engine is derived from
    // the master seed with the arguments 1 and 0, so equal seeds give equal engines.
    EXPECT_EQ(system->spawner.race_distributer->engine, seeded_generator(system->master_seed, 1, 0));
}

TEST_F(BattleSystem, DifficultyWithoutARecordTakesTheLookupsRecord) {
    // Asks for a fresh read, so that records loaded for an earlier case do not answer for this
    // one.
    info::difficulty_table().request_reload();
    testing::fake_script_host host;
    host.variables["Difficulty"] = 12345;
    auto system = make_system();
    ASSERT_TRUE(system);
    ASSERT_TRUE(static_cast<bool>(system->difficulty));
    // Compares with what the lookup itself returns for 12345 instead of fixed figures, so the case
    // holds whatever the lookup falls back to.
    EXPECT_EQ(system->difficulty.factors(), difficultyinf_find(12345).factors());
    // Nothing in a record that is not there switches the floor-wide flags on.
    EXPECT_EQ(system->field_state.b(0), 0u);
}

TEST_F(BattleSystem, AllocationFailureBuildsNothing) {
    testing::fake_script_host host;
    services.fail_screen = true;
    std::shared_ptr<system_t> system;
    // The exception leaves make_system before the assignment happens, so the pointer keeps its
    // null.
    EXPECT_THROW(system = make_system(), std::bad_alloc);
    EXPECT_FALSE(system);
    // What was built is taken down again, and the teardown never ran: nothing
    // was handed over.
    EXPECT_EQ(services.log.screens_made, 0);
    lua_getglobal(host.state(), "btl_backuped_resource");
    EXPECT_TRUE(lua_isnil(host.state(), -1));
    lua_pop(host.state(), 1);
}

TEST_F(BattleSystem, TeardownHandsTheResourcesToTheScriptGlobal) {
    testing::fake_script_host host;
    const auto from_screen = std::make_shared<int>(2);
    services.screen_resources = {from_screen};
    auto system = make_system();
    int models_destroyed = 0;
    auto* model = new testing::fake_model(&models_destroyed);
    system->implement->models.push_back(model);
    // Drops the service's own copy. The count of 2 expected after the teardown is then exactly
    // this local pointer plus the one kept alive through the Lua global.
    services.screen_resources.clear();
    system.reset();

    lua_State* state = host.state();
    lua_getglobal(state, "btl_backuped_resource");
    EXPECT_EQ(lua_type(state, -1), LUA_TUSERDATA);
    lua_pop(state, 1);
    // The field's model lives on in the global with the reference the layer held.
    EXPECT_EQ(models_destroyed, 0);
    EXPECT_EQ(model->count, 1);
    EXPECT_EQ(from_screen.use_count(), 2);

    // The next floor's release sets the global to nil and collects.
    lua_pushnil(state);
    lua_setglobal(state, "btl_backuped_resource");
    // Setting the global to nil only makes the userdata unreachable; the full collection runs its
    // finalizer at once, which releases the model and the screen resource. The model is gone after
    // this and must not be read again.
    lua_gc(state, LUA_GCCOLLECT, 0);
    EXPECT_EQ(models_destroyed, 1);
    EXPECT_EQ(from_screen.use_count(), 1);
}

TEST_F(BattleSystem, TeardownWithoutAHostReleasesAtOnce) {
    testing::fake_script_host host;
    const auto resource = std::make_shared<int>(1);
    services.screen_resources = {resource};
    auto system = make_system();
    int models_destroyed = 0;
    system->implement->models.push_back(new testing::fake_model(&models_destroyed));
    services.screen_resources.clear();
    // The host is present during construction and vanishes only before the teardown. With nowhere
    // to hand the resources, the teardown lets go of them itself and the global stays nil.
    host.host_present = false;
    system.reset();
    EXPECT_EQ(resource.use_count(), 1);
    EXPECT_EQ(models_destroyed, 1);
    lua_getglobal(host.state(), "btl_backuped_resource");
    EXPECT_TRUE(lua_isnil(host.state(), -1));
    lua_pop(host.state(), 1);
}

// The factor is 5.0 without a driver, with the console on, and with a driver that is not idle. It
// falls to 1.0 in the last step, with the console off and an idle driver, and that same call also
// lets go of step_release.
TEST_F(BattleSystem, SpeedValue) {
    auto system = make_system();
    EXPECT_EQ(system->fast_forward_factor(), 5.0);
    auto main = std::make_shared<testing::fake_main>();
    system->driver = main;
    system->lifetime.step_release = std::make_shared<int>(0);
    services.console = true;
    EXPECT_EQ(system->fast_forward_factor(), 5.0);
    EXPECT_TRUE(system->lifetime.step_release);
    services.console = false;
    main->is_idle = false;
    EXPECT_EQ(system->fast_forward_factor(), 5.0);
    main->is_idle = true;
    EXPECT_EQ(system->fast_forward_factor(), 1.0);
    EXPECT_FALSE(system->lifetime.step_release);
}

TEST_F(BattleSystem, FlagsFromTheDifficultyMerge) {
    field_state_t state;
    state.b(1) = 0x7F;
    state.b(3) = 0x100;
    state.pairs.push_back({2, 0x1000});
    merge_flags(state);
    // Slot 0 is the union of the other sources: 0x7F from slot 1, 0x100 from slot 3 and 0x1000
    // from the pair give 0x117F.
    EXPECT_EQ(state.b(0), 0x117Fu);
    state.pairs.clear();
    state.b(1) = 0;
    // The merge starts afresh instead of adding to the old result: with the pair and slot 1 gone,
    // only 0x100 remains.
    merge_flags(state);
    EXPECT_EQ(state.b(0), 0x100u);
}

}  // namespace
}  // namespace dunvel::battle

namespace dunvel::battle {
namespace {

// A plain Lua C function captures nothing, so the place for the new system travels through this
// pointer. It must be set before a script calls make_from_script, which writes through it
// unchecked.
std::shared_ptr<system_t>* g_made = nullptr;

int make_from_script(lua_State*) {
    *g_made = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
    // Tells Lua that no results were pushed; the system reaches the caller through g_made alone.
    return 0;
}

TEST_F(BattleSystem, RecordsTheNearestScriptThatIsNotATest) {
    testing::fake_script_host host;
    lua_State* state = host.state();
    std::shared_ptr<system_t> made;
    g_made = &made;
    lua_register(state, "make_battle", &make_from_script);
    // The leading @ makes Lua treat the chunk name as a file name. Running this chunk merely
    // defines start; the system is built when the second chunk calls it, so the call stack then
    // holds battle_test.lua nearest and dungeon_b3.lua behind it. The nearer one is passed over.
    ASSERT_EQ(luaL_loadbuffer(state, "function start() make_battle() end", 34, "@scripts/battle_test.lua"), 0);
    ASSERT_EQ(lua_pcall(state, 0, 0, 0), 0);
    ASSERT_EQ(luaL_loadbuffer(state, "start()", 7, "@scripts/dungeon_b3.lua"), 0);
    ASSERT_EQ(lua_pcall(state, 0, 0, 0), 0) << lua_tostring(state, -1);
    ASSERT_TRUE(made);
    EXPECT_NE(std::string(made->lifetime.creator_script.c_str()).find("dungeon_b3"), std::string::npos)
        << made->lifetime.creator_script.c_str();
    made.reset();
    // The pointer refers to a local of this case and would dangle once it returns.
    g_made = nullptr;
}

TEST(CameraRecords, Makers) {
    const auto a = graphic::make_raw_camera(1, 2, 3, 4, 5, 6);
    const auto b = graphic::make_raw_camera(D3DXVECTOR3(1, 2, 3), 4, 5, 6);
    EXPECT_EQ(std::vector<float>({a->at_x, a->at_y, a->at_z, a->axis, a->angle, a->distance}),
              std::vector<float>({b->at_x, b->at_y, b->at_z, b->axis, b->angle, b->distance}));
    EXPECT_EQ(a->distance, 6.0f);
    const auto camera = graphic::default_raw_camera();
    // The process-wide record: every call hands out the same one.
    EXPECT_EQ(graphic::default_raw_camera().get(), camera.get());
    // The origin seen from (0, 100, -100): azimuth 0, elevation pi / 4, 100 sqrt(2) away.
    EXPECT_EQ(std::vector<float>({camera->at_x, camera->at_y, camera->at_z, camera->axis}),
              std::vector<float>({0.0f, 0.0f, 0.0f, 0.0f}));
    // Angle and distance are computed values, so they are compared within a few units of float
    // rounding, while the zeros above must match exactly.
    EXPECT_FLOAT_EQ(camera->angle, 0.78539816f);
    EXPECT_FLOAT_EQ(camera->distance, 141.42136f);
    const auto p = graphic::make_fldpers(1, 2, 3, 4);
    EXPECT_EQ(p->far, 4.0f);
}

}  // namespace
}  // namespace dunvel::battle


namespace dunvel::battle {
namespace {

TEST_F(BattleSystem, DifficultyFlagSwitchesOnTheFloorWideFlags) {
    testsupport::data_folder folder;
    info::difficulty_table().request_reload();
    // Two records, key first and rule_flags last: key 0 carries no flag, key 5 carries 1. That
    // flag puts 0x7F into slot 1, and the merge brings it into slot 0.
    folder.write("btDifficulty", datatest::fld_file("key:i32 :pad[188] rule_flags:u32\n0 0\n5 1\n"));
    testing::fake_script_host host;
    host.variables["Difficulty"] = 5;
    auto system = make_system();
    EXPECT_EQ(system->difficulty.difficulty(), 5);
    EXPECT_EQ(system->field_state.b(1), 0x7Fu);
    EXPECT_EQ(system->field_state.b(0), 0x7Fu);
    // The variable is read when a system is built, so the first system keeps its flags and only
    // the next one sees difficulty 0.
    host.variables["Difficulty"] = 0;
    EXPECT_EQ(make_system()->field_state.b(0), 0u);
    system.reset();
    // Makes later cases read the table again instead of keeping the records of this temporary
    // folder.
    info::difficulty_table().request_reload();
}

}  // namespace
}  // namespace dunvel::battle

namespace dunvel::battle {
namespace {

TEST_F(BattleSystem, PlaceListenersAnswerInOrderAndNeverRecurse) {
    auto system = make_system();
    using places_t = system_t::place_listeners_t::places_t;
    auto& listeners = system->place_listeners;
    EXPECT_EQ(listeners.size(), 1u) << "the system's own";
    EXPECT_TRUE(listeners.collect().empty()) << "no floor, no valets";

    // Starts at -1 so that the 0 expected later proves the nested collect ran and came back empty.
    int asked_late = 0, nested_answers = -1;
    int32_t late = 0;
    const int32_t first = listeners.add([&](places_t& p) {
        p[5] = {10, 1};
        p[6] = {11, 2};
        nested_answers = static_cast<int>(listeners.collect().size());
        // A listener added during a walk waits for the next one, which is why key 7 is missing
        // from the first result.
        late = listeners.add([&](places_t& q) {
            ++asked_late;
            q[7] = {12, 3};
        });
    });
    // Declared before the add because the listener needs its own id, which is known only once add
    // returns; the capture by reference sees it by the time of the walk.
    int32_t self = 0;
    self = listeners.add([&](places_t& p) {
        p[6] = {20, 4};  // a later listener has the last word
        listeners.remove(self);
    });
    // Key 5 comes from the first listener alone; key 6 was {11, 2} until the second listener
    // replaced it with {20, 4}.
    EXPECT_EQ(listeners.collect(), (places_t{{5, {10, 1}}, {6, {20, 4}}}));
    EXPECT_EQ(nested_answers, 0) << "asked from inside a listener";
    EXPECT_EQ(asked_late, 0) << "added during the walk";
    EXPECT_EQ(listeners.size(), 3u) << "the own, the first and the late one; the self-removed is gone";

    // The first listener has to go before the next collect, or it would add another late listener
    // and answer for keys 5 and 6 again.
    listeners.remove(first);
    EXPECT_EQ(listeners.collect(), (places_t{{7, {12, 3}}}));
    EXPECT_EQ(asked_late, 1);
    listeners.remove(late);
    EXPECT_EQ(listeners.size(), 1u);
}

}  // namespace
}  // namespace dunvel::battle
