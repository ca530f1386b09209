// A seeded battle of 200 world turns with the follow-up rules and the enemy
// reactions in place: the player counters by chance (passive 90), the
// enemies doze off by chance (passive 84) and wake beside the party, and the
// NPCs keep their memories. The same seed gives the same records twice: the
// orders of every step, the act actions' subjects, and where every unit
// stands and whether it sleeps.
#include "battle/exec/rule_executor.h"
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/rules/enemy_reactions.h"
#include "battle/rules/target_follow_up.h"
#include "battle/rules/thrown_items.h"
#include "battle/step/command_step.h"
#include "battle/step/move_step.h"
#include "battle/step/turn_ends.h"
#include "battle/step/turn_support.h"
#include "battle/rules/cell_rules.h"
#include "engine/rules_random.h"
#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <typeinfo>
#include <string>
#include <vector>

namespace reaction_determinism_test {

using namespace ruletest;

constexpr int32_t kHalfCounter = 0x30000090;  // passive 90, value 0.5
constexpr int32_t kHalfSleep = 0x30000091;    // passive 84, chance 0.5

// Passes the command step's hooks on to the real rules. apply_condition_changes needs its logic::
// prefix: unqualified, the name would find the member itself and the call would never end.
struct follow_hooks_t : command_hooks_i {
    void follow_up(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject) override {
        follow_up_target(ctx, target, subject);
    }
    void party_conditions(exec_context_t& ctx) override { party_conditions_on_use(ctx); }
    void apply_condition_changes(exec_context_t& ctx, actor_state_t& state) override {
        logic::apply_condition_changes(ctx, state);
    }
    void player_view(exec_context_t& ctx) override { player_view_rules(ctx); }
    void throw_held_item(exec_context_t& ctx) override { throw_held_item_rules(ctx); }
};

// Does the same for the turn end. Here both calls need logic::, since each member has the name of
// the rule it forwards to.
struct reaction_hooks_t : turn_hooks_i {
    bool enemy_sleep_check(unit::unit_t& enemy, order_list_t& orders, const unit::unit_t* commander) override {
        return logic::enemy_sleep_check(enemy, orders, commander);
    }
    void enemy_rain_reaction(unit::unit_t& enemy, order_list_t& orders) override {
        logic::enemy_rain_reaction(enemy, orders);
    }
};

class ReactionDeterminism : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btCondition", datatest::fld_file(rule_conditions() +
                                                     "0x24000019 0 0 0 0 0 3 3 3 3 3 3 3 3 3 3 3 3 0 0 0 0 0\n"));
        // The usual rows stay and the test's own follow them. The 0.5 sits in the eighth column
        // for passive 90 and in the ninth for passive 84.
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x24000019 1 0 200 0 0 0 0 0 0 0\n"
                                                                     "0x30000090 1 0 90 0 0 0 0.5 0 0 0\n"
                                                                     "0x30000091 1 0 84 0 0 0 0 0.5 0 0\n"));
        reload_rules();
        command.emplace(&set_command_hooks, &follow);
        turn.emplace(&set_turn_hooks, &reactions);
    }
    // Takes the hooks out in reverse order, while the objects they point to and the base fixture
    // still exist.
    void TearDown() override {
        turn.reset();
        command.reset();
        RuleFloorFixture::TearDown();
    }

    // One battle of the seed: what every act action of every step records.
    std::vector<std::string> run(uint32_t seed) {
        // Both runs share one process, so what a battle leaves behind is put back first: the
        // system, the id counter, the game data and the rules' generator.
        system.reset();
        counter = 1;  // the same unit ids
        data::reset_game_data();
        // The seed fills the first state word alone. The other three are the usual xor128
        // constants, so the state is never all zero, a state an xorshift cannot leave.
        dunvel::xor128_rules() = dunvel::xor128_engine{seed, 362436069u, 521288629u, 88675123u};
        // The script has its own generator: the player's choices stay the same however many
        // numbers the rules draw.
        Xorshift::xorshift_t<64> rng(0x9E3779B97F4A7C15ull ^ seed);
        // Two rooms joined by a corridor; the enemies start in the far one.
        floor({"###############", "#00000#...#111#", "#00000a...b111#", "#00000#...#111#", "###############"});
        auto player = make_player();
        player->move_to(13, 2);
        battle().party.current_player = player;
        battle().party.list.push_back(player);
        (void)player->table_passive_query(kHalfCounter, 1e9);
        for (int i = 0; i < 4; ++i) {
            auto enemy = make_enemy();
            // Gives (1, 1), (2, 3), (3, 1) and (4, 3), all in the left room, while the player
            // starts at the far side of the right one.
            enemy->move_to(1 + i, 1 + 2 * (i % 2));
            (void)enemy->table_passive_query(kHalfSleep, 1e9);
        }
        std::vector<std::string> records;
        for (int turn = 0; turn < 200; ++turn) {
            // Two draws a turn whether or not the player walks, so the script never shifts: a
            // direction from 0 to 7, then a walk in about one turn of three.
            const int32_t dir = static_cast<int32_t>(rng.next() % 8);
            const bool walk = rng.next() % 3 == 0;
            command_fn_t step;
            // Without a walk, step stays empty and step_command's last argument is true instead.
            // For a blocked direction the lambda returns false before move_step is reached.
            if (walk)
                step = [&, dir](order_list_t& orders, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) {
                    return can_step(*player, dir, 0) && move_step(orders, *player, 0, 0, dir, true);
                };
            const order_list_t orders = step_command(*player, step, false, !walk);
            std::string line = std::to_string(turn) + ":";
            for (const auto& order : orders) {
                if (!order) continue;
                // typeid on a reference to a polymorphic object gives its dynamic type. The text
                // is implementation-defined, which is enough for a comparison within one process.
                const act::order_t& shown = *order;
                line += std::string(" ") + typeid(shown).name();
                // Other orders leave just their type name. An action adds its user, its skill id
                // or 0, and each subject's unit and level, as in <1:0 2/1>.
                const auto* act = dynamic_cast<const act::action_t*>(order.get());
                if (!act) continue;
                line += "<" + std::to_string(act->user.unit_id) + ":" + std::to_string(act->skill ? act->skill.id() : 0);
                for (const act::subject_t& s : act->subjects)
                    line += " " + std::to_string(s.unit_id) + "/" + std::to_string(s.level);
                line += ">";
            }
            // Where everyone stands and who sleeps.
            for (const auto& [id, unit] : battle().units)
                if (unit)
                    line += " " + std::to_string(id) + "@" + std::to_string(unit->cell_area().x0) + "," +
                            std::to_string(unit->cell_area().z0) + (unit->kind_has_id(kSleepCondition) ? "z" : "");
            // Stored before the healing and the next turn's start, so the line shows the state the
            // step left.
            records.push_back(std::move(line));
            // Nobody leaves: hits are undone so the battle goes on.
            for (const auto& [id, unit] : battle().units)
                if (unit) (void)unit->set_hp(unit->max_hp(), false);
            (void)player_turn_start(battle());
        }
        return records;
    }

    follow_hooks_t follow;
    reaction_hooks_t reactions;
    std::optional<dunvel::scoped_hook> command, turn;
};

TEST_F(ReactionDeterminism, TheSameSeedGivesTheSameActRecordsTwice) {
    for (const uint32_t seed : {7u, 119u}) {
        // The second run follows directly on the first, so anything the first leaves behind that
        // run does not reset can show up as a difference.
        const std::vector<std::string> first = run(seed);
        const std::vector<std::string> second = run(seed);
        EXPECT_EQ(first, second) << "seed " << seed;
        const bool slept = std::any_of(first.begin(), first.end(),
                                       [](const std::string& line) { return line.find('z') != std::string::npos; });
        EXPECT_TRUE(slept) << "seed " << seed << ": somebody dozed off";
    }
}

}  // namespace reaction_determinism_test
