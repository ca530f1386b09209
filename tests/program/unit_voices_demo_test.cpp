// The voices of hunger and of a death on the demo floor, in the program's
// composition: the traveller's Dark Pact costs her food until she says she
// is hungry and then that she has nothing left, and a slime the pact
// poisoned cries out when its poison fells it at its turn end. Each line is
// the one the demo's voice table holds for the speaker's type and the kind;
// the speech plays them through a stand-in of the sound side that plays
// what that table holds.
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_runner.h"
#include "battle/orders/act_suborders.h"
#include "battle/step/turn_ends.h"
#include "battle/step/turn_support.h"
#include "battle/system/battle_screen.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "device/sound_buffer.h"
#include "engine/hook_slot.h"
#include "interface/actors/speech.h"
#include "interface/battle_showcase.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace unit_voices_demo_test {

using namespace dunvel;

constexpr int32_t kDarkPact = 0x10000052, kSlime = 100, kTraveller = 10;
constexpr uint32_t kPoison = 0x24000001;

// Plays a line when the demo's voice table has it, noting its key and the
// sounds that come with it.
struct table_voices final : Interface::speech_sound_i {
    std::vector<uint32_t> played;
    std::vector<std::string> sounds;
    double now() override { return clock; }
    bool play_line(const Interface::voice_line_t& line) override {
        const uint32_t packed = sound::pack_voice_id({line.speaker, line.variant, line.kind});
        if (!sound::find_voiceinf(packed)) return false;
        played.push_back(packed);
        return true;
    }
    std::optional<Interface::voice_line_t> play_one_of(const std::vector<Interface::voice_line_t>& lines) override {
        for (const Interface::voice_line_t& line : lines)
            if (play_line(line)) return line;
        return std::nullopt;
    }
    void play_sound(const char* name) override { sounds.emplace_back(name); }
    double clock = 0.0;
};

uint32_t key(int32_t speaker, int32_t kind) {
    return sound::pack_voice_id({static_cast<uint32_t>(speaker), 0, static_cast<uint32_t>(kind)});
}
std::string line_name(int32_t speaker, int32_t kind) {
    const auto record = sound::find_voiceinf(key(speaker, kind));
    return record ? std::string(record.main_name()) : std::string();
}

class ProgramUnitVoices : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        Interface::advance_battle_showcase(1.0 / 60.0);
        system = battle::running_system();
        ASSERT_NE(system, nullptr);
        player = battle::party_of(*system).current_player_unit();
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player->info().id(), kTraveller);
        settle();
    }
    void settle() {
        for (int frame = 0; frame < 600 && !battle::presentation_of(*system).screen->main_driver_idle(); ++frame)
            Interface::advance_battle_showcase(1.0 / 60.0);
    }
    // A slime on a free cell beside the traveller, who faces it.
    std::shared_ptr<battle::unit::unit_t> slime_in_front() {
        const battle::unit::rect_t at = player->cell_area();
        for (int32_t d = 0; d < 8; ++d) {
            const horizontal_t<int> s = stratum::dir_offset(d);
            if (!free_cell(*system, at.x0 + s.x, at.z0 + s.y)) continue;
            player->set_dir(d);
            return battle::spawner_of(*system)
                .add_enemy(info::find_unitinf(kSlime), {at.x0 + s.x, at.z0 + s.y}, (d + 4) % 8, 0, 30, false, false,
                           true, {}, false, 0)
                .unit;
        }
        return nullptr;
    }
    // The traveller's Dark Pact; its orders, and the voices its food display carries.
    std::pair<battle::logic::orders_t, std::vector<sound::voice_request_t>> dark_pact() {
        battle::logic::use_t use(info::find_skillinf(kDarkPact), 0, 0, {}, false);
        battle::logic::orders_t orders;
        battle::logic::act_ptr act;
        const uint8_t mode = 3;
        (void)battle::logic::execute_actions(orders, act, *player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                             nullptr, nullptr, 0, 0);
        std::vector<sound::voice_request_t> voices;
        if (act)
            for (const auto& suborder : act->suborders)
                if (const auto* shown = dynamic_cast<const battle::act::show_consumed_t*>(suborder.get()))
                    if (shown->voices) voices.insert(voices.end(), shown->voices->begin(), shown->voices->end());
        return {std::move(orders), std::move(voices)};
    }
    // Plays the orders on the floor's screen and lets the speech run.
    table_voices play(const battle::act::order_list_t& orders) {
        table_voices voices;
        Interface::speech_busy_table().clear();
        dunvel::scoped_hook hook(&Interface::set_speech_sound, &voices);
        battle::act::play_orders(*battle::presentation_of(*system).screen, orders);
        for (int frame = 0; frame < 600; ++frame) {
            Interface::advance_battle_showcase(1.0 / 60.0);
            voices.clock += 1.0 / 60.0;
        }
        return voices;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    battle::system_t* system = nullptr;
    std::shared_ptr<battle::unit::player_unit_t> player;
};

