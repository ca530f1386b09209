/*
 * Checks the values a unit works out from its tables and then keeps: basic action, skill list,
 * stats, and the conditions it holds. The first fixture supplies passive rows for the replaced
 * basic attack, the second pairs a condition table with passive rows for the conditions. Many
 * tests change an input, look at the kept value, and then drop the caches or change what the cache
 * is keyed on, to show when a value is worked out anew. The stage rank tests put a small Lua
 * function behind the unit code, and the hit-point curve is checked as a plain function.
 */
#include "unit_kinds_fixture.h"

#include "battle/floor/unit_controllers.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/floor_items.h"
#include "battle/floor/placement.h"
#include "battle/floor/unit_init.h"
#include "battle/system/data_hooks.h"
#include "data/floor_tables.h"
#include "data/game_services.h"
#include "data/text_source.h"
#include "engine/hook_slot.h"
#include "support/fake_script_host.h"

#include <lua.hpp>

#include <climits>

namespace {

using namespace unittest;

// Two passive-94 rows share one source: the first has target 0 and names no skill, the second
// names 0x22000012. The look-up therefore has to pass over a row that matches in kind but has
// nothing to offer.
class UnitDerived : public KindFixture {
protected:
    std::string passive_rows() const override {
        return R"(
            # source    level required kind target     second third a    b    flags
            64          0     0        94   0          0      0     0    0    0
            64          0     0        94   0x22000012 0      0     0    0    0
        )";
    }
};

// An enemy whose first skill-list slot can be looked at.
class probe_enemy : public enemy_unit_t {
public:
    using enemy_unit_t::enemy_unit_t;
    // Null while the slot has not been filled; the list still belongs to the cache, so the pointer
    // must not be used after the caches are dropped.
    const skill_list_t* first_slot() const { return skill_cache_first_.list.get(); }
};

std::vector<int32_t> skill_ids(const skill_list_t& list) {
    std::vector<int32_t> ids;
    for (const skill_entry_t& e : list.entries) ids.push_back(e.row->skill_id);
    return ids;
}

TEST_F(UnitDerived, BasicActionFromTheMasterWindow) {
    struct Case {
        int32_t level;
        int32_t skill;
        bool row;
        int32_t action;
        int32_t info_action;
        bool info_flag;
        int32_t attack;
    };
    // kHero's master row: kSkillA for levels 1 to 4, kSkillB (no skill row) for 5 to 9.
    const Case cases[] = {
        {3, kSkillA, true, 0x220000A0, 0x220000A0, true, 7},
        {7, kSkillB, false, 0x22000001, 0x220000F1, true, 0},
        {10, 0, false, 0x22000001, 0x220000F1, true, 0},
    };
    auto u = make(kHero, 0, 0);
    for (const Case& c : cases) {
        u->level_value = c.level;
        // Writing level_value directly does not drop the kept record, so without this call each
        // later case would see the answer of the one before.
        u->invalidate_caches();
        const basic_action_t& action = u->basic_action();
        EXPECT_EQ(action.skill_id, c.skill) << c.level;
        EXPECT_EQ(static_cast<bool>(action.row), c.row) << c.level;
        EXPECT_EQ(action.action_id, c.action) << c.level;
        // The unit_t:: prefix calls the base version itself, whatever a derived kind may put in
        // its place.
        const auto [info, attack] = u->unit_t::basic_action_info();
        EXPECT_EQ(info.action_id, c.info_action) << c.level;
        EXPECT_EQ(info.flag, c.info_flag) << c.level;
        EXPECT_TRUE(info.valid) << c.level;
        EXPECT_EQ(attack, c.attack) << c.level;
        const auto plain = u->unit_t::plain_basic_action();
        ASSERT_TRUE(plain) << c.level;
        EXPECT_EQ(plain->action_id, c.info_action) << "the record's action id, not the kept one: " << c.level;
        EXPECT_EQ(plain->action, &action) << c.level;
    }
    // The record is kept until the caches are dropped.
    u->level_value = 3;
    // Level 3 would give kSkillA, but the 0 from level 10 is still kept.
    EXPECT_EQ(u->basic_action().skill_id, 0);
    // A unit without a master record has no basic skill.
    auto other = make(kOther, 0, 0);
    EXPECT_EQ(other->basic_action().skill_id, 0);
    EXPECT_EQ(other->passive_map_copy().first, 0);
}

