/*
 * Checks how the player, valet and enemy kinds of unit keep hit points, levels, items and party
 * order, and how they are saved and restored. Player and valet state lives largely in shared data
 * records, whose saved copies the setters mark stale, so tests prepare those records before
 * reading a unit. An enemy carries its own record, which is encoded to bytes and reused until
 * something changes. Tests that need to watch outgoing calls put a recorder into a hook for their
 * duration. The last test checks what each hook holds when nobody has replaced it.
 */
#include "unit_kinds_fixture.h"

#include "support/battle_test_util.h"

#include "battle/exec/npc_helpers.h"
#include "battle/events/npc_visibility.h"
#include "battle/events/outcome_orders.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/floor_items.h"
#include "battle/floor/placement.h"
#include "engine/hook_slot.h"
#include "support/fake_script_host.h"

#include <lua.hpp>

#include <cfloat>
#include <climits>

namespace {

using namespace unittest;

class UnitKinds : public KindFixture {
protected:
    // Passive rows for these tests. The two rows of source 115 differ just in column a, 1.0
    // against 0.5, so CompleteResistGroups can see that the lower value is left out. The row of
    // 315 has its value in column b instead and ends up in the second list.
    std::string passive_rows() const override {
        return R"(
            # source    level required kind target     second third a    b    flags
            64          0     0        94   0x22000012 0      0     0    0    0
            61          0     0        91   0          0      0     0    0    0
            115         0     0        3    0          0      0     1.0  0    0
            115         0     0        3    0          0      0     0.5  0    0
            315         0     0        5    0          0      0     0    2.0  0
            500         0     0        29   0          0      0     0    0    0
        )";
    }

    // A restored unit of the saved bytes, through the restore factory.
    std::shared_ptr<unit_t> restored(const std::vector<uint8_t>& bytes, int32_t info_id) {
        return restore_unit(&battle(), counter, info::find_unitinf(info_id), read_back(bytes));
    }
};

// ---- Player ----------------------------------------------------------------------------------

TEST_F(UnitKinds, PlayerHitPointsUnderTheNoDeathFlag) {
    auto player = make_player();
    player->set_hp(0.5, false);
    EXPECT_EQ(player->hp(), 0.5) << "no difficulty flag: stored as given";
    battle().difficulty = dunvel::difficultyinf_find(1);
    ASSERT_EQ(battle().difficulty.rule_flags() & 4u, 4u);
    // Marked valid by hand so that the check below can see the setter clear it.
    data::status_data().blob_valid = 1;
    EXPECT_FALSE(player->set_hp(0.5, false));
    // With the flag set, 0.5 is lifted to 1, so a blow that leaves a fraction does not bring the
    // player below one hit point.
    EXPECT_EQ(player->hp(), 1.0);
    EXPECT_EQ(data::status_data().blob_valid, 0);
    player->set_hp(7.5, false);
    EXPECT_EQ(data::status_data().parsed().hp, 7.5);
}

TEST_F(UnitKinds, PlayerExperienceAndLevels) {
    auto player = make_player();
    level_result_t r = player->gain_exp(65);  // thresholds 0, 10, 30, 60, 100
    // 65 lies between the thresholds 60 and 100, which is level 4.
    EXPECT_EQ(player->level(), 4);
    // change is not the number of levels moved: going from 1 to 4 answers 2, and falling from 4 to
    // 1 further down answers -1.
    EXPECT_EQ(r.change, 2);
    EXPECT_EQ(data::player_record().value.exp, 65);
    EXPECT_EQ(data::player_record().blob_valid, 0);

    r = player->gain_exp(-1000000);
    // A loss larger than the total stops at 0, while the best level reached stays at 4.
    EXPECT_EQ(data::player_record().value.exp, 0);
    EXPECT_EQ(player->level(), 1);
    EXPECT_EQ(player->best_level(), 4);
    EXPECT_EQ(r.change, -1);
    EXPECT_EQ(player->gain_exp(0).change, 0);

    // Settling with reset puts the experience at the level's threshold.
    player->gain_exp(45);  // level 3 at 45
    ASSERT_EQ(player->level(), 3);
    player->settle_exp(true);
    EXPECT_EQ(data::player_record().value.exp, 30);
    // The player's level follows from experience, so setting it directly does nothing.
    EXPECT_EQ(player->set_level(9).change, 0);
    EXPECT_EQ(player->level(), 3);
}

