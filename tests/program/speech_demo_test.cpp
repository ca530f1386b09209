// The party speaks on the demo floor, in the program's composition: the
// player's Shove opens with a call-out from the demo's voice table, and the
// slime valet of the party answers it a moment later (the demo's reply
// table). The speech plays its lines through a stand-in of the sound side
// that plays what the demo's voice table holds, on a clock of its own.
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_runner.h"
#include "battle/system/battle_screen.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "device/sound_buffer.h"
#include "demo_floor_fixture.h"
#include "engine/hook_slot.h"
#include "interface/battle_showcase.h"
#include "interface/actors/speech.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace speech_demo_test {

using namespace dunvel;

// kPlayerType and kSlimeValet serve as speakers, the first part of a voice key; kCallOut and
// kAnswer are line kinds, its last part.
constexpr int32_t kShove = 0x10000053, kEnemy = 100, kSlimeValet = 50;
constexpr uint32_t kPlayerType = 10, kCallOut = 8, kAnswer = 16;

// Plays a line when the demo's voice table has it, noting when.
struct table_voices final : Interface::speech_sound_i {
    // Moved on only by the test's frame loop, so the noted times count frames and do not depend on
    // how fast the machine runs.
    double clock = 0.0;
    std::vector<std::pair<double, uint32_t>> played;  // {time, voice key}
    double now() override { return clock; }
    // A line the table lacks returns false and leaves no trace, so `played` holds just the lines
    // that have a voice.
    bool play_line(const Interface::voice_line_t& line) override {
        const uint32_t key = sound::pack_voice_id({line.speaker, line.variant, line.kind});
        if (!sound::find_voiceinf(key)) return false;
        played.emplace_back(clock, key);
        return true;
    }
    // Takes the first candidate the table holds, in the order given, with no random pick, so that
    // every run plays the same line.
    std::optional<Interface::voice_line_t> play_one_of(const std::vector<Interface::voice_line_t>& lines) override {
        for (const Interface::voice_line_t& line : lines)
            if (play_line(line)) return line;
        return std::nullopt;
    }
    void play_sound(const char*) override {}
};

class ProgramSpeech : public programtest::demo_floor_fixture {
protected:
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramSpeech, ThePlayersCallOutIsAnsweredByTheValet) {
    // The valet is made active and created before the first frame is advanced, since the party is
    // looked up right after that frame and must already hold it.
    data::set_valet_active(kSlimeValet, true);
    ASSERT_TRUE(data::get_or_create_valet(kSlimeValet, 1).first);
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::player_unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(battle::party_of(*system).find_party_member(kSlimeValet, false), nullptr)
        << "the valet entered with the player";

    // Lets what the screen is already playing finish, for at most 600 frames of 1/60 s (ten
    // seconds), before the floor is changed by hand.
    for (int frame = 0; frame < 600 && !battle::presentation_of(*system).screen->main_driver_idle(); ++frame)
        Interface::advance_battle_showcase(1.0 / 60.0);

    // An enemy in front of the player.
    std::optional<int32_t> facing;
    const battle::unit::rect_t at = player->cell_area();
    // The first direction with a free cell wins; with none, `facing` stays empty and the assertion
    // stops the test before it is dereferenced.
    for (int32_t d = 0; d < 8 && !facing; ++d) {
        const horizontal_t<int> s = stratum::dir_offset(d);
        if (free_cell(*system, at.x0 + s.x, at.z0 + s.y)) facing = d;
    }
    ASSERT_TRUE(facing.has_value());
    const horizontal_t<int> s = stratum::dir_offset(*facing);
    player->set_dir(*facing);
    // The enemy's direction is four of the eight steps on from the player's, wrapped: 6 gives 10 %
    // 8 = 2.
    const auto enemy = battle::spawner_of(*system)
                           .add_enemy(info::find_unitinf(kEnemy), {at.x0 + s.x, at.z0 + s.y}, (*facing + 4) % 8, 0, 30,
                                      false, false, true, {}, false, 0)
                           .unit;
    ASSERT_NE(enemy, nullptr);

    // The table outlives a single speech, so entries left by the frames already run are dropped
    // first.
    Interface::speech_busy_table().clear();
    battle::logic::use_t use(info::find_skillinf(kShove), 0, 0, {}, false);
    battle::logic::orders_t orders;
    battle::logic::act_ptr act;
    const uint8_t mode = 3;
    (void)battle::logic::execute_actions(orders, act, *player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                         &enemy, nullptr, 0, 0);
    ASSERT_NE(act, nullptr);
    // Who answers is settled when the action is executed, before anything plays: exactly one
    // entry, joining the call's kind, the valet and the answer's kind.
    EXPECT_EQ(act->user.speakers, (std::set<uint32_t>{Interface::reply_entry(kCallOut, kSlimeValet, kAnswer)}))
        << "the valet on the floor answers the call-out";

    table_voices voices;
    std::optional<dunvel::scoped_hook> voices_hook;
    // In place before the orders play, and declared after `voices`, so that it is destroyed before
    // the object it points to.
    voices_hook.emplace(&Interface::set_speech_sound, &voices);
    battle::act::play_orders(*battle::presentation_of(*system).screen,
                             battle::act::order_list_t(orders.begin(), orders.end()));
    for (int frame = 0; frame < 600 && voices.played.size() < 2; ++frame) {
        Interface::advance_battle_showcase(1.0 / 60.0);
        // Advanced after the frame, so a line played in the loop's first frame is noted at 0 and
        // one played in the sixteenth at 15/60 = 0.25.
        voices.clock += 1.0 / 60.0;
    }
    voices_hook.reset();

    const uint32_t call = sound::pack_voice_id({kPlayerType, 0, kCallOut});
    const uint32_t answer = sound::pack_voice_id({kSlimeValet, 0, kAnswer});
    EXPECT_EQ(std::string(sound::find_voiceinf(call).main_name()), "Or00028");
    // Fatal on a mismatch, because the checks below index both entries.
    ASSERT_EQ(voices.played.size(), 2u) << "the call-out and its answer";
    EXPECT_EQ(voices.played[0].second, call);
    EXPECT_EQ(voices.played[1].second, answer);
    // The small tolerance absorbs the rounding gathered by adding 1/60 again and again.
    EXPECT_GE(voices.played[1].first - voices.played[0].first, 0.25 - 1e-9) << "the answer waits for the call";
    // The bound is 17.5 frames: a gap of 15, 16 or 17 frames passes, one of 18 (0.3 s) fails.
    EXPECT_LT(voices.played[1].first - voices.played[0].first, 0.25 + 2.5 / 60.0);
}

}  // namespace speech_demo_test