TEST_F(ProgramUnitVoices, TheTravellerSaysSheIsHungryAndThenThatHerFoodIsGone) {
    ASSERT_EQ(battle::player_satiety(), 100);
    const auto slime = slime_in_front();
    ASSERT_NE(slime, nullptr);
    const struct {
        int32_t food;
        std::vector<sound::voice_request_t> voices;
        const char* line;
    } pacts[] = {
        {60, {}, ""},
        {20, {{kTraveller, 0, 33}}, "Or00033"},
        {0, {{kTraveller, 0, 34}}, "Or00034"},  // 20 less 40, read as none left
    };
    for (const auto& pact : pacts) {
        SCOPED_TRACE(pact.food);
        (void)slime->set_hp(30.0, false);
        auto [orders, voices] = dark_pact();
        EXPECT_EQ(battle::player_satiety(), pact.food) << "each pact costs 40 of the food";
        EXPECT_EQ(voices, pact.voices);
        const table_voices heard = play(battle::act::order_list_t(orders.begin(), orders.end()));
        if (voices.empty()) continue;
        EXPECT_EQ(line_name(kTraveller, voices.front().kind), pact.line);
        EXPECT_NE(std::find(heard.played.begin(), heard.played.end(), key(voices.front().speaker, voices.front().kind)),
                  heard.played.end())
            << "the line played";
        EXPECT_NE(std::find(heard.sounds.begin(), heard.sounds.end(), "sc025"), heard.sounds.end())
            << "with the hunger's sound";
    }
}

TEST_F(ProgramUnitVoices, APoisonedSlimeCriesOutWhenItsPoisonFellsIt) {
    const auto slime = slime_in_front();
    ASSERT_NE(slime, nullptr);
    (void)slime->set_hp(30.0, false);
    auto [pact_orders, hunger] = dark_pact();
    play(battle::act::order_list_t(pact_orders.begin(), pact_orders.end()));
    ASSERT_TRUE(slime->alive());
    ASSERT_TRUE(slime->kind_has_id(kPoison)) << "the pact poisoned the slime";

    // A turn end the slime survives, and the one that fells it.
    (void)slime->set_hp(15.0, false);
    const struct {
        double hp_after;
        bool falls;
    } turn_ends[] = {{5.0, false}, {0.0, true}};
    for (const auto& turn : turn_ends) {
        SCOPED_TRACE(turn.hp_after);
        battle::act::order_list_t orders;
        battle::logic::enemy_turn_end(*slime, orders, nullptr, 1);
        std::vector<sound::voice_request_t> spoken;
        for (const auto& order : orders)
            if (const auto* speak = dynamic_cast<const battle::act::speak_t*>(order.get()); speak && speak->voices)
                spoken.insert(spoken.end(), speak->voices->begin(), speak->voices->end());
        EXPECT_EQ(std::max(slime->hp(), 0.0), turn.hp_after) << "the poison takes 10 a turn end";
        EXPECT_EQ(battle::units_of(*system).count(static_cast<int32_t>(slime->id())) == 0, turn.falls);
        if (!turn.falls) {
            EXPECT_TRUE(spoken.empty());
            continue;
        }
        ASSERT_EQ(spoken, (std::vector<sound::voice_request_t>{{kSlime, 0, 16}}));
        EXPECT_EQ(line_name(kSlime, 16), "Ch00016");
        const table_voices heard = play(orders);
        EXPECT_EQ(heard.played, std::vector<uint32_t>{key(kSlime, 16)});
    }
}