TEST_F(UnitKinds, PlayerResourceFunctions) {
    struct SatietyCase {
        int32_t modifier;
        int32_t cap;
    };
    configure({{3, 80}, {4, 100}});
    // The base is 80 and the result is held between 0 and 100: -100 would give -20 and answers 0,
    // 50 would give 130 and answers 100.
    for (const SatietyCase c : {SatietyCase{-100, 0}, SatietyCase{50, 100}, SatietyCase{0, 80}, SatietyCase{20, 100}}) {
        data::dungeon_data().parsed()->satiety_modifier = c.modifier;
        EXPECT_EQ(battle::player_satiety_cap(), c.cap) << c.modifier;
    }

    struct ClampCase {
        int32_t stored, value, answer;
    };
    // The answer is the smaller of the value and the stored amount, with a negative stored amount
    // counting as 0. So -3 stored turns 5 into 0 but leaves -7 alone.
    for (const ClampCase c : {ClampCase{-3, 5, 0}, ClampCase{-3, -7, -7}, ClampCase{10, 4, 4}, ClampCase{10, 12, 10}}) {
        battle::set_player_mp(c.stored);
        EXPECT_EQ(battle::clamp_to_player_mp(c.value), c.answer) << c.stored << " " << c.value;
    }

    // The maximum MP is integer variable 14; fewer variables make it 0.
    battle::set_player_mp(40);
    data::ivalues().value.resize(14);
    EXPECT_EQ(battle::player_max_mp(), 0);
    EXPECT_EQ(battle::player_mp(), 0);
    data::set_ivalue(14, 25);
    EXPECT_EQ(battle::player_max_mp(), 25);
    // The stored 40 was not lowered when the maximum was 0. Reading cuts it to the current
    // maximum, so it comes back as 25 once the variable exists.
    EXPECT_EQ(battle::player_mp(), 25);
    battle::set_player_mp(-4);
    EXPECT_EQ(battle::player_mp(), 0);
    // The raw getter shows what was stored; the floor at 0 belongs to the reading in player_mp.
    EXPECT_EQ(battle::player_mp_raw(), -4);

    // The satiety clamp, with the stored value set through the second setter.
    for (const ClampCase c : {ClampCase{7, 3, 3}, ClampCase{7, 9, 7}, ClampCase{7, 7, 7}, ClampCase{-2, 4, 0},
                              ClampCase{-2, -6, -6}}) {
        // Set again in each round, because the setter has to mark the saved copy stale even when
        // it stores the value already there, as the second and third rounds do.
        data::status_data().blob_valid = 1;
        battle::set_player_satiety2(c.stored);
        EXPECT_EQ(data::status_data().blob_valid, 0) << "the saved copy goes stale";
        EXPECT_EQ(battle::player_satiety_raw(), c.stored);
        EXPECT_EQ(battle::clamp_to_player_satiety(c.value), c.answer) << c.stored << " " << c.value;
    }

    data::status_data().blob_valid = 1;
    battle::set_player_status16(2.5f);
    EXPECT_EQ(data::status_data().blob_valid, 0);
    EXPECT_EQ(battle::player_status16_raw(), 2.5f);
    EXPECT_EQ(battle::clamp_to_player_status16(9.0f), 2.5f);
}

TEST_F(UnitKinds, PlayerRangeLimitAndCaches) {
    auto player = make_player();
    battle().field_state.range_base = 1;
    // A base of 1 still answers 2, whereas the base of 6 used below comes through unchanged.
    EXPECT_EQ(player->range_limit().limit, 2);
    EXPECT_FALSE(player->range_limit().unlimited);
    // Cached in the status record until the passives are invalidated.
    battle().field_state.range_base = 6;
    // The first read filled the cache, so the new base stays unseen. Code that changes an input of
    // the limit has to invalidate the passives too.
    EXPECT_EQ(player->range_limit().limit, 2);
    data::invalidate_passives();
    EXPECT_EQ(player->range_limit().limit, 6);
    EXPECT_EQ(player->passive16_flags(), 0u);
    EXPECT_EQ(data::status_data().passive16_cache, 0);
}

TEST_F(UnitKinds, PlayerDerivedValuesAndMaxima) {
    auto player = make_player();
    // Level 1: the base block of the row; the run's bonus adds to value 0.
    EXPECT_EQ(player->cached_stats()[0], 30.0);
    data::dungeon_data().parsed()->max_hp_bonus = 5.0;
    // 30 from the row plus the bonus of 5. The bonus was set after cached_stats had been read, and
    // stats still takes it in.
    EXPECT_EQ(player->stats()[0], 35.0);
    const battle::player_maxima_t maxima = battle::player_maxima(*player);
    EXPECT_EQ(maxima.hp, 35.0);
    EXPECT_EQ(maxima.satiety, battle::player_satiety_cap());

    // The special condition makes it the special form of the player.
    EXPECT_EQ(player->side_byte() & 0x04, 0);
    EXPECT_TRUE(player->set_info(player->info(), true, false));
    EXPECT_EQ(player->side_byte() & 0x04, 0x04);
    // Asking for the form the unit already has reports no change.
    EXPECT_FALSE(player->set_info(player->info(), true, false));
}

