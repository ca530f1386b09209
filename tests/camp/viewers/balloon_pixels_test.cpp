// Golden images on a headless OpenGL device of the camp's balloon at the
// bottom of the screen, drawn as the camp draws it (the core's draw walk,
// then the toolkit registry) at half the design size: a valet's unit sheet
// with a one-level preview and its underline, and an item's status page.
// Skips, saying why, where no headless OpenGL exists.
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_services.h"
#include "camp/camp_system.h"
#include "camp/viewers/unit_status.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include "camp_pixels.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dunvel::camp::testing {
namespace balloon_pixels_test {

inline constexpr int32_t kValet = 100, kPotion = 0x2000002;

// The header line names and types the columns and the row below fills them in the same order. The
// declared widths add up to 76 bytes: eleven i32 (44), five f32 (20), order (4), seven u8 and one
// byte of padding. The row's id has to equal kPotion, or the lookup in ItemStatusPage finds no
// record.
inline constexpr const char* kUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x2000002  0    0    10   0     10    9     1    0   0    0      0  0  0  0  0  0     1 1 0 0 0 0 0\n";

// Json keys are strings, so the ids stand in decimal: 33554434 is 0x2000002, kPotion, and 100 is
// kValet.
inline constexpr const char* kPixelTexts = R"json({
  "0": {"4": "->", "134": "Keys %s", "144": "Pts", "145": "", "158": "Yr", "193": "Lv", "194": "Best",
        "195": "Exp", "196": "HP", "197": "At", "198": "Df", "199": "Sp", "200": "Resist"},
  "1": {"100": "Slime", "33554434": "Potion"},
  "3": {"33554434": "A bitter draught that closes small wounds."}
})json";

class balloon_pixels : public camp_pixels_fixture {
protected:
    balloon_pixels() : camp_pixels_fixture(kPixelTexts) {}
    void SetUp() override {
        camp_pixels_fixture::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function alone, so this
        // one has to look for itself before it builds a camp without a device.
        if (IsSkipped() || HasFatalFailure()) return;
        data::valet_t& v = data::valets_mut()[kValet];
        v.id = kValet;
        v.level = 4;
        v.best_level = 4;
        system = make_system(std::make_shared<quiet_facility_t>(), make_camp_io());
        ASSERT_TRUE(system);
        viewer = make_balloon_viewer(*system);
        ASSERT_TRUE(viewer);
        // The show token has to stay alive for as long as the balloon is to be seen, so it goes
        // into held with the page handles and is dropped in release().
        held.push_back(viewer->show_token());
    }
    // The balloon's picture comes from the demo content, found relative to the fixtures folder.
    // copy_file throws if the target exists, so the data folder must start without one. The reload
    // request follows the write so that the new btUnit is what gets read.
    void write_tables() override {
        const auto bmp = folder.folder().path() / "bmp";
        std::filesystem::create_directories(bmp);
        std::filesystem::copy_file(std::filesystem::path(DV_FIXTURES) / "../../content/demo/bmp/balloon.png",
                                   bmp / "balloon.png");
        folder.write("btUnit", datatest::fld_file(kUnits));
        info::unit_table().request_reload();
    }
    // Handles go before the viewer that gave them out.
    void release() override {
        held.clear();
        viewer.reset();
    }
    void forget_data() override {
        data::valets_mut().clear();
        info::unit_table().request_reload();
    }
    // A page's widgets come up on the second advance after a change and the box fades at 2 per
    // second, so four steps of one second leave the balloon settled before the frame is drawn.
    void expect_drawn(const char* golden) {
        advance_info info;
        info.dt = 1.0;
        info.running = 1;
        for (int i = 0; i < 4; ++i) viewer->advance(info);
        expect_camp_frame_like_golden(*system, golden);
    }

    std::shared_ptr<balloon_viewer_t> viewer;
    std::vector<std::shared_ptr<void>> held;
};

TEST_F(balloon_pixels, UnitSheetWithALevelPreviewAndItsUnderline) {
    // As the build-up list shows it, which asks for level previews.
    auto previews = std::make_shared<bool>(true);
    level_preview_requests().push_back(previews);
    keep_sheet(held, viewer->show_level_preview(kValet, 1, 1));
    // The request list lives outside the fixture; emptying it keeps the preview request from
    // reaching a later test.
    level_preview_requests().clear();
    ASSERT_FALSE(held.empty());
    expect_drawn("camp_balloon_unit_sheet.png");
}

TEST_F(balloon_pixels, ItemStatusPage) {
    data::item_t potion(info::find_unitinf(kPotion), 2);
    potion.count_or_owner = 3;
    auto page = viewer->item_status(potion, 0, 0);
    ASSERT_NE(page, nullptr);
    // A page lives as long as its handle, so the handle has to be held until the frame is drawn.
    held.push_back(page);
    expect_drawn("camp_balloon_item_page.png");
}

}  // namespace balloon_pixels_test
}  // namespace dunvel::camp::testing