TEST_F(UnitDerived, Passive94ReplacesThePlainAttackOnlyInTheOuterList) {
    unit_init_t init = init_of(kBasic94, 0x100);
    auto enemy = own(std::make_shared<probe_enemy>(init));
    ASSERT_TRUE(enemy->has_passive(info::passive{94}));
    EXPECT_EQ(enemy->basic_action().skill_id, kSkill94) << "the first passive-94 row naming a skill";

    // The two calls above may already have filled the list slots; dropping them makes the next
    // skill_list call build both from nothing.
    enemy->invalidate_caches();
    const skill_list_t& outer = enemy->skill_list();
    EXPECT_EQ(skill_ids(outer), (std::vector<int32_t>{kSkill94, kSkillA}));
    EXPECT_EQ(outer.entries[0].row->lowest, 1);
    EXPECT_EQ(outer.entries[0].row->highest, 100);
    EXPECT_EQ(outer.entries[0].value, 0);
    EXPECT_EQ(outer.entries[0].flag, 1);
    // The own passives asked for the list while the outer one was built:
    // that list is in the other slot, without the replacement.
    ASSERT_NE(enemy->first_slot(), nullptr);
    EXPECT_EQ(skill_ids(*enemy->first_slot()), (std::vector<int32_t>{kPlainAttack, kSkillA}));
    // The same address, not just equal entries, shows that no second list was built.
    EXPECT_EQ(&enemy->skill_list(), &outer) << "cached";
}

TEST_F(UnitDerived, StageRankAppendsItsSkillOnce) {
    dunvel::testing::fake_script_host host;
    lua_State* L = host.state();
    ASSERT_EQ(luaL_dostring(L, "function BTL_GetStageRank() return 2 end"), 0);

    auto plain = make_enemy(kEnemy, 1, 0x100);
    EXPECT_EQ(skill_ids(plain->skill_list()), (std::vector<int32_t>{kSkillA, kAmountSkill}));
    // The same enemy at the same level, differing only in its type: 0x200 gets the rank's skill
    // appended, 0x100 does not.
    auto party_side = make_enemy(kEnemy, 1, 0x200);
    const skill_list_t& list = party_side->skill_list();
    ASSERT_EQ(skill_ids(list), (std::vector<int32_t>{kSkillA, kAmountSkill, 0x100801B2}));
    const skill_row_t& extra = *list.entries.back().row;
    EXPECT_EQ(extra.lowest, 0);
    EXPECT_EQ(extra.highest, 32767);
    EXPECT_EQ(extra.weight, 100.0f);

    // The rank is asked once per system.
    ASSERT_EQ(luaL_dostring(L, "function BTL_GetStageRank() return 3 end"), 0);
    // This drops the unit's own list, but the rank is kept by the battle's floor, so the rebuilt
    // list still uses 2 although the script now answers 3.
    party_side->invalidate_caches();
    EXPECT_EQ(skill_ids(party_side->skill_list()).back(), 0x100801B2);
    EXPECT_EQ(battle().floor.stage_rank(), 2);
}