TEST_F(UnitKinds, CurrentPlayerLeadsTheChain) {
    auto player = make_player();
    auto first = make_valet(kValet, 1, 0);
    auto second = make_valet(kSmall, 2, 1);
    auto far = make_valet(kOther, 9, 9);
    // The order of registration is the order of the chain: player, first, second, far.
    battle().party.register_unit(first, {1, 0}, kValet);
    battle().party.register_unit(second, {2, 0}, kSmall);
    battle().party.register_unit(far, {3, 0}, kOther);

    EXPECT_EQ(battle().party.current_player_unit(), player);
    EXPECT_EQ(player->followed_unit(), nullptr);
    // With true the walk looks for living members; with false it takes the next member whatever
    // its state.
    EXPECT_EQ(player->following_unit(true), first);
    EXPECT_EQ(first->followed_unit(), player);
    EXPECT_EQ(second->followed_unit(), first);
    EXPECT_EQ(far->following_unit(false), nullptr);

    // The chain stops between neighbours two or more cells apart.
    const unit_chain_t chain = second->unit_chain();
    ASSERT_EQ(chain.units.size(), 3u);
    EXPECT_EQ(chain.units[0], player);
    // The index is the asking unit's own place in the chain, counted from the player at 0. The
    // fourth member stands at (9, 9), too far from (2, 1) to be included.
    EXPECT_EQ(chain.index, 2);
    const unit_chain_t alone = far->unit_chain();
    ASSERT_EQ(alone.units.size(), 1u);
    EXPECT_EQ(alone.index, 0);

    // A dead member is passed by the living walks.
    second->set_hp(0.0, false);
    EXPECT_EQ(first->following_unit(true), far);
    EXPECT_EQ(first->following_unit(false), second);
    // None of the walks above may leave the guard raised.
    EXPECT_EQ(battle().party.chain_guard, 0);
}

// ---- Valet -----------------------------------------------------------------------------------

TEST_F(UnitKinds, ValetHitPoints) {
    valet_record_at(kValet, 3);
    {
        // The status record is replaced before the hit points are set; the other way round the 0.3
        // would be thrown away with the old record.
        auto status = data::status_data_make();
        data::replace_status_data(std::move(status));
    }
    ASSERT_TRUE(data::set_valet_hp(kValet, 0.3));
    auto valet = make_valet();
    EXPECT_EQ(valet->hp(), 1.0) << "joining with 0.3 starts at 1";
    EXPECT_EQ(valet->level(), 3);

    const uint32_t generation = valet_generation();
    valet->set_hp(0.0, false);
    // Zero is saved as the smallest positive normal double instead of a true 0. Code that asks
    // whether a valet has fallen must therefore not compare the saved value with zero.
    EXPECT_EQ(data::valet_hp(kValet), 2.2250738585072014e-308);
    EXPECT_LT(valet->hp(), 1.0);
    EXPECT_FALSE(valet->alive());
    EXPECT_EQ(valet_generation(), generation + 1) << "falling raises the generation";

    // Leaving while down: out of the active set, whole again in the saved state.
    data::set_valet_active(kValet, true);
    valet->settle_state();
    EXPECT_TRUE(valet->down());
    EXPECT_EQ(valet->hp(), 0.0);
    EXPECT_EQ(data::int_set_cache_get(data::int_set_section::avalet).value.count(kValet), 0u);
    // The largest double stands for full health in the saved state, whatever the maximum is. The
    // unit itself still reads 0, so the two differ from here on.
    EXPECT_EQ(data::valet_hp(kValet), DBL_MAX);
}

TEST_F(UnitKinds, ValetWithoutARecordAnswersTheDefault) {
    auto valet = make_valet(kOther);
    EXPECT_EQ(valet->level(), 1);
    EXPECT_EQ(valet->best_level(), 1);
    // With no record to write to, level and experience changes are dropped and report no change.
    EXPECT_EQ(valet->set_level(5).change, 0);
    EXPECT_EQ(valet->gain_exp(50).change, 0);
    EXPECT_EQ(valet->hp(), DBL_MAX) << "a fresh saved state is full";
    EXPECT_EQ(valet->range_limit().limit, 2);
}

