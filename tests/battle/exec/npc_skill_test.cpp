// The NPC skill choice on a room floor with probe actions: the empty list,
// the anti-repeat rule and its passive-93 lift, the request being served,
// repeatable choices, zero rates, the blind unit, the reserve bit out of
// sight, the follow-up chain, and the checked conversions of the passive
// tables.
#include "npc_skill_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace npcskilltest;

class NpcSkill : public NpcSkillFixture {
protected:
    void SetUp() override {
        NpcSkillFixture::SetUp();
        player = player_at(1, 1);
        // Within the sight range (3 cells here) of the player.
        actor = plain(kEnemySide, 3, 2);
        ally = plain(kEnemySide, 4, 2, kKin);
    }
    // Which probes went off for each of n seeds of the controller's action stream.
    std::vector<std::vector<int32_t>> over_seeds(unit_t& unit, int n, int32_t last_skill, npc_skill_call_t call = {}) {
        std::vector<std::vector<int32_t>> out;
        for (int s = 1; s <= n; ++s) {
            unit.ai().action_rng.set_state(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(s));
            unit.ai().last_skill = last_skill;
            choose(unit, call);
            out.push_back(npc_hooks.probes());
        }
        return out;
    }

    std::shared_ptr<player_unit_t> player;
    std::shared_ptr<test_unit> actor, ally;
};

TEST_F(NpcSkill, AnEmptyListUsesNothingAndDrawsNothing) {
    const uint64_t action = actor->ai().action_rng.state(), skill = actor->ai().skill_rng.state();
    EXPECT_EQ(choose(*actor), 0);
    EXPECT_TRUE(npc_hooks.events.empty());
    EXPECT_EQ(actor->ai().action_rng.state(), action);
    EXPECT_EQ(actor->ai().skill_rng.state(), skill);
}

TEST_F(NpcSkill, TheLastSkillStaysWithTwoCandidatesAndGoesWithThree) {
    master({{kSmall, {{kAid1, 100}, {kAid2, 100}}}});
    bool last_used = false;
    for (const auto& probes : over_seeds(*actor, 16, kAid1)) {
        ASSERT_FALSE(probes.empty());
        last_used = last_used || probes.front() == 1;
    }
    EXPECT_TRUE(last_used);

    master({{kSmall, {{kAid1, 100}, {kAid2, 100}, {kAid3, 100}}}});
    for (const auto& probes : over_seeds(*actor, 16, kAid1)) {
        ASSERT_FALSE(probes.empty());
        EXPECT_NE(probes.front(), 1);
    }
}

