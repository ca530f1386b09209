/*
 * Checks how a battle puts the player and the party on a floor: the cell and direction a new
 * player gets, the limits on saved hp, the conditions reported to the hook, the change of active
 * character and the actors and screen steps that follow. The fixture supplies condition rows and
 * empty party hooks; a test then installs an ASCII map and places units through battle().party.
 * Integer value 0 holds the active character's id and is shared by placement, switching and the
 * script call. Generators are compared by value to show whether a call drew from them.
 */
#include "unit_kinds_fixture.h"

#include "battle/floor/floor_setup.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/stratum_map.h"
#include "engine/hook_slot.h"
#include "support/ascii_map.h"

#include <algorithm>
#include <optional>

namespace unittest {
namespace {

// Digits are room cells, letters exits and # walls. Room 0 spans x 1 to 4, room 1 x 6 to 9 and
// room 2 x 11 to 13, with y 1 to 4 in each.
const testsupport::ascii_rows kRooms = {
    "###############",
    "#0000#1111#222#",
    "#0000a1111#222#",
    "#0000#1111b222#",
    "#0000#1111#222#",
    "###############",
};

// record_changes is a free function with no fixture to write to, so it leaves its arguments in
// these globals for the test to read after the placement.
std::vector<uint32_t> g_before, g_after;
const dunvel::battle::unit::unit_t* g_reported = nullptr;
std::shared_ptr<void> record_changes(dunvel::battle::unit::unit_t& unit, const std::vector<uint32_t>& before,
                                     const std::vector<uint32_t>& after) {
    g_reported = &unit;
    g_before = before;
    g_after = after;
    return std::make_shared<int>(1);
}

class PartySetup : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        data.write("btCondition", datatest::fld_file(std::string(datatest::kConditionFields) + R"(
            0x24000010 0 0 0
            0x24000011 0 0 0
            0x24000035 0 0 0
        )"));
        // Requested after the write, so that the table is read again with the three rows above.
        info::condition_inf_table().request_reload();
        party_hooks_hook.emplace(&set_party_hooks, party_hooks_t{});
    }
    // Gives each of the three conditions one passive at level 1, with kinds 61, 62 and 63, so that
    // holding them has an effect the held-conditions test can see.
    std::string passive_rows() const override {
        return R"(
            # source    level required kind target     second third a    b    flags
            0x24000010  1     0        61   0          0      0     0    0    0
            0x24000011  1     0        62   0          0      0     0    0    0
            0x24000035  1     0        63   0          0      0     0    0    0
        )";
    }
    void TearDown() override {
        party_hooks_hook.reset();
        KindFixture::TearDown();
    }
    // Replaces the map alone. Units placed earlier stay in battle().units, which is why a test
    // that changes floors clears them itself.
    void floor(const testsupport::ascii_rows& rows) {
        battle().floor_map->map =
            std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }
    // Integer division rounds down: x0 = 1 and x1 = 5 give 3, x0 = 11 and x1 = 14 give 11 + 3 / 2
    // = 12.
    static horizontal_t<int> centre(const h_rect_t<int>& r) { return {r.x0 + (r.x1 - r.x0) / 2, r.y0 + (r.y1 - r.y0) / 2}; }
    // Optional, so that SetUp can install the hook after the base set-up and TearDown can end it
    // before the base tears down.
    std::optional<dunvel::scoped_hook> party_hooks_hook;
};

TEST_F(PartySetup, UnsetPointTakesARoomCentreWithoutDrawing) {
    floor(kRooms);
    const auto before = battle().generators.placement;
    // The copy is advanced instead of the battle's own generator, so the expected room comes from
    // the very state that set_player is about to see.
    auto peek = before;
    const h_rect_t<int> room = battle().floor_map->map->room_rect(peek.next() % 3);
    const auto first = battle().party.set_player(kHero, stratum::no_cell_point, -1, false);
    ASSERT_TRUE(first.ok);
    const auto player = battle().party.current_player_unit();
    ASSERT_TRUE(player);
    EXPECT_EQ((horizontal_t<int>{player->cell_area().x0, player->cell_area().z0}), centre(room));
    // The direction passed was -1, which counts as unset and ends up as 4.
    EXPECT_EQ(player->dir(), 4);
    EXPECT_EQ(battle().generators.placement, before);
    EXPECT_EQ(battle().party.player_cell, stratum::to_grid_no(centre(room)));
    EXPECT_EQ(data::ivalue(0), kHero);

    // The same state chooses the same room; the old player leaves.
    const int32_t old_id = static_cast<int32_t>(player->id());
    // Each coordinate is resolved by itself: INT32_MIN takes x from the room centre although z is
    // given.
    ASSERT_TRUE(battle().party.set_player(kHero, {INT32_MIN, 3}, 2, false).ok);
    const auto again = battle().party.current_player_unit();
    EXPECT_EQ(again->cell_area().x0, centre(room).x);
    EXPECT_EQ(again->cell_area().z0, 3) << "a given coordinate stays";
    EXPECT_EQ(battle().units.count(old_id), 0u);

    // No rooms at all: the grid's centre.
    battle().units.clear();
    floor({"#######", "#.....#", "#.....#", "#######"});
    ASSERT_TRUE(battle().party.set_player(kHero, stratum::no_cell_point, 4, false).ok);
    // The floor has passage cells but no room digits. It is 7 by 4, and halves rounded down give x
    // = 3 and z = 2.
    EXPECT_EQ(battle().party.current_player_unit()->cell_area().x0, 3);
    EXPECT_EQ(battle().party.current_player_unit()->cell_area().z0, 2);

    EXPECT_FALSE(battle().party.set_player(12345, {1, 1}, 4, false).ok) << "no unit record";
}