TEST_F(UnitKinds, ValetReactsOnceRegistered) {
    struct orders_t : npc_orders_i {
        int hidden = 0, shown = 0;
        void hide_npc(std::shared_ptr<void>&, npc_unit_t&, void*, bool) override { ++hidden; }
        void show_npc(std::shared_ptr<void>&, npc_unit_t&, void*, bool) override { ++shown; }
    } orders;
    // Declared after the recorder, so it is destroyed before it and the hook does not outlive the
    // object it points to.
    const dunvel::scoped_hook npc_orders_hook(&set_npc_orders, &orders);
    auto active = make_valet();
    auto inactive = make_valet(kOther);
    EXPECT_TRUE(active->active());
    EXPECT_EQ(active->registration(), -1);
    EXPECT_EQ(inactive->registration(), 1);
    EXPECT_EQ(active->applied_weight, 1.0);

    std::shared_ptr<void> chain;
    active->react(chain, 0, nullptr);
    active->react_b(chain, 0, nullptr);
    inactive->react(chain, 0, nullptr);
    // Two reactions of the active valet make one entry, and the inactive one is not listed at all.
    ASSERT_EQ(reacting_npcs().size(), 1u) << "listed once, at its first reaction";
    EXPECT_EQ(reacting_npcs()[0].lock(), active);
    EXPECT_EQ(orders.hidden + orders.shown, 0) << "verdict 0 builds nothing";
}

TEST_F(UnitKinds, PendingNpcsReactInOrderAndExpiredOnesLeave) {
    struct orders_t : npc_orders_i {
        std::vector<const npc_unit_t*> shown;
        std::vector<void*> causes;
        // Starts true and can just fall, so a single order built outside the act action is enough
        // to fail the check at the end.
        bool all_sub = true;
        void hide_npc(std::shared_ptr<void>&, npc_unit_t&, void*, bool) override {}
        void show_npc(std::shared_ptr<void>&, npc_unit_t& unit, void* context, bool sub) override {
            shown.push_back(&unit);
            causes.push_back(context);
            all_sub = all_sub && sub;
        }
    } orders;
    const dunvel::scoped_hook npc_orders_hook(&set_npc_orders, &orders);
    auto first = make_valet();
    auto gone = make_valet();
    auto last = make_valet();
    auto mover = make_player();
    std::shared_ptr<void> chain;
    for (const auto& v : {first, gone, last}) v->react(chain, 0, nullptr);
    ASSERT_EQ(reacting_npcs().size(), 3u);
    // The pending list holds weak pointers. The unit must leave the battle's table as well as the
    // local variable before its entry counts as expired.
    battle().units.erase(static_cast<int32_t>(gone->id()));
    gone.reset();
    // Hidden and long unseen: a forced reaction shows them.
    battle().turn.enemy = 5;
    first->ai().hidden = true;
    last->ai().hidden = true;

    int marker = 0;
    // The aliasing constructor with an empty owner gives a pointer that is not null yet owns
    // nothing, so the marker on the stack is not deleted.
    std::shared_ptr<void> act(std::shared_ptr<void>{}, &marker);
    dunvel::battle::logic::flush_pending_npcs(act, mover.get());
    ASSERT_EQ(reacting_npcs().size(), 2u) << "the expired entry left";
    EXPECT_EQ(reacting_npcs()[0].lock(), first);
    EXPECT_EQ(reacting_npcs()[1].lock(), last);
    // Orders come in the order the valets first reacted, with the expired one in the middle
    // skipped.
    EXPECT_EQ(orders.shown, (std::vector<const npc_unit_t*>{first.get(), last.get()}));
    EXPECT_EQ(orders.causes, (std::vector<void*>{mover.get(), mover.get()}));
    EXPECT_TRUE(orders.all_sub) << "built into the act action";

    // Flushing keeps live units listed, so the list is emptied by hand. The count of 2 below is
    // left over from the first flush.
    reacting_npcs().clear();
    dunvel::battle::logic::flush_pending_npcs(act, mover.get());
    EXPECT_EQ(orders.shown.size(), 2u) << "an empty list does nothing";
}

// ---- Enemy -----------------------------------------------------------------------------------