// What the rules note of a target's reaction is what the target says: the
// pact's blow fells a slime, a kind with battle voices, at the hand of the
// other side, so it reacts with kind 17, and playing the pact's action plays
// the slime's line of that kind.
TEST_F(ProgramUnitVoices, TheSlimeThePactFellsSaysItsReaction) {
    const auto slime = slime_in_front();
    ASSERT_NE(slime, nullptr);
    (void)slime->set_hp(10.0, false);
    battle::logic::use_t use(info::find_skillinf(kDarkPact), 0, 0, {}, false);
    battle::logic::orders_t orders;
    battle::logic::act_ptr act;
    const uint8_t mode = 3;
    (void)battle::logic::execute_actions(orders, act, *player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                         nullptr, nullptr, 0, 0);
    ASSERT_NE(act, nullptr);
    const battle::act::subject_t* target = nullptr;
    for (const battle::act::subject_t& subject : act->subjects)
        if (subject.unit_id == slime->id()) target = &subject;
    ASSERT_NE(target, nullptr);
    ASSERT_LT(slime->hp(), 1.0);
    EXPECT_EQ(target->voices, std::vector<int32_t>{17});
    EXPECT_EQ(line_name(kSlime, 17), "Ch00017");
    const table_voices heard = play(battle::act::order_list_t(orders.begin(), orders.end()));
    EXPECT_NE(std::find(heard.played.begin(), heard.played.end(), key(kSlime, 17)), heard.played.end())
        << "the slime's reaction line played";
}

// A unit without battle voices says nothing of its hunger or its death, and
// no other query id has a line.
TEST_F(ProgramUnitVoices, OnlyKindsWithBattleVoicesAnswerAndOnlyForTheirKinds) {
    const auto slime = slime_in_front();
    ASSERT_NE(slime, nullptr);
    std::shared_ptr<battle::unit::unit_t> imp;  // a stone imp, a kind without battle voices
    const stratum::implement_t& floor = *battle::floor_map_of(*system)->map;
    for (int32_t z = 0; z < static_cast<int32_t>(floor.height()) && !imp; ++z)
        for (int32_t x = 0; x < static_cast<int32_t>(floor.width()) && !imp; ++x)
            if (free_cell(*system, x, z))
                imp = battle::spawner_of(*system)
                          .add_enemy(info::find_unitinf(103), {x, z}, 0, 0, 30, false, false, true, {}, false, 0)
                          .unit;
    ASSERT_NE(imp, nullptr);
    battle::logic::turn_hooks_i& hooks = battle::logic::turn_hooks();
    const struct {
        const battle::unit::unit_t* unit;
        int32_t id;
        std::vector<sound::voice_request_t> voices;
    } cases[] = {
        {player.get(), 33, {{kTraveller, 0, 33}}},
        {player.get(), 34, {{kTraveller, 0, 34}}},
        {player.get(), 16, {{kTraveller, 0, 16}}},
        {player.get(), 8, {}},
        {slime.get(), 16, {{kSlime, 0, 16}}},
        {slime.get(), 14, {}},
        {imp.get(), 16, {}},
        {imp.get(), 33, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hooks.unit_voices(*c.unit, c.id), c.voices) << c.unit->info().id() << " asked for " << c.id;
}

}  // namespace unit_voices_demo_test