TEST_F(PartySetup, NewPlayerHpStaysWithinOneAndTheOldEffectiveHp) {
    floor(kRooms);
    // A reference into the shared status data: the saved hp is both the input of place_party and
    // the place where the limited value is written back.
    auto& status = data::status_data().parsed();
    ASSERT_TRUE(battle().party.place_party(kHero, {2, 2}, 4, 5).unit);
    // The upper limit is read from the unit already on the floor, so a first placement has to come
    // before the cases.
    const double max_hp = battle().party.current_player_unit()->max_hp();
    const struct {
        double hp;
        double want;
    } cases[] = {{0.2, 1.0}, {1e9, max_hp}, {2.5, 2.5}};
    // 0.2 is raised to 1, 1e9 falls to the maximum and 2.5 lies between the two and stays.
    for (const auto& c : cases) {
        status.hp = c.hp;
        const auto placed = battle().party.place_party(kHero, {2, 2}, 4, 1);
        ASSERT_TRUE(placed.unit);
        EXPECT_DOUBLE_EQ(status.hp, c.want) << c.hp;
        EXPECT_EQ(std::count_if(battle().units.begin(), battle().units.end(),
                                [](const auto& e) { return e.second->is_player(); }),
                  1);
    }
    // Modes 0 and 1 enter behind a wait: the fade comes first.
    const auto waited = battle().party.place_party(kHero, {2, 2}, 4, 0);
    // The fake screen's chain records its steps in order, which lets the test look at the first,
    // the last and one in between.
    const auto* chain = dynamic_cast<dunvel::testing::fake_screen::chain*>(waited.chain.get());
    ASSERT_NE(chain, nullptr);
    ASSERT_FALSE(chain->steps.empty());
    EXPECT_EQ(chain->steps.front().kind, presentation_step_t::fade);
    EXPECT_EQ(chain->steps.back().kind, presentation_step_t::markers);
    // The player panel shows the placed character.
    const auto panel = std::find_if(chain->steps.begin(), chain->steps.end(),
                                    [](const auto& s) { return s.kind == presentation_step_t::player_panel; });
    ASSERT_NE(panel, chain->steps.end());
    EXPECT_EQ(panel->value, kHero);
}

TEST_F(PartySetup, HeldConditionsReportTheirPseudoConditions) {
    floor(kRooms);
    set_party_hooks({.on_conditions_changed = &record_changes});
    ASSERT_TRUE(battle().party.place_party(kHero, {2, 2}, 4, 5).unit);
    // The table belongs to the unit on the floor now. The next placement replaces that unit, so
    // the conditions must be carried over to the new one, and the pointer is not used after that.
    auto* table = battle().party.current_player_unit()->condition_passives_mut();
    ASSERT_NE(table, nullptr);
    data::insert_condition(*table, data::make_held_condition(0x24000010, 1, 5.0));
    data::insert_condition(*table, data::make_held_condition(0x24000011, 1, 5.0));
    data::insert_condition(*table, data::make_held_condition(0x24000035, 1, 5.0));
    // The first placement ran with the hook already set; clearing makes sure the list checked
    // below comes from the second.
    g_before.clear();
    const auto placed = battle().party.place_party(kHero, {2, 2}, 4, 5);
    ASSERT_TRUE(placed.unit);
    EXPECT_EQ(g_reported, placed.unit.get()) << "the placed unit is the one reported";
    EXPECT_EQ(g_before, (std::vector<uint32_t>{0x24000010}));
    EXPECT_EQ(g_after, (std::vector<uint32_t>{0x24000010, 0x24000011, 0x24000035, 0x24800001, 0x24800003}));
}

