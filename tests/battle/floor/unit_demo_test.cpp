// The unit kinds built from the demo content's tables, as the build made
// them into data files and packed them: read from the archive, with no loose
// file beside it.
#include "battle_fixture.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/valet_unit.h"
#include "data/level_table.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle::unit;

// Each test mounts the demo archive and builds its units through init_of, which ties them to one
// battle system and one shared counter. The order in SetUp matters: hooks first, then the archive,
// then the table reload and the game data reset, and the system last, so that it starts from the
// packed rows.
class UnitDemo : public battletest::battle_fixture {
protected:
    void SetUp() override {
        battle_fixture::SetUp();
        data::register_passive_hooks();
        data::register_valet_section();
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        // Rows an earlier test left in the tables could otherwise stand in for the archive's; the
        // request makes the tables load again.
        reload();
        data::reset_game_data();
        system = make_system();
    }
    void TearDown() override {
        clear_append_conditions_cache();
        // The system goes before the archives, and the reload is asked for once they are gone, so
        // that no demo row reaches the next test.
        system.reset();
        ResetArchives();
        reload();
        battle_fixture::TearDown();
    }
    static void reload() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
        info::skill_table().request_reload();
        info::grow_table().request_reload();
        info::level_table().request_reload();
        data::reload_shop_tables();
    }
    unit_init_t init_of(int32_t id, uint32_t type) {
        return make_unit_init(system.get(), counter, info::find_unitinf(id), 0, 0, 4, type, {5, 6, 7, 8});
    }
    std::shared_ptr<enemy_unit_t> enemy(int32_t id, int32_t level) {
        unit_init_t init = init_of(id, 0x100);
        // The level has to be in the init record before construction, since that record is all the
        // constructor gets.
        init.level = level;
        return std::make_shared<enemy_unit_t>(init);
    }
    static std::vector<int32_t> skills(const unit_t& unit) {
        std::vector<int32_t> ids;
        for (const skill_entry_t& e : unit.skill_list().entries) ids.push_back(e.row->skill_id);
        return ids;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    std::shared_ptr<battle::system_t> system;
    uint32_t counter = 1;
};

TEST_F(UnitDemo, EachKindFromThePackedTables) {
    ASSERT_EQ(info::unit_table().records().size(), 60u)
        << "nineteen units, twenty items, the population's trap, stop and four items, ten special items, the stairs, "
           "the plate, the alarm plate, the lantern stone, the two party members' marks";

    auto player = std::make_shared<player_unit_t>(init_of(1, 0x01));
    EXPECT_EQ(player->level(), 1);
    EXPECT_EQ(player->max_hp(), 120.0);
    EXPECT_EQ(player->basic_action().skill_id, 0x22000001);
    EXPECT_EQ(skills(*player), (std::vector<int32_t>{0x22000001, 0x10000020})) << "the strike and the plain throw";

    // Valet 50 gets its record before its unit is built, because the unit takes its level from
    // there. Valet 51 stays as the reset left it, so the pair shows a valet with and without a
    // filled record.
    data::valet_t& record = data::valets_mut()[50];
    record.id = 50;
    record.level = record.best_level = 3;
    auto first = std::make_shared<valet_unit_t>(init_of(50, 0x02));
    auto second = std::make_shared<valet_unit_t>(init_of(51, 0x02));
    EXPECT_EQ(first->level(), 3);
    // Level 2 adds 4 + 2 and level 3 adds 4 + 3, so 80 becomes 86 and then 93.
    EXPECT_EQ(first->max_hp(), 93.0) << "80, grown by 0.05 x 80 + 1 x level for levels 2 and 3";
    EXPECT_EQ(skills(*first), (std::vector<int32_t>{0x22000001, 0x22000002}));
    EXPECT_TRUE(first->active()) << "passive 91";
    EXPECT_FALSE(second->active());
    EXPECT_TRUE(skills(*second).empty()) << "rank-gated entries only";
    // An empty skill list still leaves a basic action to fall back on.
    EXPECT_EQ(second->basic_action().action_id, 0x22000001);

    auto small = enemy(100, 1);
    EXPECT_EQ(small->max_hp(), 70.0) << "40 plus the passive-1 bonus 0.5 x 40 + 10";
    EXPECT_EQ(small->hp(), 70.0);
    EXPECT_EQ(skills(*small), (std::vector<int32_t>{0x22000004, 0x22000005}));
    // The row is held in a local because carried_amount takes its address.
    const info::skillinf_t amount = info::find_skillinf(0x22000005);
    EXPECT_EQ(small->carried_amount(&amount), 30);

    auto large = enemy(101, 5);
    EXPECT_EQ(large->size(), 2);
    EXPECT_EQ(large->max_hp(), 224.0);
    EXPECT_EQ(large->basic_action().skill_id, 0x22000006) << "passive 94";
    EXPECT_EQ(skills(*large), (std::vector<int32_t>{0x22000006, 0x22000003, 0x22000118})) << "and the gloom";

    auto object = enemy(102, 3);
    // Built at level 3, yet its hit points stay at 1: the level does not raise them for this unit.
    EXPECT_EQ(object->max_hp(), 1.0);
    EXPECT_EQ(object->hp(), 1.0);
    EXPECT_TRUE(object->is_object_like());

    // The kind as the turn loops ask it, and the basic action record the
    // reach look-up may take without its passive-86 rows: every kind but the
    // player's, whose record may be overridden.
    struct kind_case_t {
        const unit_t* unit;
        unit_t::npc_kind_t kind;
        bool plain;
    };
    const kind_case_t kinds[] = {{player.get(), unit_t::npc_kind_t::none, false},
                                 {first.get(), unit_t::npc_kind_t::valet, true},
                                 {small.get(), unit_t::npc_kind_t::enemy, true},
                                 {large.get(), unit_t::npc_kind_t::enemy, true}};
    for (const kind_case_t& c : kinds) {
        EXPECT_EQ(c.unit->npc_kind(), c.kind) << c.unit->info_id();
        const auto plain = c.unit->plain_basic_action();
        // Asserted rather than expected, so the dereference below is reached only when a record is
        // really there; the player's empty answer leaves by the continue.
        ASSERT_EQ(plain.has_value(), c.plain) << c.unit->info_id();
        if (!plain) continue;
        EXPECT_EQ(plain->action_id, c.unit->basic_action_record().action_id) << c.unit->info_id();
        // Addresses are compared, not contents: the answer must point at the record the unit
        // itself keeps, not at a copy.
        EXPECT_EQ(plain->action, &c.unit->basic_action()) << c.unit->info_id();
    }
}

}  // namespace
