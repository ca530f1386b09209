/*
 * Registers the data and battle reset hooks, then follows a btText and a btUnit document through
 * loading, replacement and data::reset_game_data(). Tables already loaded are kept as they are
 * until the reset, and lookups after it read what the data folder holds by then.
 */
#include "battle/system/data_hooks.h"

#include "battle/floor/unit_controllers.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/placement.h"
#include "battle/floor/unit_init.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "support/battle_test_util.h"
#include "data/data_hooks.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/text_source.h"
#include "data/unit_table.h"
#include "engine/hook_slot.h"
#include "klib/fld_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dunvel;

std::vector<uint8_t> unit_file(int32_t id) {
    std::vector<uint8_t> out;
    std::string error;
    // One i32 and 72 padding bytes make a 76-byte row. The padding takes no value, so the id alone
    // fills the data line.
    const std::string text = "id:i32 :pad[72]\n" + std::to_string(id) + "\n";
    EXPECT_TRUE(kdl::fld_text_to_file(text, out, error)) << error;
    return out;
}

TEST(BattleDataHooks, NewGameResetReloadsTablesAndEmptiesTheTextTable) {
    testsupport::data_folder data;
    info::unit_table().request_reload();
    btText::reset();
    for (int i = 0; i < 2; ++i) {  // a second registration adds nothing
        data::register_data_reset_hooks();
        battle::register_battle_data_hooks();
    }
    data.write("btText", battletest::document(R"({"1": {"7": "Slime"}})", false));
    EXPECT_EQ(data::text_source().text(1, 7).str(), "Slime");
    EXPECT_EQ(data::config_int(0, 15), btConfig::get_int(0, 15));

    data.write("btUnit", unit_file(5));
    ASSERT_TRUE(info::find_unitinf(5));
    data.write("btUnit", unit_file(6));
    EXPECT_TRUE(info::find_unitinf(5)) << "loaded tables stay until the reset";
    data.remove("btText");

    data::reset_game_data();
    EXPECT_TRUE(btText::table().empty());
    EXPECT_FALSE(info::find_unitinf(5));
    EXPECT_TRUE(info::find_unitinf(6));
    EXPECT_EQ(data::text_source().text(1, 7).str(), "");

    // The sources and the unit table are shared beyond this test, so the sources are cleared and a
    // reload is requested before the data folder goes.
    data::set_text_source(nullptr);
    data::set_config_source(nullptr);
    data::set_config_number_source(nullptr);
    info::unit_table().request_reload();
}

}  // namespace