TEST_F(PartySetup, NextAndPreviousWrap) {
    auto& party = data::kdl_party_get().value;
    party = {10, 20, 30};
    const struct {
        int32_t current;
        bool next;
        int32_t want;
    } cases[] = {{30, true, 10}, {10, false, 30}, {20, true, 30}, {20, false, 10}, {99, true, 10}, {99, false, 30}};
    // With {10, 20, 30}, next from 30 wraps to 10 and previous from 10 wraps to 30. An id outside
    // the party, 99, goes to the first member on next and to the last on previous.
    for (const auto& c : cases) {
        data::set_ivalue(0, c.current);
        EXPECT_EQ(c.next ? next_active_player() : prev_active_player(), c.want) << c.current;
        EXPECT_EQ(data::ivalue(0), c.want);
    }
    // A party of one has nobody to switch to, so both directions answer 0, as an empty party does.
    party = {10};
    data::set_ivalue(0, 10);
    EXPECT_EQ(next_active_player(), 0);
    EXPECT_EQ(prev_active_player(), 0);
    party.clear();
    EXPECT_EQ(next_active_player(), 0);
    EXPECT_FALSE(set_active_player(0).ok);
}

TEST_F(PartySetup, EqualPartyKeysEndStrictlyIncreasing) {
    auto a = make_valet(kValet, 1, 1);
    auto b = make_valet(kValet, 2, 1);
    battle().party.add_party_member(a);
    battle().party.add_party_member(b);
    // Adding a second time must neither duplicate a nor move it behind b: the chain keeps two
    // entries and b still holds the last key.
    battle().party.add_party_member(a);
    std::vector<party_key_t> keys;
    for (const auto& [key, member] : battle().party.chain) keys.push_back(key);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0] < keys[1]);
    // The position stored under a unit's id has to agree with the key it has in the chain.
    EXPECT_EQ(battle().party.positions.at(static_cast<int32_t>(b->id())), keys[1]);
    EXPECT_EQ(battle().party.list.size(), 2u);
    EXPECT_EQ(battle().party.chain_next(*a, false), b);
}

TEST_F(PartySetup, ScriptPlacesThePartysFirstCharacter) {
    EXPECT_FALSE(set_player_script(0, 0, 4)) << "empty party";
    data::kdl_party_get().value = {kHero};
    data::set_ivalue(0, 5);
    EXPECT_FALSE(set_player_script(0, 0, 4)) << "no battle instance";
    // The call failed for want of a battle, yet value 0 went from 5 to kHero: the active character
    // is set before the battle is looked up.
    EXPECT_EQ(data::ivalue(0), kHero);
    ASSERT_TRUE(initialize_battle(true, false));
    // The script works on running_system(), not on the fixture's battle(), so floor() would put
    // the map in the wrong place.
    running_system()->floor_map->map =
        std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(kRooms));
    EXPECT_TRUE(set_player_script(0, 0, 4));
    const auto player = running_system()->party.current_player_unit();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->cell_area().x0, 2) << "script coordinates are two less";
    release_battle();
}

TEST_F(PartySetup, ActorsOfNewUnitsAndObjects) {
    auto valet = make_valet(kValet, 4, 3);
    battle().party.add_party_member(valet);
    const auto chain = battle().presentation.make_unit_actor(*valet, 0);
    const auto* steps = dynamic_cast<dunvel::testing::fake_screen::chain*>(chain.get());
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->steps.size(), 2u);
    EXPECT_EQ(steps->steps[0].kind, presentation_step_t::valet_cockpit);
    EXPECT_EQ(steps->steps[1].kind, presentation_step_t::footer);
    // A reference into the screen's list of actors, so it is read before the next make_unit_actor
    // call adds to that list.
    const unit_actor_init_t& init = services.last_screen.lock()->actors.back();
    EXPECT_EQ(init.unit_id, static_cast<int32_t>(valet->id()));
    EXPECT_EQ(init.appearance, 12);
    EXPECT_EQ(init.x, 4);
    EXPECT_EQ(init.y, 3);
    const auto during_play = battle().presentation.make_unit_actor(*valet, 2);
    EXPECT_EQ(dynamic_cast<dunvel::testing::fake_screen::chain*>(during_play.get())->steps.size(), 1u)
        << "no cockpit during play";

    auto enemy = make_enemy();
    battle().presentation.make_unit_actor(*enemy, 0);
    EXPECT_EQ(services.last_screen.lock()->actors.back().appearance, 7);
    EXPECT_EQ(services.last_screen.lock()->actors.back().enemy, 1);

    // A failed actor gives a driven node.
    services.last_screen.lock()->fail_actors = true;
    const auto driven = battle().presentation.make_unit_actor(*enemy, 0);
    EXPECT_EQ(dynamic_cast<dunvel::testing::fake_screen::chain*>(driven.get())->name, "driven");
}

}  // namespace
}  // namespace unittest
