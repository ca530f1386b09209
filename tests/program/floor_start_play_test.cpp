// The floor start in a play of the real program: the demo's story sets its
// first floor up, and the floor's set-up reports the floor as standing, so
// that the bag's passes under the leader's passive 110 run as the floor
// begins. The demo's files with two tables changed beside them: two goods
// kinds grant a passive-110 row while carried (one turns into its target
// kind at full level, the other grows). The traveller carries one of each
// from the road on.
#include "demo_tables.h"
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/unit_table.h"
#include "klib/fld_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace floor_start_play_test {

using programtest::demo_table;
using programtest::table_file;

using namespace playtest;
using namespace demo_steps;
namespace data = dunvel::data;
namespace info = dunvel::info;

constexpr int32_t kRipening = 0x2000306;  // turns into kRipe at level 100
constexpr int32_t kRipe = 0x2000305;
constexpr int32_t kSeedling = 0x2000307;  // grows by 25 up to 60

const data::item_t* carried(int32_t id) {
    for (const data::item_t& item : data::items().value.records)
        if (item.id == id) return &item;
    return nullptr;
}

void carry(int32_t id, float level) {
    data::item_t item(info::find_unitinf(id), 2);
    item.count_or_owner = 1;
    item.set_level_float(level);
    data::items_mut().records.push_back(item);
    data::invalidate_passives();
}

bool g_checked = false;

play_t play_into_the_first_floor(driver_t& d) {
    READ_PAGES_UNTIL(d, FramedMenus().active);
    carry(kRipening, 100.0f);  // a chance of 1: always changes
    carry(kSeedling, 0.0f);
    for (const int road_key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(road_key);
    }
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, battle::running_system() != nullptr);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);

    EXPECT_EQ(carried(kRipening), nullptr);
    const data::item_t* ripe = carried(kRipe);
    PLAY_ASSERT(ripe != nullptr);
    EXPECT_EQ(ripe->level, 0u) << "changed kind and starts again";
    const data::item_t* seedling = carried(kSeedling);
    PLAY_ASSERT(seedling != nullptr);
    EXPECT_FLOAT_EQ(seedling->level_float(), 25.0f) << "grew once, as the floor began";
    g_checked = true;
}

class DemoFloorStart : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        namespace fs = std::filesystem;
        const fs::path program = root_.path() / "program";
        fs::create_directories(program / "data");
        for (const auto& e : fs::directory_iterator(fs::path(DV_BINARY_DIR) / "demo"))
            fs::create_symlink(e.path(), program / e.path().filename());
        std::string units = demo_table("btUnit");
        // Byte 68 bit 0x40: the kind grants its passives while carried.
        for (const std::string key : {"0x2000306", "0x2000307"}) {
            const size_t line = units.find("\n" + key + " ");
            ASSERT_NE(line, std::string::npos) << key;
            const size_t at = units.find(" 0x81 ", line + 1);
            ASSERT_LT(at, units.find('\n', line + 1)) << key;
            units.replace(at, 6, " 0xC1 ");
        }
        write(program / "data" / "btUnit.dat", table_file(units));
        write(program / "data" / "btPassive.dat",
              table_file(demo_table("btPassive") + "\n0x2000306 0 0 110 0x2000305 0 0 25 100 0 0\n"
                                                   "0x2000307 0 0 110 0x2000304 0 0 25 60  0 0\n"));
        platform::set_program_folder(testsupport::windows_text(program));
        reload_tables();
    }
    void TearDown() override {
        demo_program_test::TearDown();
        reload_tables();
    }
    static void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    static void reload_tables() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
    }
};

TEST_F(DemoFloorStart, TheFirstFloorsStartChangesAndGrowsTheCarriedGoods) {
    g_checked = false;
    driver_t driver(&play_into_the_first_floor);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(g_checked) << "the play reached the floor";
}

}  // namespace floor_start_play_test