TEST_F(NpcSkill, PassiveNinetyThreeLiftsTheExclusionAtOneInFive) {
    // Nothing can be reached (the ally is gone), so no use overwrites the memory.
    battle().units.erase(static_cast<int32_t>(ally->id()));
    master({{kSmall, {{kAid1, 100}, {kAid2, 100}, {kAid3, 100}}}});
    auto cleared = [&] {
        int n = 0;
        for (int s = 1; s <= 50; ++s) {
            actor->ai().action_rng.set_state(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(s));
            actor->ai().last_skill = kAid1;
            EXPECT_EQ(choose(*actor), 0);
            n += actor->ai().last_skill == 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(cleared(), 0);
    grant(*actor, kP93);
    const int lifted = cleared();
    EXPECT_GT(lifted, 2);
    EXPECT_LT(lifted, 20);
}

TEST_F(NpcSkill, ASkillTheConditionalPassivesAddLeavesTheListOnceTheUnitHasActed) {
    // Kind 87 with id 11 not held and flag F clear adds kAid1; the controller
    // takes the added ids when the unit acts, and from then on the choice
    // passes the skill over.
    master({{kSmall, {{kAid1, 100}}}});
    grant(*actor, kP87);
    EXPECT_EQ(choose(*actor), 1);
    EXPECT_EQ(npc_hooks.probes(), std::vector<int32_t>{1});
    EXPECT_EQ(choose(*actor), 0);
    EXPECT_TRUE(npc_hooks.probes().empty());

    // Without the passive the same unit keeps using it.
    auto plain_one = plain(kEnemySide, 3, 3);
    EXPECT_EQ(choose(*plain_one), 1);
    EXPECT_EQ(choose(*plain_one), 1);
    EXPECT_EQ(npc_hooks.probes(), std::vector<int32_t>{1});
}

TEST_F(NpcSkill, ARequestBeingServedIsTheOnlyCandidate) {
    auto trigger = std::make_shared<pending_trigger_t>();
    trigger->record = skill(kAid2);
    battle().queues.current_trigger = trigger;
    battle().queues.current_trigger_active = 1;
    EXPECT_EQ(choose(*actor), 1);  // its own list is empty
    EXPECT_EQ(npc_hooks.probes(), std::vector<int32_t>{2});

    master({{kSmall, {{kAid1, 100}}}});
    EXPECT_EQ(choose(*actor), 1);
    EXPECT_EQ(npc_hooks.probes(), std::vector<int32_t>{2});

    battle().queues.current_trigger_active = 0;
    EXPECT_EQ(choose(*actor), 1);
    EXPECT_EQ(npc_hooks.probes(), std::vector<int32_t>{1});
}

TEST_F(NpcSkill, TheSameStatesChooseTheSameWayAndStepOnceAfterAUse) {
    master({{kSmall, {{kAid1, 50}, {kAid2, 50}, {kAid3, 50}}}});
    for (int s = 1; s <= 8; ++s) {
        ai_t& ai = actor->ai();
        ai.action_rng.set_state(0x1234567ull * static_cast<uint64_t>(s));
        ai.skill_rng.set_state(0x7654321ull * static_cast<uint64_t>(s));
        ai.last_skill = 0;
        const auto action = ai.action_rng, skill_stream = ai.skill_rng, target = ai.target_rng;
        const int32_t facing = actor->dir();
        const int32_t first = choose(*actor);
        const auto probes = npc_hooks.probes();
        const int32_t turned_to = actor->dir();
        if (first != 0) {
            auto a = action, k = skill_stream;
            a.next();
            k.next();
            EXPECT_EQ(ai.action_rng.state(), a.state());
            EXPECT_EQ(ai.skill_rng.state(), k.state());
        } else {
            EXPECT_EQ(ai.action_rng.state(), action.state());
            EXPECT_EQ(ai.skill_rng.state(), skill_stream.state());
        }
        ai.action_rng = action;
        ai.skill_rng = skill_stream;
        ai.target_rng = target;
        ai.last_skill = 0;
        actor->set_dir(facing);
        EXPECT_EQ(choose(*actor), first);
        EXPECT_EQ(npc_hooks.probes(), probes);
        EXPECT_EQ(actor->dir(), turned_to);
    }
}

TEST_F(NpcSkill, ARateOfZeroStaysWithModeTwoOrByteEightyFourBitSeven) {
    struct case_t {
        int32_t skill;
        uint32_t mode;
        int32_t probe;  // 0: nothing used
    };
    const case_t cases[] = {
        // A plain skill still rolls its rate; a reserved one is the fall-back.
        {kStrike, 3, 0}, {kStrike, 2, 0}, {kSure6, 3, 0}, {kSure6, 2, 8}, {kSure7, 3, 4}, {kSure7, 2, 4},
    };
    for (const case_t& c : cases) {
        master({{kSmall, {{c.skill, 0}}}});
        npc_skill_call_t call;
        call.mode = c.mode;
        const int32_t result = choose(*actor, call);
        EXPECT_EQ(result != 0, c.probe != 0) << std::hex << c.skill << " mode " << c.mode;
        if (c.probe != 0) {
            ASSERT_FALSE(npc_hooks.probes().empty());
            EXPECT_EQ(npc_hooks.probes().front(), c.probe);
        }
    }
}

TEST_F(NpcSkill, ABlindUnitUsesOnlyReservedAttacksInItsFacing) {
    master({{kSmall, {{kStrike, 100}, {kBlindAtk, 100}}}});
    actor->set_dir(6);  // away from the player
    npc_skill_call_t call;
    call.directed = true;
    EXPECT_NE(choose(*actor, call), 0);
    EXPECT_EQ(npc_hooks.probes().front(), 6);
    EXPECT_EQ(actor->dir(), 6);

    master({{kSmall, {{kStrike, 100}}}});
    EXPECT_EQ(choose(*actor, call), 0);
}

TEST_F(NpcSkill, TheReserveBitKeepsItsMarkedSkillsOutOfSight) {
    room_floor(30, 4);
    player->move_to(1, 1);
    actor->move_to(25, 1);
    ally->move_to(26, 1);
    plain(kValetSide, 27, 1);  // out of the party registry: no sight, still a target
    master({{kSmall, {{kStrike, 100}, {kKeep, 50}}}});
    EXPECT_EQ(choose(*actor), 0);  // no reserve bit: out of sight, nothing
    actor->set_type(kEnemySide | kReserveEnemy);
    EXPECT_NE(choose(*actor), 0);
    EXPECT_EQ(npc_hooks.probes().front(), 7);
}

TEST_F(NpcSkill, AFollowUpChainThatComesBackEnds) {
    master({{kSmall, {{kChainA, 100}}}});
    EXPECT_EQ(choose(*actor), 1);
    std::vector<int32_t> skills;
    for (const int32_t p : npc_hooks.probes())
        if (skills.empty() || skills.back() != p) skills.push_back(p);
    // A, its follow-up record, then B and its follow-up record; no second A.
    EXPECT_EQ(std::count(skills.begin(), skills.end(), 16), 1);
    EXPECT_EQ(std::count(skills.begin(), skills.end(), 17), 1);
}

TEST_F(NpcSkill, PassiveModeValuesOutOfRangeNameNoMode) {
    master({{kSmall, {{kAid1, 100}}}});
    struct case_t {
        int32_t source;
        bool dropped;
    } const cases[] = {{kP123Far, false}, {kP123Nan, false}, {kP123Zero, true}};
    for (const case_t& c : cases) {
        auto unit = plain(kEnemySide, 2, 3);
        grant(*unit, c.source);
        EXPECT_EQ(choose(*unit) == 0, c.dropped) << std::hex << c.source;
        battle().units.erase(static_cast<int32_t>(unit->id()));
    }
}

}  // namespace