TEST_F(UnitDerived, TheStageRankCallPassesItsNumberAndKeepsAnInteger) {
    // Has to run before the fake host exists, as it checks the call with no Lua state behind it.
    EXPECT_EQ(lua_get_stage_rank(4), 0) << "no script host";
    dunvel::testing::fake_script_host host;
    lua_State* L = host.state();
    EXPECT_EQ(lua_get_stage_rank(4), 0) << "no such function";
    struct Case {
        const char* script;
        int32_t number, rank;
    };
    // A fraction is cut off, 2.9 to 2, and numbers beyond 32 bits stop at the nearest limit. A
    // script error or a missing result gives 0, like a missing function.
    const Case cases[] = {
        {"function BTL_GetStageRank(n) return n * 10 end", 4, 40},
        {"function BTL_GetStageRank(n) return -n end", 7, -7},
        {"function BTL_GetStageRank(n) return 2.9 end", 1, 2},
        {"function BTL_GetStageRank(n) return 1e12 end", 1, INT32_MAX},
        {"function BTL_GetStageRank(n) return -1e12 end", 1, INT32_MIN},
        {"function BTL_GetStageRank(n) error('no rank') end", 1, 0},
        {"function BTL_GetStageRank(n) end", 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.script), 0) << c.script;
        // Taken after the script has loaded, so only what the rank call leaves behind can move it,
        // including on the error path.
        const int top = lua_gettop(L);
        EXPECT_EQ(lua_get_stage_rank(c.number), c.rank) << c.script;
        EXPECT_EQ(lua_gettop(L), top) << c.script << ": the stack as it was";
    }
}

TEST_F(UnitDerived, StatsLiftValueZeroToOne) {
    auto u = make(kSmall, 0, 0);
    EXPECT_EQ(u->cached_stats()[0], 0.0);
    // The lift is applied to what stats() returns, and to value 0 alone; the cached block keeps
    // its 0.0.
    const data::param_block_t values = u->stats();
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 0.0);
    EXPECT_EQ(u->unit_t::max_hp(), 1.0);
}

TEST_F(UnitDerived, CachedStatsRenewOnlyOnLevelOrTypeChange) {
    // The battle's data hooks stay for this test alone.
    const dunvel::scoped_hook config_source(&data::set_config_source, nullptr);
    const dunvel::scoped_hook config_number_source(&data::set_config_number_source, nullptr);
    const dunvel::scoped_hook text_source(&data::set_text_source, nullptr);
    battle::register_battle_data_hooks();
    configure({{115, 1.0}});
    auto u = make(kHero, 0, 0, 0x04);  // side-byte bit 2: the hit-point bonus applies
    EXPECT_DOUBLE_EQ(u->cached_stats()[0], 30.0 * 1.01);
    configure({{115, 3.0}});
    EXPECT_DOUBLE_EQ(u->cached_stats()[0], 30.0 * 1.01) << "same level and type: kept";
    // 0x0C still has bit 2 set, so the bonus goes on applying; the change of type alone brings in
    // the new setting, giving 30 x 1.03 = 30.9.
    u->set_type(0x0C);
    EXPECT_DOUBLE_EQ(u->cached_stats()[0], 30.0 * 1.03) << "type changed";
    u->level_value = 2;
    // The bonus grows with the level: 3 percent x 2 is 6 percent, on a base of 45.
    EXPECT_DOUBLE_EQ(u->cached_stats()[0], 45.0 * 1.06) << "level changed";
}

TEST_F(UnitDerived, ScaledByHitPointRatio) {
    struct Case {
        int32_t levels, level;
        double hp;
        int32_t valet;
        double answer;
    };
    // Value 10 at level 1, 20 at level N; factor 1 at the pinch line (0.2), 2 at full.
    const Case cases[] = {
        {1, 1, 20, 0, 20.0},   {1, 1, 10, 0, 20.0},  {1, 1, 60, 0, 30.0}, {1, 1, 100, 0, 40.0},
        {5, 3, 20, 0, 15.0},   {5, 9, 20, 0, 20.0},  {5, 3, 200, 0, 30.0}, {5, 1, 20, kValet, 20.0},
    };
    valet_record_at(kValet, 1);
    for (const Case& c : cases) {
        const hp_ratio_curve_t curve{c.levels, 10.0, 20.0, 2.0, 1.0};
        EXPECT_DOUBLE_EQ(scaled_by_hp_ratio(curve, c.valet, c.level, c.hp, 100.0), c.answer)
            << c.levels << " " << c.level << " " << c.hp << " " << c.valet;
    }
}

}  // namespace

