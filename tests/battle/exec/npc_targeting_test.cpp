// Where an NPC's chosen skill goes: fixed aims, the valet's reserve
// preference on a floor of kind 3, the heal test, the family preference,
// the passive lists, the tie-break by target count, and the fitness gate.
#include "npc_skill_fixture.h"

#include "battle/exec/npc_helpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace npcskilltest;
using unit_list_t = std::vector<std::shared_ptr<unit_t>>;

// Every case calls aim_npc_skill directly through aim(), so no skill list or use rate takes part.
// The player at (1, 1) is itself a possible target for the enemy side, which is why several cases
// take it off the floor before they count or compare targets.
class NpcTargeting : public NpcSkillFixture {
protected:
    void SetUp() override {
        NpcSkillFixture::SetUp();
        player = player_at(1, 1);
    }
    void TearDown() override {
        // The kind-5 test is installed through a free function and would outlast the fixture, so
        // the one that stood there before the first verdicts() call goes back here. Without this,
        // later tests would get verdicts keyed on the unit ids of this one.
        if (saved_kind5_) (void)set_fitness_test(5, *saved_kind5_);
        NpcSkillFixture::TearDown();
    }
    // Runs one aim with all eight directions open. A direction of -1 leaves the choice to the aim
    // code, which for a fixed aim means the unit's own facing. The order stream is a member and is
    // not reseeded between calls, so a loop over aim() can see different orders for the same
    // floor.
    skill_aim_t aim(unit_t& unit, int32_t skill_id, bool fixed = false, int32_t direction = -1) {
        skill_aim_request_t request;
        request.unit = &unit;
        request.player = player.get();
        request.record = skill(skill_id);
        request.warp = &warp;
        request.directions = {0, 1, 2, 3, 4, 5, 6, 7};
        request.fixed_aim = fixed;
        request.direction = direction;
        request.order_rng = &order;
        return aim_npc_skill(request);
    }
    // A valet of the party registry.
    std::shared_ptr<test_unit> valet_at(int32_t x, int32_t z, int32_t kind = kSmall) {
        auto v = plain(kValetSide, x, z, kind);
        battle().party.members[static_cast<int32_t>(v->id())] = v;
        return v;
    }
    // Clears all three holders: the unit table, the party's current player and the fixture's own
    // pointer. After this aim() passes a null player, and only the units a case placed itself are
    // left as targets.
    void drop_player() {
        battle().units.erase(static_cast<int32_t>(player->id()));
        battle().party.current_player.reset();
        player.reset();
    }
    // The kind-5 fitness test answers by the target's id.
    void verdicts(std::map<uint32_t, int32_t> by_id, int32_t otherwise) {
        // The table is captured by value because the installed test runs long after this call has
        // returned.
        fitness_test_fn previous =
            set_fitness_test(5, [by_id, otherwise](const unit_t&, const unit_t& target, const info::skillinf_t&, int32_t) {
                const auto it = by_id.find(target.id());
                return it == by_id.end() ? otherwise : it->second;
            });
        // Only the first replaced test is kept. TheFitnessGate calls verdicts() once per row, and
        // from the second row on the previous test is a lambda of this fixture; saving that one
        // would lose the original.
        if (!saved_kind5_) saved_kind5_ = std::move(previous);
    }

    std::shared_ptr<player_unit_t> player;
    warpable_t warp;
    Xorshift::xorshift_t<64> order{0x1234u};
    std::optional<fitness_test_fn> saved_kind5_;  // the kind-5 test before verdicts() replaced it
};

TEST_F(NpcTargeting, AFixedAimNeverSearches) {
    auto actor = plain(kEnemySide, 5, 3);
    actor->set_dir(2);
    // A given direction wins over the facing, 5 against 2; with none given the facing 2 is the
    // answer. The target list stays empty because nothing is searched.
    EXPECT_EQ(aim(*actor, kStrike, true, 5).direction, 5);
    EXPECT_EQ(aim(*actor, kStrike, true).direction, 2);
    EXPECT_TRUE(aim(*actor, kStrike, true).targets.empty());
}

TEST_F(NpcTargeting, AValetOnAFloorOfKindThreeGoesForTheReserveBitFirst) {
    auto valet = plain(kValetSide, 5, 3);
    auto plain_enemy = plain(kEnemySide, 6, 3);
    // The reserve unit stands two cells west while the plain enemy is next to the valet on the
    // east, so nearness alone cannot explain the choice.
    auto reserve = plain(kEnemySide | kReserveEnemy, 3, 3);
    *battle().floor_record = floor_record_t{};
    battle().floor_record->floor_type = 3;
    const skill_aim_t result = aim(*valet, kStrike);
    ASSERT_NE(result.direction, -1);
    EXPECT_EQ(result.target(), reserve);
    battle().floor_record->floor_type = 1;
    // On another floor kind either enemy may be picked, so the loop asks only that some target is
    // found.
    for (int i = 0; i < 8; ++i) EXPECT_NE(aim(*valet, kStrike).target(), nullptr);
}

TEST_F(NpcTargeting, TheHealTestPassesOverUnitsAtFullHealth) {
    configure({{36, 1.0}});  // the heal's verdict takes a hurt unit for certain
    auto healer = plain(kEnemySide, 5, 3);
    auto whole = plain(kEnemySide, 6, 3);
    auto hurt = plain(kEnemySide, 3, 3);
    hurt->hp_value = 4.0;
    const skill_aim_t result = aim(*healer, kHeal);
    ASSERT_NE(result.direction, -1);
    EXPECT_EQ(result.target(), hurt);
    // With everyone at full health, the healer included, no direction is left and the aim reports
    // -1.
    hurt->hp_value = hurt->max_hp_value;
    EXPECT_EQ(aim(*healer, kHeal).direction, -1);
}