TEST_F(UnitKinds, EnemyPinchLine) {
    struct Case {
        int32_t level;
        double hp;
        bool pinch;
    };
    // The line lies at about 10 percent of maximum hit points for level 1 and about 40 percent for
    // level 100. Level 250 gives the same answers as 100, so it has stopped rising by then.
    const Case cases[] = {{1, 0.10, true},  {1, 0.11, false}, {100, 0.40, true},
                          {100, 0.41, false}, {250, 0.40, true}, {250, 0.41, false}};
    for (const Case& c : cases) {
        auto enemy = make_enemy(kEnemy, c.level);
        const double m = enemy->max_hp();
        // Set as a share of the maximum, since the maximum itself differs between the levels
        // tried.
        enemy->set_hp(m * c.hp, false);
        EXPECT_EQ(enemy->in_pinch(), c.pinch) << c.level << " " << c.hp;
    }
}

TEST_F(UnitKinds, EnemyHitPoints) {
    auto enemy = make_enemy(kEnemy, 3);
    const double cap = enemy->stats()[0];
    // Base 50 plus 25 for each of the two levels above the first gives 100.
    ASSERT_EQ(cap, 50.0 + 2 * 25.0);
    EXPECT_EQ(enemy->hp(), cap) << "a new enemy starts full";
    enemy->set_hp(10.0, false);
    // Coming from 10, even a far larger value stops at the cap of 100, and the call answers false.
    EXPECT_FALSE(enemy->set_hp(99999.0, false));
    EXPECT_EQ(enemy->hp(), cap);

    enemy->set_hp(10.0, false);
    EXPECT_FALSE(enemy->set_hp(cap + 40.0, true)) << "a clamped rise stops at the cap";
    EXPECT_EQ(enemy->hp(), cap);
    // Here the unit already stands at its cap of 100. Without the clamp the value goes through and
    // max_hp becomes 140.
    EXPECT_TRUE(enemy->set_hp(cap + 40.0, false));
    EXPECT_EQ(enemy->max_hp(), cap + 40.0) << "hit points above the parameters raise the maximum";

    auto fixed = make_enemy(kFixedEnemy, 5);
    // This unit has one hit point although it was made at level 5, so the level does not enter
    // into it.
    EXPECT_EQ(fixed->max_hp(), 1.0);
    EXPECT_EQ(fixed->stat_max_hp(), 1.0);
    EXPECT_EQ(fixed->hp(), 1.0);
}

TEST_F(UnitKinds, EnemyLevelMovesTheBaseLevel) {
    auto enemy = make_enemy(kEnemy, 5);
    EXPECT_EQ(enemy->record().base_level, 5);
    EXPECT_EQ(enemy->set_level(5).change, 0);
    enemy->set_level(8);
    EXPECT_EQ(enemy->level(), 8);
    // The base level moves along with the level in both directions, while the best level keeps the
    // highest value reached, 8.
    EXPECT_EQ(enemy->record().base_level, 8);
    enemy->set_level(2);
    EXPECT_EQ(enemy->level(), 2);
    EXPECT_EQ(enemy->record().base_level, 2);
    EXPECT_EQ(enemy->best_level(), 8);
    // Experience has no effect on an enemy; its level changes through set_level.
    EXPECT_EQ(enemy->gain_exp(100).change, 0);
}

