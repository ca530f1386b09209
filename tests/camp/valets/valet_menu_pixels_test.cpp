// Golden images on a headless OpenGL device, drawn as the camp draws its menus
// (the core's draw walk, then the toolkit registry) at half the design size:
// the youriki rank submenu of a valet at rank 1 (a reached rank, a raisable
// one, one out of reach, reset and back), and the record menu's full record
// list (an owned valet in yellow, a saved record, an unrecorded number in grey
// with its placed text). Skips, saying why, where no headless OpenGL exists.
#include "camp/camp_system.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/valets/record_menu.h"
#include "camp/valets/youriki_menu.h"
#include "camp/node.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "data/shop_tables.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "support/fake_game_services.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "engine/pre_shared.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"
#include "ui/widget.h"

#include "camp_pixels.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace valet_menu_pixels_test {

inline constexpr int32_t kValet = 0x21200001;

// The keys 570425345 to 570425347 are the skill ids 0x22000001 to 0x22000003 of the master row.
// Numbers 8 and 9 get their names from group 9; the unit behind number 8 has none in group 1.
inline constexpr const char* kPixelTexts = R"json({
  "0": {"41": "Back", "60": "Reset", "75": "All records", "144": "Youkon", "158": "Youriki", "184": "Raise %s",
        "185": "Locked %s", "186": "Known %s", "187": "Unseen", "194": ["Best", "", "", "Level"]},
  "1": {"555745281": ["Kite", "", "kite"], "570425345": "Spark", "570425346": "Flare", "570425347": "Nova"},
  "9": {"8": ["Moth", "", "moth"], "9": ["Crab", "", "crab"]}
})json";

inline constexpr const char* kPixelUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x21200001 0 0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n";

// Three of the ten skill slots are filled, with ranks 1, 2 and 3 in their t columns; the other
// seven are zero, so the ladder has three steps.
inline constexpr const char* kPixelMaster =
    "id:i32 :pad[4] s1:i32 f1:i16 t1:i16 x1:f32 s2:i32 f2:i16 t2:i16 x2:f32 s3:i32 f3:i16 t3:i16 x3:f32 "
    "s4:i32 f4:i16 t4:i16 x4:f32 s5:i32 f5:i16 t5:i16 x5:f32 s6:i32 f6:i16 t6:i16 x6:f32 s7:i32 f7:i16 t7:i16 "
    "x7:f32 s8:i32 f8:i16 t8:i16 x8:f32 s9:i32 f9:i16 t9:i16 x9:f32 s10:i32 f10:i16 t10:i16 x10:f32\n"
    "0x21200001 0x22000001 32767 1 1.0 0x22000002 32767 2 1.0 0x22000003 32767 3 1.0 "
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

// Number 7 belongs to the owned valet, 8 has neither a valet nor a saved record, and the saved
// number 9 has no race row. This gives the list one row of each look.
inline constexpr const char* kPixelRaces =
    "code:u32 unit:u32 no:i32\n"
    "0x001b0001 0x21200001 7\n"
    "0x00000002 0x21200002 8\n";

// Adds the tables, config values and global data of both menus to the shared pixel fixture, and
// keeps the menus under test until release().
class valet_menu_pixels : public camp_pixels_fixture {
protected:
    valet_menu_pixels() : camp_pixels_fixture(kPixelTexts) {}
    void SetUp() override {
        camp_pixels_fixture::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that function, so it has to be
        // asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        // Entries 192, 194 and 196 are the thresholds of ranks 1 to 3, here 10, 20 and 30. A
        // youriki of 20 meets the second but not the third, which gives the picture a raisable
        // rank and one out of reach.
        config.values = {{191, 3}, {192, 10}, {193, 100}, {194, 20}, {195, 200}, {196, 30}, {197, 300}};
    }
    void write_tables() override {
        folder.write("btUnit", datatest::fld_file(kPixelUnits));
        folder.write("btMaster", datatest::fld_file(kPixelMaster));
        folder.write("btRaceNo", datatest::fld_file(kPixelRaces));
        // Asked for after the files are written, so that the rows come from them.
        info::unit_table().request_reload();
        info::raceno_table().request_reload();
        data::reload_shop_tables();
    }
    void release() override {
        // The menus were made over the under menu and its lineage, so they are let go before it.
        menus.clear();
        under.reset();
    }
    void forget_data() override {
        // The maps and tables are global and outlive the fixture; without this the next test would
        // start with Kite, record 9 and these rows.
        data::valets_mut().clear();
        data::kdl_build_get().value.clear();
        info::unit_table().request_reload();
        info::raceno_table().request_reload();
        data::reload_shop_tables();
    }

    // Makes a camp with a quiet facility and the under menu on which a test places its own menu.
    // The tests fill in their data first, so the menus are built from finished records.
    void open_camp() {
        system = make_system(std::make_shared<quiet_facility_t>(), make_camp_io());
        ASSERT_TRUE(system);
        under = pre_shared::make_self<under_menu_t>(*system, node_t::lineage_t{});
    }
    void draw_and_compare(const char* golden) {
        expect_camp_frame_like_golden(*system, golden);
    }

    dunvel::testing::fake_config_source config;
    std::shared_ptr<under_menu_t> under;
    std::vector<std::shared_ptr<menu_node_t>> menus;
};

TEST_F(valet_menu_pixels, YourikiRankSubmenu) {
    data::valet_t& record = data::valets_mut()[kValet];
    // The record has to exist, with its id, before youriki and rank are set on it.
    record.id = kValet;
    (void)data::set_valet_youriki(kValet, 0, 20);
    (void)data::set_valet_youriki_rank(kValet, 1);
    data::set_ivalue(3, 1000);
    open_camp();
    // Built directly over the under menu, so the picture doesn't depend on the way a player would
    // reach the submenu.
    auto sub = make_youriki_menu(*system, *under, youriki_menu_t::data_t(system.get(), {}, kValet));
    ASSERT_TRUE(sub && sub->widget);
    menus.push_back(sub);
    draw_and_compare("camp_youriki_ranks.png");
}

TEST_F(valet_menu_pixels, RecordListOfAllRecords) {
    data::valet_t& record = data::valets_mut()[kValet];
    record.id = kValet;
    record.level = 4;
    // The saved entry puts Crab between the owned Kite and the unrecorded Moth in kind: it is
    // neither owned nor unknown.
    data::kdl_build_get().value[9] = {30, 12, 0, 0, 1, 2, 3};
    open_camp();
    // The 1 picks the list of all records, the same value the plugin takes when the chooser opens
    // it.
    auto list = make_itemlike_menu(*system, under->lineage, std::make_unique<record_menu_t::plugin_t>(system.get(), 1));
    ASSERT_TRUE(list && list->widget);
    menus.push_back(list);
    draw_and_compare("camp_record_list.png");
}

}  // namespace valet_menu_pixels_test
}  // namespace dunvel::camp::testing