TEST_F(NpcTargeting, AnEnemyPrefersUnitsOfAnotherFamily) {
    auto actor = plain(kEnemySide, 5, 3);  // kind 40: family 4
    auto kin = plain(kEnemySide, 6, 3, kKin);
    auto foe = plain(kEnemySide, 3, 3, kFoe);
    // The kin is adjacent and the foe two cells off, yet the foe must win under each order drawn.
    // With a second foe below, either foe may win but never the kin.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(aim(*actor, kAid1).target(), foe);
    auto foe2 = plain(kEnemySide, 5, 5, kFoe2);
    for (int i = 0; i < 6; ++i) {
        const auto target = aim(*actor, kAid1).target();
        EXPECT_TRUE(target == foe || target == foe2);
    }
}

TEST_F(NpcTargeting, PassivesOneThirtyAndOneSixteenNameWhoIsHit) {
    verdicts({}, 3);  // the skill's fitness record passes every unit
    auto marked = valet_at(6, 3);
    marked->hold(10);  // the records name kind id 10
    auto other = valet_at(4, 3);
    grant(*other, kId10);  // a passive-32 id is no kind id: the lists pass it by
    drop_player();

    // Each passive gets a fresh actor that leaves the floor again, so the two lists never add up
    // on one unit. A missing placement yields an empty list, because front() on an empty vector is
    // undefined.
    auto hit = [&](int32_t source) {
        auto a = plain(kEnemySide, 5, 5);
        grant(*a, source);
        const skill_aim_t r = aim(*a, kFit);
        battle().units.erase(static_cast<int32_t>(a->id()));
        EXPECT_FALSE(r.placements.empty());
        return r.placements.empty() ? unit_list_t{} : r.placements.front().targets;
    };
    // The two passives split the same pair of valets: 130 leaves just the unit holding kind id 10,
    // and 116 leaves just the one without it.
    EXPECT_EQ(hit(kP130), unit_list_t{marked});
    EXPECT_EQ(hit(kP116), unit_list_t{other});
}

TEST_F(NpcTargeting, ThreeTargetsWinOverTwo) {
    // Byte 69 bit 6: no sight checks, and placements stay without a preference.
    auto actor = plain(kEnemySide, 5, 4, kFree);
    // Facing 4 points away from both groups, so the facing cannot favour either line. North has
    // units at z 3, 2 and 1 and must win with three targets against two in the east.
    actor->set_dir(4);
    for (int z = 1; z <= 3; ++z) plain(kPlayerSide, 5, 4 - z);  // north: three
    for (int x = 1; x <= 2; ++x) plain(kPlayerSide, 5 + x, 4);  // east: two
    const skill_aim_t result = aim(*actor, kLine);
    EXPECT_EQ(result.direction, 0);
    ASSERT_EQ(result.placements.size(), 1u);
    EXPECT_EQ(result.placements.front().targets.size(), 3u);
}

TEST_F(NpcTargeting, TheFitnessGate) {
    auto actor = plain(kEnemySide, 5, 4, kFree);
    auto north = plain(kPlayerSide, 5, 3);
    auto north2 = plain(kPlayerSide, 5, 2);
    auto east = plain(kPlayerSide, 6, 4);
    drop_player();
    struct case_t {
        const char* name;
        int32_t skill;
        std::map<uint32_t, int32_t> by_id;
        int32_t otherwise;
        int32_t direction;  // -1: dropped everywhere; 99: any
    } const cases[] = {
        {"2 everywhere", kFit, {}, 2, -1},
        {"2 everywhere, forced", kFitForced, {}, 2, 99},
        {"3 everywhere", kFit, {}, 3, 99},
        {"one veto", kLineFit, {{north2->id(), 1}}, 0, 2},
        {"no veto: more targets", kLineFit, {}, 0, 0},
    };
    // In the veto row north2 answers 1 and the others 0. The northern line would reach two units,
    // but the veto removes it and direction 2 wins with one; without the veto the northern pair
    // wins with direction 0.
    for (const case_t& c : cases) {
        verdicts(c.by_id, c.otherwise);
        const skill_aim_t result = aim(*actor, c.skill);
        if (c.direction == 99)
            EXPECT_NE(result.direction, -1) << c.name;
        else
            EXPECT_EQ(result.direction, c.direction) << c.name;
    }
    (void)north;
    (void)east;
}

TEST_F(NpcTargeting, AGroupWithCompleteResistsPassesOverTheUnitsItKnows) {
    auto enemy = make_enemy(kResist);
    enemy->move_to(3, 3);
    // The case means nothing unless the group really holds a complete resist set for this kind, so
    // that is checked first.
    ASSERT_NE(enemy->complete_resist_sets(kResisting), nullptr);
    auto known = valet_at(4, 3, kResisting);
    drop_player();
    // The known valet is the only target left and stands adjacent, so -1 can come only from
    // passing it over.
    EXPECT_EQ(aim(*enemy, kStrike).direction, -1);
    auto unknown = valet_at(2, 3, kFoe);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(aim(*enemy, kStrike).target(), unknown);
    (void)known;
}

TEST_F(NpcTargeting, PassiveOneTwentyOneRealsNameByTheirIntegerPart) {
    auto actor = plain(kEnemySide, 5, 4);
    auto foe = valet_at(6, 4, kFoe);
    drop_player();
    EXPECT_EQ(aim(*actor, kStrike).target(), foe);
    grant(*actor, kP121Far);
    EXPECT_EQ(aim(*actor, kStrike).target(), foe);
    // Grants add up: the far value is still held here, and it is the second value that takes the
    // foe off the list.
    grant(*actor, kP121At50);
    EXPECT_EQ(aim(*actor, kStrike).direction, -1);
}

}  // namespace