TEST_F(UnitKinds, EnemyCarriedItemsAndAmount) {
    auto enemy = make_enemy();
    data::item_t goods(info::find_unitinf(kGoods), 0);
    data::item_t weapon(info::find_unitinf(kWeapon), 0);
    // Given an owner so that the check below can see carry_item reset it to 0.
    weapon.count_or_owner = kHero;
    enemy->carry_item(goods);
    enemy->carry_item(weapon);
    // An empty item is not carried, which is why the count stays at 2.
    enemy->carry_item(data::item_t{});
    ASSERT_EQ(enemy->record().carried.size(), 2u);
    EXPECT_EQ(enemy->record().carried.front().id, kWeapon) << "pushed at the front";
    EXPECT_EQ(enemy->record().carried.front().count_or_owner, 0) << "equipment is carried unowned";

    (void)saved_map(*enemy);
    // The save just above filled the kept bytes, and the following checks depend on them being
    // valid.
    ASSERT_TRUE(enemy->saved_bytes_valid());
    const data::item_t none = enemy->take_carried_item_if([](const data::item_t& item) { return item.id == 999; });
    EXPECT_EQ(none.id, 0);
    EXPECT_EQ(enemy->record().carried.size(), 2u);
    EXPECT_TRUE(enemy->saved_bytes_valid()) << "no match changes nothing";
    EXPECT_TRUE(enemy->any_carried_item([](const data::item_t& item) { return item.id == kGoods; }));
    EXPECT_EQ(enemy->take_carried_item_if([](const data::item_t& item) { return item.id == kGoods; }).id, kGoods);
    // Taking an item out changes the record, so the kept bytes must be dropped or the next save
    // would still contain the item.
    EXPECT_FALSE(enemy->saved_bytes_valid());
    EXPECT_EQ(enemy->take_carried_items().size(), 1u);
    EXPECT_TRUE(enemy->record().carried.empty());

    // The amount: without one of its own an amount skill gives its fixed value.
    const info::skillinf_t amount_skill = info::find_skillinf(kAmountSkill);
    const info::skillinf_t other_skill = info::find_skillinf(kSkillA);
    // Without a skill to supply a fixed value, an enemy with no amount of its own has 0.
    EXPECT_EQ(enemy->carried_amount(nullptr), 0);
    EXPECT_EQ(enemy->carried_amount(&amount_skill), 25);
    EXPECT_EQ(enemy->take_carried_amount(&other_skill, 10), 0);
    EXPECT_EQ(enemy->take_carried_amount(&amount_skill, 10), 10);
    // The first take turned the fixed 25 into the enemy's own amount and left 15, which is now
    // visible without a skill too.
    EXPECT_EQ(enemy->carried_amount(nullptr), 15);
    EXPECT_EQ(enemy->take_carried_amount(&amount_skill, 100), 15) << "at most what is left";
    // An amount that has been used up stays at 0 and does not fall back to the skill's 25.
    EXPECT_EQ(enemy->take_carried_amount(&amount_skill, 100), 0);

    struct AddCase {
        int32_t before, add, answer, after;
    };
    // The sum stops at the largest 32-bit integer and the answer is the part that fitted:
    // 2147483645 has room for 2 of the 5. Negative amounts are ignored, not subtracted.
    const AddCase adds[] = {{2147483645, 5, 2, 2147483647}, {10, -5, 0, 10}, {10, 0, 0, 10}, {0, 7, 7, 7}};
    for (const AddCase& c : adds) {
        enemy->record_mut().amount = c.before;
        EXPECT_EQ(enemy->add_carried_amount(c.add), c.answer) << c.before << " + " << c.add;
        EXPECT_EQ(enemy->record().amount, c.after) << c.before << " + " << c.add;
    }
}

TEST_F(UnitKinds, EnemyItemRollUsesTheFloorsSelection) {
    configure({{121, 1.0}});
    static int calls = 0;
    // The counter is static because the hook takes a plain function, whose lambda cannot capture
    // locals. It is reset here since a static keeps its value if the test runs again in the same
    // process.
    calls = 0;
    const dunvel::scoped_hook enemy_item_pick_hook(&battle::set_enemy_item_pick, [](system_t*, Xorshift::xorshift_t<64>&) { return ++calls, kGoods; });
    auto enemy = make_enemy();
    ASSERT_EQ(enemy->record().carried.size(), 1u);
    EXPECT_EQ(enemy->record().carried.front().id, kGoods);
    // A party-side enemy, an object and the special forms roll nothing.
    make_enemy(kEnemy, 1, 0x200);
    make_enemy(kFixedEnemy, 1);
    make_enemy(kEnemy, 1, 0x104);
    // Still 1 from the first enemy, so none of the three made above reached the pick function.
    EXPECT_EQ(calls, 1);
}

TEST_F(UnitKinds, CompleteResistGroups) {
    auto enemy = make_enemy(kResist);
    npc_unit_t::complete_resist_passives_t* record = enemy->complete_resist_passives();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->group, 1);

    const complete_resist_sets_t* sets = enemy->complete_resist_sets(115);
    ASSERT_NE(sets, nullptr);
    // Source 115 is kept in entry 15, 116 in entry 16 and 315 in entry 5, so the entry number is
    // not simply the last two digits.
    EXPECT_EQ(record->entries[15].sets.get(), sets);
    EXPECT_EQ(sets->kind3[0].size(), 1u) << "only values of at least 1 enter";
    EXPECT_TRUE(sets->kind3[1].empty());

    const complete_resist_sets_t* other = enemy->complete_resist_sets(315);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(record->entries[5].sets.get(), other);
    EXPECT_EQ(other->kind5[1].size(), 1u);
    EXPECT_EQ(enemy->complete_resist_sets(215), nullptr);
    // 125 differs from 115 in its tens digit and is refused by this unit, whose group is 1.
    EXPECT_EQ(enemy->complete_resist_sets(125), nullptr) << "another group";
    EXPECT_EQ(enemy->complete_resist_sets(116), nullptr) << "no rows";
    // An empty result is remembered as well, so a source without rows need not be looked up twice.
    EXPECT_EQ(record->entries[16].computed, 1);

    // Units of one group share the record; others have none.
    EXPECT_EQ(make_enemy(kResist)->complete_resist_passives(), record);
    EXPECT_EQ(make_enemy(kEnemy)->complete_resist_passives(), nullptr);
}

