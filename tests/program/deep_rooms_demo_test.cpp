// The deep rooms as a player reaches them: down the hall's stairs and the
// rooms below, through the camp twice, onto the last floor with the
// companion beside the traveller. There an imp, the counter-striker, stands
// beside the traveller, who strikes it with Enter until it falls: each of
// its counters is told in the battle log as the imp striking back, and its
// fall tells each gain of experience once, one line for the traveller and one
// for the companion. So does the fall of a weakened bat that the companion
// fells while the traveller waits.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/floor/player_unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/main/battle_main.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "data/unit_table.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "script/host/script_vars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace deep_rooms_demo_test {

using namespace playtest;
using namespace demo_steps;

constexpr int32_t kImp = 119, kBat = 104, kWarden = 51, kCompanion = 50;

dunvel::Interface::implement_t* screen_implement() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw : nullptr;
}
// The battle log's lines so far.
std::vector<std::string> battle_log() {
    std::vector<std::string> lines;
    if (auto* implement = screen_implement(); implement && implement->cockpit_raw)
        for (const auto& entry : implement->cockpit_raw->log_history) lines.push_back(entry.text.str());
    return lines;
}

struct seen_t {
    bool reached = false;
    bool imp_fell = false, bat_fell = false;
    std::vector<std::string> fight;    // every line of the fight with the imp
    std::vector<std::string> felling;  // the lines of the blow that felled it
    std::vector<std::string> bat;      // the lines of the turns the bat fell in
};
seen_t g_seen;

play_t fight_in_the_deep_rooms(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    DOWN_THE_STAIRS(d, 2);
    DOWN_THE_STAIRS(d, 3);
    PLAY_ASSERT(battle::floor_record_of(*battle::running_system())->serial == 3003);
    PLAY_ASSERT(valet_on_floor(kCompanion));
    g_seen.reached = true;

    // The floor's own enemies leave but the warden (its fall would clear
    // the floor), so that only the imp fights; it stands beside the player.
    battle::system_t& system = *battle::running_system();
    std::vector<int32_t> gone;
    for (const auto& [id, unit] : battle::units_of(system))
        if (unit && unit->enemy_byte() != 0 && unit->info_id() != kWarden) gone.push_back(id);
    for (const int32_t id : gone) {
        (void)battle::units_of(system).erase(id);
        if (auto* implement = screen_implement()) implement->erase_actor(static_cast<dunvel::gameid::UNIT_ID>(id));
    }
    std::shared_ptr<battle::unit::unit_t> imp;
    for (const arrow_t& a : kArrows)
        if (!imp && free_cell(after(a)))
            imp = battle::spawner_of(system)
                      .add_enemy(dunvel::info::find_unitinf(kImp), {after(a).x, after(a).z}, 4, 1,
                                 static_cast<int32_t>(0x80000000u), false, false, false, {}, false, 0)
                      .unit;
    PLAY_ASSERT(imp != nullptr);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    PLAY_UNTIL(d, player_may_act(), 600);

    const size_t first = battle_log().size();
    size_t felling = first;
    for (int blow = 0; blow < 30 && imp->alive(); ++blow) {
        // The traveller stays up whatever the counters take.
        (void)player()->set_hp(player()->max_hp(), false);
        felling = battle_log().size();
        STRIKE(d, imp);
    }
    g_seen.imp_fell = !imp->alive();
    for (int i = 0; i < 30; ++i) co_await d.frame();
    const std::vector<std::string> log = battle_log();
    g_seen.fight.assign(log.begin() + static_cast<std::ptrdiff_t>(first), log.end());
    g_seen.felling.assign(log.begin() + static_cast<std::ptrdiff_t>(felling), log.end());

    // A bat at 1 HP beside the companion, out of the traveller's reach; the
    // traveller waits (Space held with Enter) until the companion fells it.
    std::shared_ptr<battle::unit::unit_t> companion, bat;
    for (const auto& [id, unit] : battle::units_of(system))
        if (const auto* valet = dynamic_cast<const battle::unit::valet_unit_t*>(unit.get());
            valet && valet->valet_id() == kCompanion)
            companion = unit;
    PLAY_ASSERT(companion != nullptr);
    for (const arrow_t& a : kArrows) {
        const cell_t c{cell_of(*companion).x + a.step.x, cell_of(*companion).z + a.step.z};
        if (!bat && free_cell(c) && distance(c, cell_of(*player())) > 1)
            bat = battle::spawner_of(system)
                      .add_enemy(dunvel::info::find_unitinf(kBat), {c.x, c.z}, 4, 1, static_cast<int32_t>(0x80000000u),
                                 false, false, false, {}, false, 0)
                      .unit;
    }
    PLAY_ASSERT(bat != nullptr);
    (void)bat->set_hp(1.0, false);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    const size_t waited = battle_log().size();
    for (int turn = 0; turn < 6 && bat->alive(); ++turn) {
        const uint32_t started = player_turn();
        d.press(kSpace);
        co_await d.frame();
        d.tap(kEnter);
        PLAY_UNTIL(d, player_turn() != started, 240);
        d.release(kSpace);
        PLAY_UNTIL(d, player_may_act(), 600);
    }
    g_seen.bat_fell = !bat->alive();
    for (int i = 0; i < 30; ++i) co_await d.frame();
    const std::vector<std::string> later = battle_log();
    g_seen.bat.assign(later.begin() + static_cast<std::ptrdiff_t>(waited), later.end());
}

// The lines of experience among `lines`: one for the traveller, then one for
// the companion, each told once.
void expect_each_gain_once(const std::vector<std::string>& lines, const char* when) {
    std::vector<std::string> gains;
    for (const std::string& line : lines)
        if (line.find(" experience.") != std::string::npos) gains.push_back(line);
    ASSERT_EQ(gains.size(), 2u) << when << ": " << ::testing::PrintToString(lines);
    EXPECT_EQ(gains[0].rfind("[80ffff]Hina[] gained ", 0), 0u) << when << ": " << gains[0];
    EXPECT_EQ(gains[1].rfind("[80ffff]Slime Pup[] gained ", 0), 0u) << when << ": " << gains[1];
}

class DeepRooms : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_seen = {};
    }
};

TEST_F(DeepRooms, TheImpsCountersAreToldAndEachFallTellsEachGainOnce) {
    driver_t driver(&fight_in_the_deep_rooms);
    run(driver, 60 * 60 * 6);
    EXPECT_TRUE(driver.finished());
    ASSERT_TRUE(g_seen.reached) << "the play reached the deep rooms with the companion";
    ASSERT_TRUE(g_seen.imp_fell) << ::testing::PrintToString(g_seen.fight);

    // The imp's own lines other than its wounds and its fall: each is its
    // counter, told as a blow struck back.
    std::vector<std::string> told;
    for (const std::string& line : g_seen.fight)
        if (line.rfind("[ff8000]Imp[]", 0) == 0 && line.find(" took ") == std::string::npos &&
            line.find(" was defeated.") == std::string::npos)
            told.push_back(line);
    EXPECT_FALSE(told.empty()) << "the imp struck back: " << ::testing::PrintToString(g_seen.fight);
    for (const std::string& line : told) EXPECT_EQ(line, "[ff8000]Imp[] strikes back!");

    // The traveller's felling blow and the companion's: one line of
    // experience for each of the two.
    expect_each_gain_once(g_seen.felling, "the imp's fall");
    ASSERT_TRUE(g_seen.bat_fell) << ::testing::PrintToString(g_seen.bat);
    expect_each_gain_once(g_seen.bat, "the bat's fall");
}

}  // namespace deep_rooms_demo_test
