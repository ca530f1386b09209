// The floor start in the program's composition on the demo floor, reached
// through the script's binding (BTL_OnInitializedFloor): the difficulty's
// flag word kept in the dungeon record and given back to a restored floor,
// and the bag's passes under the leader's passive 110 (an item of a growing
// kind changes kind at full level and grows otherwise). The demo's own
// tables with four changes, written beside the archive: the difficulty
// reveals the map, two goods kinds grant a passive-110 row while carried,
// and the floor's field gives no floor style (a style of kind 2 would turn
// the bag's passes off).
#include "demo_tables.h"
#include "demo_floor_fixture.h"

#include "battle/floor/floor_setup.h"
#include "battle/floor/rogue_map.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_records.h"
#include "battle/system/battle_system.h"
#include "data/dungeon_body.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "klib/fld_writer.h"
#include "klib/kdl_writer.h"
#include "script/bindings/battle_link.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace floor_start_demo_test {

using programtest::demo_table;
using programtest::table_file;

using namespace dunvel;

constexpr int32_t kRipening = 0x2000306;  // grows; turns into kRipe at level 100
constexpr int32_t kRipe = 0x2000305;
constexpr int32_t kSeedling = 0x2000307;  // grows by 25 up to 60; turns into kSprout
constexpr int32_t kSprout = 0x2000304;
constexpr uint32_t kRevealMap = 0x0100;  // the second byte's bit 0

// The line that starts with `key`, with its first `from` after the key made `to`.
void edit_row(std::string& text, const std::string& key, const std::string& from, const std::string& to) {
    const size_t line = text.find("\n" + key + " ");
    ASSERT_NE(line, std::string::npos) << key;
    const size_t end = text.find('\n', line + 1);
    const size_t at = text.find(from, line + 1 + key.size());
    ASSERT_TRUE(at != std::string::npos && at < end) << key;
    text.replace(at, from.size(), to);
}

class FloorStartDemo : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        std::string units = demo_table("btUnit");
        // Byte 68 bit 0x40: the kind grants its passives while carried.
        edit_row(units, "0x2000306", " 0x81 ", " 0xC1 ");
        edit_row(units, "0x2000307", " 0x81 ", " 0xC1 ");
        folder.write("btUnit", table_file(units));
        folder.write("btPassive", table_file(demo_table("btPassive") +
                                             "\n0x2000306 0 0 110 0x2000305 0 0 25 100 0 0\n"
                                             "0x2000307 0 0 110 0x2000304 0 0 25 60  0 0\n"));
        std::string difficulty = demo_table("btDifficulty");
        edit_row(difficulty, "0", "0.5  0", "0.5  0x100");
        folder.write("btDifficulty", table_file(difficulty));
        std::string fields = demo_table("btField");
        edit_row(fields, "0x2D000001", " 0.5 0.1 ", " 0   0   ");
        folder.write("btField", table_file(fields));
        reload_changed();
        data::reset_game_data();
        Interface::advance_battle_showcase(1.0 / 60.0);
        ASSERT_NE(battle::running_system(), nullptr);
        frames(30);
    }
    void TearDown() override {
        battle::release_battle();
        for (const char* name : {"btUnit", "btPassive", "btDifficulty", "btField"}) folder.remove(name);
        reload_changed();
        demo_floor_fixture::TearDown();
    }
    static void reload_changed() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
        info::difficulty_table().request_reload();
        stratum::reload_floor_tables();
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    }
    static data::item_t carried(int32_t id, float level) {
        data::item_t item(info::find_unitinf(id), 2);
        item.count_or_owner = 1;
        item.set_level_float(level);
        return item;
    }
    static const data::item_t* find(int32_t id) {
        for (const data::item_t& item : data::items().value.records)
            if (item.id == id) return &item;
        return nullptr;
    }
    static size_t revealed_cells(const battle::system_t& system) {
        const stratum::implement_t& map = *system.floor_map->map;
        size_t n = 0;
        for (uint32_t i = 0; i < map.cell_count(); ++i)
            if (map.cell(static_cast<stratum::grid_no>(i)).flags & ROGUE::CRogueMap::kFlagRevealed) ++n;
        return n;
    }
    static std::vector<uint8_t> saved(battle::system_t& system) {
        kdl::writer_t root = kdl::writer_t::new_map_document();
        EXPECT_TRUE(system.save(root));
        std::vector<uint8_t> document;
        root.finish(document);
        return document;
    }

    testsupport::data_folder folder;
};

TEST_F(FloorStartDemo, TheRevealFlagsOutliveASaveAndLoad) {
    battle::system_t* system = battle::running_system();
    ASSERT_EQ(system->difficulty.rule_flags(), kRevealMap);
    ASSERT_LT(revealed_cells(*system), system->floor_map->map->cell_count());
    const std::vector<uint8_t> before_start = saved(*system);

    data::dungeon_data_t& record = data::dungeon_data();
    record.blob_valid = 1;
    ::script_api::battle_link().on_initialized_floor();
    ASSERT_NE(record.parsed(), nullptr);
    EXPECT_EQ(record.parsed()->reveal_flags, kRevealMap) << "copied from the difficulty";
    EXPECT_EQ(record.blob_valid, 0) << "the record is saved again";
    EXPECT_EQ(system->switches.reveal_flags, kRevealMap);
    EXPECT_EQ(revealed_cells(*system), system->floor_map->map->cell_count());

    // The battle saved before the reveal comes back revealed: the record says so.
    data::battle_blob() = before_start;
    ASSERT_TRUE(battle::restore_data());
    battle::system_t* restored = battle::running_system();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->switches.reveal_flags, kRevealMap);
    EXPECT_EQ(revealed_cells(*restored), restored->floor_map->map->cell_count());

    // The same save under a record without the flag stays as it was saved.
    record.parsed()->reveal_flags = 0;
    data::battle_blob() = before_start;
    ASSERT_TRUE(battle::restore_data());
    restored = battle::running_system();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->switches.reveal_flags, 0u);
    EXPECT_LT(revealed_cells(*restored), restored->floor_map->map->cell_count());
}

TEST_F(FloorStartDemo, TheBagChangesAndGrowsUnderPassive110) {
    battle::system_t* system = battle::running_system();
    data::item_list_t& bag = data::items_mut();
    bag.records.push_back(carried(kRipening, 100.0f));  // a chance of 1: always changes
    bag.records.push_back(carried(kSeedling, 0.0f));    // a chance of 0: never changes
    data::invalidate_passives();

    ::script_api::battle_link().on_initialized_floor();
    EXPECT_EQ(find(kRipening), nullptr);
    const data::item_t* ripe = find(kRipe);
    ASSERT_NE(ripe, nullptr) << "the full one turned into its target kind";
    EXPECT_EQ(ripe->info.id(), kRipe);
    EXPECT_EQ(ripe->level, 0u) << "and starts again at level 0";
    const data::item_t* seedling = find(kSeedling);
    ASSERT_NE(seedling, nullptr);
    EXPECT_FLOAT_EQ(seedling->level_float(), 25.0f) << "grew by its row's amount";
    EXPECT_EQ(find(kSprout), nullptr);

    // A floor whose flag word has 0x400 leaves the bag alone.
    ASSERT_NE(system->floor.floor_style, nullptr);
    *system->floor.floor_style |= 0x400u;
    ::script_api::battle_link().on_initialized_floor();
    EXPECT_FLOAT_EQ(find(kSeedling)->level_float(), 25.0f);
    EXPECT_NE(find(kRipe), nullptr);
}

}  // namespace floor_start_demo_test