// ---- The "npc" bytes and saving -------------------------------------------------------------------

TEST_F(UnitKinds, EnemyBytesRoundTrip) {
    data::item_t goods(info::find_unitinf(kGoods), 0);
    data::item_t weapon(info::find_unitinf(kWeapon), 2);
    weapon.set_level_int(3);
    struct Case {
        const char* name;
        std::vector<data::item_t> items;
        bool amount;
    };
    // No item, a single one and a list with a repeated item. The amount flag is set in one case
    // alone, so both of its states are covered.
    const Case cases[] = {{"none", {}, false}, {"one", {goods}, true}, {"several", {weapon, goods, goods}, false}};
    for (const Case& c : cases) {
        enemy_record_t record = enemy_record_t::make_default();
        record.levels = {7, 9, 12};
        record.base_level = 6;
        record.hp = 42.5;
        record.transformed_id = kOther;
        record.carried.assign(c.items.begin(), c.items.end());
        record.amount = 33;
        // The number and its flag are separate: 33 is present in each case, but it counts as the
        // enemy's own amount just where the flag is set.
        record.has_amount = c.amount;
        // Two held conditions of one kind: a table read back may walk them
        // the other way round, the bytes must not follow.
        data::insert_condition(record.conditions, data::make_held_condition(0x24000010, 1, 3.0));
        data::insert_condition(record.conditions, data::make_held_condition(0x24000011, 2, -1.5));
        const std::vector<uint8_t> once = encode_enemy_record(record);
        enemy_record_t back = enemy_record_t::make_default();
        decode_enemy_record(once.data(), once.data() + once.size(), back);
        EXPECT_EQ(back.carried.size(), c.items.size()) << c.name;
        EXPECT_EQ(back.levels.level, 7) << c.name;
        EXPECT_EQ(back.hp, 42.5) << c.name;
        EXPECT_EQ(back.has_amount, c.amount) << c.name;
        EXPECT_EQ(back.conditions.size(), 2u) << c.name;
        // The bytes are compared as a whole, which also covers fields without a check of their
        // own, such as the transformed id.
        EXPECT_EQ(encode_enemy_record(back), once) << c.name;
    }

    // Missing elements take their defaults; the legacy id counts only without element 7.
    struct Missing {
        const char* json;
        int32_t level, base, transformed;
        size_t carried;
    };
    // The second element gives the level, and the base level follows it unless the eighth is
    // present, as in the last row with 4 and 2. In the fifth place 70 becomes one carried item and
    // 999 adds none; a seventh element, even null, switches that old form off.
    const Missing missing[] = {
        {R"([])", 1, 1, 0, 0},
        {R"([[], 4])", 4, 4, 0, 0},
        {R"([[], 4, 4, 10.0, 70])", 4, 4, 0, 1},
        {R"([[], 4, 4, 10.0, 70, 0, null])", 4, 4, 0, 0},
        {R"([[], 4, 4, 10.0, 999])", 4, 4, 0, 0},
        {R"([[], 4, 4, 10.0, 0, 44, null, 2])", 4, 2, 44, 0},
    };
    for (const Missing& m : missing) {
        const std::vector<uint8_t> bytes = battletest::document(m.json);
        enemy_record_t record = enemy_record_t::make_default();
        decode_enemy_record(bytes.data(), bytes.data() + bytes.size(), record);
        EXPECT_EQ(record.levels.level, m.level) << m.json;
        EXPECT_EQ(record.base_level, m.base) << m.json;
        EXPECT_EQ(record.transformed_id, m.transformed) << m.json;
        EXPECT_EQ(record.carried.size(), m.carried) << m.json;
        EXPECT_FALSE(record.has_amount) << m.json;
        // The short inputs need not come back in their own shape. They are encoded once to get the
        // full form, and that form must then survive another round unchanged.
        const std::vector<uint8_t> once = encode_enemy_record(record);
        enemy_record_t again = enemy_record_t::make_default();
        decode_enemy_record(once.data(), once.data() + once.size(), again);
        EXPECT_EQ(encode_enemy_record(again), once) << m.json;
    }
}

