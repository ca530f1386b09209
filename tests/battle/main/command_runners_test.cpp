// The unit command wrappers and the battle main object's command runners
// over the real step and executor: the command serial, the follow-up strike
// and its motion ids, the recorded command, the runners' endings, the
// queued actions with their partners, direct executions and the queue drain.
#include "attack_fixture.h"

#include "battle/orders/act_orders.h"
#include "battle/main/battle_main.h"
#include "battle/step/command_step.h"
#include "battle/exec/rule_executor.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/stratum_map.h"
#include "battle/exec/unit_command.h"
#include "battle/floor/unit_controllers.h"
#include "data/sections.h"
#include "engine/hook_slot.h"
#include "support/ascii_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace attacktest {
namespace {

namespace act = dunvel::battle::act;

constexpr int32_t kBasic = 0x220000F1;     // the plain attack: a basic use (byte 84 bit 7), fixed 10
constexpr int32_t kPaired = 0x22000421;    // fixed 10 with byte 82 bit 7: always a follow-up strike
constexpr int32_t kDirect = 0x22000422;    // executed directly (byte 87 bit 1)
constexpr int32_t kRepeatable = 0x22000423;  // executed directly and repeatable (byte 77 bit 5)
constexpr int32_t kPartner = 0x14000001;   // a partner skill, executed directly
constexpr int32_t kFixed1 = 0x22000424;    // basic uses of fixed 1, 2 and 3
constexpr int32_t kFixed2 = 0x22000425;
constexpr int32_t kFixed3 = 0x22000426;
constexpr int32_t kBasicGrant = 0x3100001D;  // passive 94: the basic action is kBasic
constexpr int32_t kStopper = 0x3100001E;   // passive 54: the unit cannot act
constexpr int32_t kDouble = 0x3100001F;    // passive 64: basic uses strike twice

class CommandRunners : public AttackFixture {
protected:
    void SetUp() override {
        AttackFixture::SetUp();
        // The rows differ only in f56, b77, b82, b84 and b87. The tests see f56 as the fixed
        // damage of a strike, so 10 takes the foe from 100 to 90, and the values 1, 2 and 3 let a
        // test tell strikes apart.
        data.write("btSkill", datatest::fld_file(std::string(
            "id:i32 mp:i8 :pad[1] tier:i16 action:i32 reach:u32 word5:i32 :pad[4] order:i32 kind:i32 c32:u8 c33:u8 "
            "c34:u8 c35:u8 race:u32 crit:i8 miss:i8 leth:i8 :pad[9] f52:f32 f56:f32 f60:f32 :pad[4] elem:i32 "
            ":pad[5] b77:u8 :pad[2] b80:u8 b81:u8 b82:u8 :pad[1] b84:u8 b85:u8 :pad[1] b87:u8\n") + R"(
# id       mp tier action reach      word5 order kind c32  c33 c34 c35 race crit miss leth f52 f56 f60 elem b77  b80 b81 b82  b84  b85 b87
0x14000001 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   10  1   -1   0    0   0   0    0    0   0x02
0x220000F1 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   10  1   -1   0    0   0   0    0xa0 0   0
0x22000421 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   10  1   -1   0    0   0   0x80 0    0   0
0x22000422 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   10  1   -1   0    0   0   0    0    0   0x02
0x22000423 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   10  1   -1   0x20 0   0   0    0    0   0x02
0x22000424 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   1   1   -1   0    0   0   0    0xa0 0   0
0x22000425 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   2   1   -1   0    0   0   0    0xa0 0   0
0x22000426 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   3   1   -1   0    0   0   0    0xa0 0   0
)"));
        // The fourth column is the passive's effect number (94, 54, 64), and the fifth is its
        // argument, used here only by 94 to name the skill that becomes the basic action.
        data.write("btPassive", datatest::fld_file(attack_passives() + "0x3100001D 1 0 94 0x220000F1 0 0 0 0 0 0 0\n" + "0x3100001E 1 0 54 0 0 0 0 0 0 0 0\n" +
                                                   "0x3100001F 1 0 64 0 0 0 0 0 0 0 0\n"));
        // Has to follow both writes, since the skills and passives the tests ask for exist only in
        // the tables just written.
        reload_rules();
        // The queue test searches the screen's records for the word LOSS from this document, so
        // changing the template or the name Reactor changes what that test must expect.
        data.write("btText", battletest::document(R"({
            "1": {"60": "Hero", "82": "Reactor"},
            "2": {"117": "ATK <unit>", "14": "LOSS <unit> <num>"}
        })"));
        btText::reset();
        // A 6 by 4 map with a 4 by 2 inside. The hero at (1, 1) and the foe at (2, 1) are
        // neighbours, so a strike reaches without a move.
        battle().floor_map->map = std::make_unique<dunvel::stratum::implement_t>(
            nullptr, nullptr, testsupport::ascii_generator({"######", "#....#", "#....#", "######"}));
        hero = plain(0x01, 1, 1);
        foe = plain(0x100, 2, 1, kReactor);
        // A round 100 lets the tests read the number of strikes from the loss, and it outlasts the
        // longest series here, four strikes of 10.
        set_hp(*foe, 100.0, 100.0);
    }
    void TearDown() override {
        // The main object was made from the fixture's system, so this share is given up before the
        // base class takes its own things down.
        main.reset();
        AttackFixture::TearDown();
    }
    // Leaders of kinds 10 and 20.
    std::string unit_rows() const override {
        // Adds to the base rows instead of replacing them, because the tests still need the kinds
        // the base defines.
        return AttackFixture::unit_rows() + row(10, 0, 20, 0, 0x20) + row(20, 0, 20, 0, 0x20);
    }
    // Makes the main object and sets it as the system's driver. Tests that use the runners call
    // this first; those that call the unit command wrappers directly leave main null.
    main_t& make_main() {
        main = pre_shared::make_self<main_t>(system.get(), 0, &system->main_state.saved_turns);
        system->driver = main;
        return *main;
    }
    // Counts the orders that are act::action_t or derive from it. The cast gives null for other
    // kinds of order, so a list may hold more entries than this returns.
    static size_t actions_in(const act::order_list_t& orders) {
        size_t n = 0;
        for (const auto& o : orders) n += dynamic_cast<const act::action_t*>(o.get()) != nullptr;
        return n;
    }

    std::shared_ptr<test_unit> hero, foe;
    std::shared_ptr<main_t> main;
};

TEST_F(CommandRunners, AUseWithASkillStepsTheSerialTwiceOneWithoutOnce) {
    const struct {
        int32_t skill;
        // How far one run moves the serial: one step for the command and one more when the use has
        // a skill. The follow-up strike of kPaired adds no third step.
        uint64_t steps;
    } cases[] = {{0, 1}, {kBasic, 2}, {kPaired, 2}};
    for (const auto& c : cases) {
        use_t use(c.skill ? skill(c.skill) : info::skillinf_t{}, 0, 0, {}, false);
        const uint64_t before = battle::command_serial();
        (void)run_unit_command(*hero, false, use);
        EXPECT_EQ(battle::command_serial() - before, c.steps) << std::hex << c.skill;
    }
}

TEST_F(CommandRunners, PassiveSixtyFourGivesABasicUseItsFollowUpStrike) {
    // Without the passive this is one strike of 10, from 100 to 90. The second run, with the
    // passive, strikes twice and leaves 70.
    use_t use(skill(kBasic), 0, 0, {}, false);
    const act::order_list_t single = run_unit_command(*hero, false, use);
    EXPECT_EQ(actions_in(single), 1u);
    EXPECT_EQ(foe->hp(), 90.0);
    // The motion of an unpaired strike is the reference for the branch below. The cast to a
    // reference throws if the first order is not an action.
    const uint32_t plain_motion = dynamic_cast<const act::action_t&>(*single.front()).motion_id;

    grant(*hero, kDouble);
    use_t again(skill(kBasic), 0, 0, {}, false);
    const act::order_list_t pair = run_unit_command(*hero, false, again);
    // An assert, because pair[0] and pair[1] are read next and a shorter list would be indexed
    // past its end.
    ASSERT_EQ(actions_in(pair), 2u);
    EXPECT_EQ(foe->hp(), 70.0);
    const auto& first = dynamic_cast<const act::action_t&>(*pair[0]);
    const auto& second = dynamic_cast<const act::action_t&>(*pair[1]);
    // Which branch runs depends on the motion that the rules gave the single strike. The paired
    // motions replace kAttackMotion only, so with another motion both strikes must keep it.
    if (plain_motion == kAttackMotion) {
        EXPECT_EQ(first.motion_id, kFirstStrikeMotionB);
        EXPECT_EQ(second.motion_id, kSecondStrikeMotion);
    } else {
        EXPECT_EQ(first.motion_id, plain_motion) << "only the attack motion is replaced";
        EXPECT_EQ(second.motion_id, plain_motion);
    }
}

// The rules' attack motion on every act action and, when asked, one more
// order of the same execution ahead of it.
class attack_motion_hooks final : public command_hooks_i {
public:
    // Runs for each strike while its orders are being built. Setting the motion here makes the
    // test independent of what the tables would choose, and what is pushed now stands before the
    // strike's own action.
    void player_view(exec_context_t& ctx) override {
        ctx.act->motion_id = kAttackMotion;
        if (extra) ctx.orders->push_back(std::make_shared<act::action_t>(ctx.act->user.system));
    }
    bool extra = false;
};

TEST_F(CommandRunners, OnlyAFirstStrikeOfOneOrderTakesThePairedMotions) {
    grant(*hero, kDouble);
    // Declared before the scoped hook that points at it, so it outlives the hook.
    attack_motion_hooks hooks;
    const dunvel::scoped_hook command_hooks_hook(&set_command_hooks, &hooks);
    // With one order per strike the pair gets its two special motions. With two orders per strike
    // both keep kAttackMotion, although the passive still makes the hero strike twice.
    const struct {
        bool extra;
        uint32_t first, second;
    } cases[] = {{false, kFirstStrikeMotionB, kSecondStrikeMotion}, {true, kAttackMotion, kAttackMotion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra ? "two orders per strike" : "one order per strike");
        hooks.extra = c.extra;
        use_t use(skill(kBasic), 0, 0, {}, false);
        const act::order_list_t orders = run_unit_command(*hero, false, use);
        // Collects only the motions of actions whose user is the hero. With the extra orders there
        // are four actions but still two strikes, so the added ones must stay out of the
        // comparison.
        std::vector<uint32_t> strikes;
        for (const auto& o : orders)
            if (const auto* a = dynamic_cast<const act::action_t*>(o.get()); a && a->user.unit_id == hero->id())
                strikes.push_back(a->motion_id);
        EXPECT_EQ(actions_in(orders), c.extra ? 4u : 2u);
        EXPECT_EQ(strikes, (std::vector<uint32_t>{c.first, c.second}));
    }
    // Two uses of two strikes at 10 each take 40 from 100.
    EXPECT_EQ(foe->hp(), 60.0) << "both pairs struck";
}

TEST_F(CommandRunners, AFallenOrFinishedBattleGetsNoFollowUp) {
    // Both reasons hold at once: the first strike of 10 uses up the foe's 10 HP, and a result is
    // already written. kPaired would otherwise bring a second action.
    set_hp(*foe, 10.0, 10.0);
    data::latest_result().value.latest = 3;
    use_t use(skill(kPaired), 0, 0, {}, false);
    EXPECT_EQ(actions_in(run_unit_command(*hero, false, use)), 1u);
    // Back to -1, which stands for no result, so that the value does not end the battle for a
    // later test.
    data::latest_result().value.latest = -1;
}

TEST_F(CommandRunners, APlayerCommandRecordsItsSkillOrTheNoSkillId) {
    use_t none(info::skillinf_t{}, 0, 0, {}, false);
    // run_player_use returns a callable. Calling it with these three variables carries out the
    // use, records the command on the player and returns a bool. empty_command takes the same
    // three and returns false.
    act::order_list_t orders;
    std::shared_ptr<act::action_t> made;
    FLICK_WEAPON flick = FLICK_NONE;
    (void)run_player_use(*hero, none)(orders, made, flick);
    EXPECT_EQ(hero->pc().command_kind, kNoSkillCommand);
    EXPECT_FALSE(hero->pc().command_flag);
    use_t basic(skill(kBasic), 0, 0, {}, false);
    EXPECT_TRUE(run_player_use(*hero, basic)(orders, made, flick));
    EXPECT_EQ(hero->pc().command_kind, kBasic);
    EXPECT_FALSE(empty_command(orders, made, flick));
}

TEST_F(CommandRunners, TheActCommandOfAPlayerNextToAnEnemyLowersItsHp) {
    main_t& m = make_main();
    // Makes the basic action kBasic, so the act command deals exactly 10 and the foe ends at 90.
    grant(*hero, kBasicGrant);
    advance_info info;
    // Starts at 1 so that the runner's change to 0 can be seen.
    info.accept_input = 1;
    const uint32_t turn = battle().turn.player;
    EXPECT_TRUE(m.run_act_command(*hero, false, &info));
    EXPECT_EQ(foe->hp(), 90.0);
    EXPECT_EQ(m.commands.last_command_kind, kSkillKind);
    EXPECT_EQ(m.after_step.phase, 0);
    EXPECT_EQ(info.accept_input, 0) << "the input is ended";
    EXPECT_EQ(battle().turn.player, turn + 1);
}

TEST_F(CommandRunners, TheRunnersStepTheSerialAndEndAsTheirKindSays) {
    main_t& m = make_main();
    advance_info info;
    info.accept_input = 1;
    act::order_list_t orders;

    // The serial keeps growing across commands, so it is read afresh before each runner and only
    // the difference is compared.
    uint64_t before = battle::command_serial();
    m.run_stay_command(orders, *hero, false, &info, -1);
    EXPECT_EQ(battle::command_serial() - before, 1u);
    // Guards the call to front() below, which needs a list that is not empty.
    ASSERT_FALSE(orders.empty());
    const auto* still = dynamic_cast<const act::still_t*>(orders.front().get());
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->dir, -1) << "the facing is kept";
    EXPECT_EQ(still->unit_id, hero->id());
    EXPECT_EQ(hero->pc().command_kind, kStayCommand);
    EXPECT_EQ(m.commands.last_command_kind, kStayKind);
    EXPECT_EQ(info.accept_input, 0);