namespace {

// The last btCondition column decides re-applying: 1 answers to the first argument of
// reapply_conditions, 2 to the second, 0 to neither. The flags column of the passive rows decides
// the purge. The two tables meet in the condition id, which is the source of the passive row.
class ConditionChores : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        data.write("btCondition", datatest::fld_file(std::string(datatest::kConditionFields) + R"(
            0x24000010 0 0 1
            0x24000011 0 0 2
            0x24000015 0 0 0
        )"));
        // The base SetUp has already run by the time the file is written, so the table must be
        // told to read it.
        info::condition_inf_table().request_reload();
    }
    std::string passive_rows() const override {
        return R"(
            # source    level required kind target     second third a    b    flags
            0x24000010  1     0        61   0          0      0     0    0    2
            0x24000011  1     0        62   0          0      0     0    0    0
            0x24000015  1     0        63   0          0      0     0    0    2
        )";
    }
};

TEST_F(ConditionChores, TurnPurgeAndReapply) {
    auto u = make(kSmall, 0, 0);
    u->hold(0x24000010, 4.0);
    u->hold(0x24000011, 2.0);
    u->hold(0x24000015, 0.5);

    // Condition 0x24000015 loses a turn; below -0.1 it goes.
    const data::removed_conditions_t gone = u->kind_ids_24000015();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].second.id, 0x24000015u);

    // Re-apply flag A picks 0x24000010 only, which stays once.
    const reapplied_conditions_t none = u->reapply_conditions(false, false);
    EXPECT_FALSE(none.changed);
    const reapplied_conditions_t again = u->reapply_conditions(true, false);
    EXPECT_TRUE(again.changed);
    // The earlier ids are all the conditions held before the call, whether picked or not;
    // 0x24000015 is missing because it has just gone.
    EXPECT_EQ(again.earlier_ids, (std::vector<uint32_t>{0x24000010, 0x24000011}));
    EXPECT_EQ(again.reapplied_ids, (std::vector<uint32_t>{0x24000010}));
    // Applying again must not add a second passive 61 beside the first.
    EXPECT_EQ(u->conditions.count(info::passive{61}), 1u);
    EXPECT_EQ(u->reapply_conditions(true, true).reapplied_ids, (std::vector<uint32_t>{0x24000010, 0x24000011}));

    // Rows without flag bit 1 are purged.
    const data::removed_conditions_t purged = u->purge_condition_passives();
    // 0x24000011 has flags 0 and goes; 0x24000010 has flags 2, which is bit 1, and is the one left
    // for the fold below.
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0].second.id, 0x24000011u);
    EXPECT_EQ(u->fold_kind_passives(), (std::vector<uint32_t>{0x24000010}));
}

TEST_F(ConditionChores, PlayerWithoutOverrideUsesItsBasicAction) {
    auto player = make_player();
    EXPECT_FALSE(player->has_override_action());
    // This call comes before the cache check, as the check looks at what the override look-up
    // leaves in the status data.
    const auto [info, attack] = player->basic_action_info();
    EXPECT_EQ(data::status_data().override_action_cache, 0x22FFFFFF);
    EXPECT_EQ(info.action_id, 0x220000A0) << "kHero's basic skill at level 1";
    EXPECT_EQ(attack, 7);
    // Asked again now that the cache holds 0x22FFFFFF: that value means no override and must not
    // be taken for an action id.
    EXPECT_FALSE(player->has_override_action());
    EXPECT_EQ(player->passive_map_copy().first, 0x220000A0);
}

}  // namespace