TEST_F(UnitKinds, UnchangedEnemySavesReuseItsBytes) {
    auto enemy = make_enemy(kEnemy, 4);
    // A new enemy has no kept bytes; the first save makes them and the second hands them out
    // again.
    EXPECT_FALSE(enemy->saved_bytes_valid());
    const std::vector<uint8_t> first = saved_map(*enemy);
    ASSERT_TRUE(enemy->saved_bytes_valid());
    EXPECT_EQ(saved_map(*enemy), first);
    EXPECT_TRUE(enemy->saved_bytes_valid());
    enemy->set_hp(3.0, false);
    // The setter has to drop the kept bytes itself, otherwise the next save would repeat the old
    // hit points.
    EXPECT_FALSE(enemy->saved_bytes_valid());
    EXPECT_NE(saved_map(*enemy), first);
}

TEST_F(UnitKinds, EachKindRestoresToTheSameBytes) {
    valet_record_at(kValet, 2);
    auto player = make_player();
    auto valet = make_valet();
    auto enemy = make_enemy(kEnemy, 6);
    enemy->carry_item(data::item_t(info::find_unitinf(kGoods), 0));
    enemy->add_carried_amount(12);
    auto transformed = make_enemy(kEnemy, 2);
    // Gives this enemy a current form that differs from the one it was made with, so the two have
    // to be told apart on restoring.
    transformed->set_info(info::find_unitinf(kOther), false, false);

    for (const std::shared_ptr<unit_t>& unit : std::vector<std::shared_ptr<unit_t>>{player, valet, enemy, transformed}) {
        const std::vector<uint8_t> once = saved_map(*unit);
        // Restored under its own object id, so that every byte can match.
        uint32_t same_id = unit->id() & 0xFFFFFFu;
        // The unit's own low 24 bits are passed in place of the counter so that the new unit draws
        // the same id. The origin info is passed, not the current one, and the transformed enemy
        // must find its other form in the bytes.
        const auto back = restore_unit(&battle(), same_id, unit->origin_info(), read_back(once));
        ASSERT_TRUE(back) << unit->origin_info().id();
        EXPECT_EQ(back->info_id(), unit->info_id());
        EXPECT_EQ(back->level(), unit->level());
        EXPECT_EQ(saved_map(*back), once) << unit->origin_info().id();
    }
    auto back_valet = std::dynamic_pointer_cast<valet_unit_t>(restored(saved_map(*valet), kValet));
    ASSERT_TRUE(back_valet);
    EXPECT_EQ(back_valet->party_key(), 3u);
    EXPECT_EQ(back_valet->spawn_flag(), 1);
    EXPECT_EQ(back_valet->spawn_value(), -7);
    // Restored with the info of kEnemy, so the answer kOther below can come from nowhere but the
    // saved bytes.
    auto back_enemy = std::dynamic_pointer_cast<enemy_unit_t>(restored(saved_map(*transformed), kEnemy));
    ASSERT_TRUE(back_enemy);
    EXPECT_EQ(back_enemy->info_id(), kOther) << "the transformed form comes back";
}

// The battle's seams start at the battle's own answers, so a battle made
// without the program's registration still restores, places and reveals its
// units; putting a null in and the found answer back leaves each as it was.
TEST(BattleSeams, EachStartsAtTheBattlesOwnAnswer) {
    using namespace dunvel::battle;
    const std::pair<unit::unit_kind_t, unit::unit_maker_fn> makers[] = {
        {unit::unit_kind_t::player, &unit::make_player_unit},
        {unit::unit_kind_t::valet, &unit::make_valet_unit},
        {unit::unit_kind_t::enemy, &unit::make_enemy_unit}};
    for (const auto& [kind, own] : makers) {
        // The setter answers the value it replaces, so putting in a null is the way to read the
        // hook. The found value goes back before the check, and a failure does not leave the hook
        // empty.
        const unit::unit_maker_fn found = unit::set_unit_maker(kind, nullptr);
        (void)unit::set_unit_maker(kind, found);
        EXPECT_EQ(found, own) << static_cast<int>(kind);
    }
    // Same exchange for the remaining hooks. Both parameters are auto because each setter takes a
    // different pointer type; the null converts to the right one at the call.
    const auto found = [](auto setter, auto null) {
        const auto previous = setter(null);
        (void)setter(previous);
        return previous;
    };
    EXPECT_EQ(found(&logic::set_controller_maker, nullptr), &logic::make_saved_controllers);
    EXPECT_EQ(found(&set_place_floor_item, nullptr), &put_floor_item);
    EXPECT_EQ(found(&set_enemy_item_pick, nullptr), &pick_enemy_item);
    // The last two hooks hold objects instead of functions, so the address of the built-in object
    // is compared.
    EXPECT_EQ(found(&unit::set_npc_orders, nullptr), &unit::npc_order_builders());
    EXPECT_EQ(found(&logic::set_npc_visibility, nullptr), &logic::npc_visibility_builders());
}

}  // namespace