    before = battle::command_serial();
    m.run_command(orders, *hero, false, &info, 2);
    EXPECT_EQ(battle::command_serial() - before, 1u);
    EXPECT_EQ(hero->pc().command_kind, kMoveCommand);
    EXPECT_EQ(m.commands.last_command_kind, kMoveKind);

    before = battle::command_serial();
    use_t use(skill(kBasic), 0, 0, {}, false);
    m.run_unit_action(orders, *hero, false, &info, use);
    EXPECT_EQ(battle::command_serial() - before, 2u) << "the wrapper steps it again for a use";
    EXPECT_EQ(m.commands.last_command_kind, kUnitActionKind);

    // The runners above left this at 0. It has to be 1 again, or the check that an event step
    // keeps the input accepting would prove nothing.
    info.accept_input = 1;
    system->state().zero_next = 0;
    // Any value but 0 would do here: it only has to differ from the phase the event step leaves
    // behind.
    m.after_step.phase = 3;
    m.run_event_step(orders, *hero, false, &info, false);
    EXPECT_EQ(m.commands.last_command_kind, kEventKind);
    EXPECT_EQ(m.after_step.phase, 0);
    EXPECT_EQ(info.accept_input, 1) << "an event step leaves the input accepting";
    EXPECT_EQ(system->state().zero_next, 1) << "the next advance runs without the speed-up";
    EXPECT_TRUE(system->boosting());
}

// A global, since the hook takes a plain function that cannot carry state of its own.
int g_moves = 0;
void count_move(act::order_list_t&, unit::unit_t&, int32_t) { ++g_moves; }

TEST_F(CommandRunners, TheMoveStepFunctionRefusesDirectionsOutsideZeroToEight) {
    const dunvel::scoped_hook move_step_hook(&set_move_step, &count_move);
    // Counts from zero here, because the global keeps its value when a test is repeated in the
    // same process.
    g_moves = 0;
    act::order_list_t orders;
    std::shared_ptr<act::action_t> made;
    FLICK_WEAPON flick = FLICK_NONE;
    // -1 and 9 lie just outside the range and 0 and 8 are its ends, so two of the four reach the
    // hooked function.
    for (const int32_t dir : {-1, 9, 0, 8}) {
        const int32_t direction = dir;
        // The result is false for refused and accepted directions alike, so only the call count
        // tells them apart.
        EXPECT_FALSE(move_step_command(*hero, direction)(orders, made, flick));
    }
    EXPECT_EQ(g_moves, 2);
    EXPECT_TRUE(orders.empty());
}

TEST_F(CommandRunners, APartnerSkillNamesTheOtherLeaderInAPartyOfTwo) {
    main_t& m = make_main();
    // The partner is the other of kinds 10 and 20, and only when both are in the party. An actor
    // of a third kind, or a party with one member, gives 0.
    const struct {
        int32_t kind;
        std::set<int32_t> party;
        int32_t partner;
    } cases[] = {{10, {10, 20}, 20}, {20, {10, 20}, 10}, {kSmall, {10, 20}, 0}, {10, {10}, 0}};
    for (const auto& c : cases) {
        data::kdl_party_get().value = c.party;
        auto actor = plain(0x01, 1, 2, c.kind);
        use_t use(skill(kPartner), 0, 0, {}, false);
        // Takes the use by reference and writes partner_id into it, which is what the next line
        // reads. A null advance_info is accepted here.
        m.run_queued_action(*actor, nullptr, use);
        EXPECT_EQ(use.partner_id, c.partner) << c.kind;
        // Each case puts a new actor on (1, 2), so the previous one is taken off the floor first.
        battle().units.erase(static_cast<int32_t>(actor->id()));
    }
}

TEST_F(CommandRunners, ADirectSkillAfterWhichThePlayerCannotActAddsOnePlayerTurn) {
    main_t& m = make_main();
    // The added turn depends on this passive: the hero cannot act after the skill, so no later
    // command of its own would bring the turn.
    grant(*hero, kStopper);
    const uint32_t turn = battle().turn.player;
    use_t use(skill(kDirect), 0, 0, {}, false);
    m.run_queued_action(*hero, nullptr, use);
    EXPECT_EQ(battle().turn.player, turn + 1) << "executed at once, without a step";
    EXPECT_EQ(m.commands.last_command_kind, kUnitActionKind);
    EXPECT_FALSE(m.commands.repeat);

    // kRepeatable differs from kDirect only in byte 77. The turn count stays at the value the
    // first use left, and the repeat record appears instead.
    use_t repeatable(skill(kRepeatable), 0, 0, {}, false);
    m.run_queued_action(*hero, nullptr, repeatable);
    EXPECT_EQ(battle().turn.player, turn + 1) << "a repeat record takes the turn's place";
    // Asserted because the record is dereferenced in the checks that follow.
    ASSERT_TRUE(m.commands.repeat);
    EXPECT_EQ(m.commands.repeat->flag, 1);
    EXPECT_EQ(m.commands.repeat->count, 0);
    // The cell the hero stands on, unchanged since SetUp.
    EXPECT_EQ(m.commands.repeat->last_cell, (horizontal_t<int>{1, 1}));
}

TEST_F(CommandRunners, AQueuePlaysTheOrdersOfItsEntriesInQueueOrder) {
    main_t& m = make_main();
    std::deque<system_t::follow_up_t> queue;
    // The damages 1, 2 and 3 mark which entry a loss text came from. Together they are 6, so the
    // foe drops from 100 to 94.
    for (const int32_t id : {kFixed1, kFixed2, kFixed3}) queue.push_back({skill(id), 0, 0});
    m.run_player_queue(*hero, nullptr, queue);
    EXPECT_EQ(foe->hp(), 94.0);
    // Each matching record is cut so that it starts at LOSS, which keeps the comparison free of
    // whatever the record holds before that word.
    std::vector<std::string> losses;
    for (const auto& r : services.last_screen.lock()->records)
        if (r.args.find("LOSS") != std::string::npos) losses.push_back(r.args.substr(r.args.find("LOSS")));
    EXPECT_EQ(losses, (std::vector<std::string>{"LOSS [ff8000]Reactor[] 1[]", "LOSS [ff8000]Reactor[] 2[]",
                                                "LOSS [ff8000]Reactor[] 3[]"}))
        << "the two direct entries, then the step's";
}

TEST_F(CommandRunners, AQueueRunsItsEarlierEntriesDirectlyAndTheLastAsOneStep) {
    main_t& m = make_main();
    std::deque<system_t::follow_up_t> queue;
    for (int i = 0; i < 3; ++i) queue.push_back({skill(kBasic), static_cast<uint8_t>(i == 1), 0});
    // Three strikes of 10 leave 70 HP, yet the counter may move by one only. The earlier entries
    // must not add turns of their own, and the hero here has no kStopper.
    const uint32_t turn = battle().turn.player;
    advance_info info;
    info.accept_input = 1;
    m.run_player_queue(*hero, &info, queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(foe->hp(), 70.0) << "all three entries struck";
    EXPECT_EQ(battle().turn.player, turn + 1) << "one step for the chain";
    EXPECT_EQ(m.commands.last_command_kind, kUnitActionKind);
    EXPECT_EQ(info.accept_input, 0);
}

}  // namespace
}  // namespace attacktest
