// Golden images on a headless OpenGL device of the camp's right-hand viewers,
// drawn as the camp draws them (the core's draw walk, then the toolkit
// registry) at half the design
// size: the member panel with a pending equipment change, and the caption
// strip with the money and youkon columns of a youkon preview. Skips, saying
// why, where no headless OpenGL exists.
#include "camp/camp_system.h"
#include "camp/viewers/captions.h"
#include "camp/facilities.h"
#include "camp/viewers/money_viewer.h"
#include "camp/viewers/status_viewer.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "dungeon_io.h"
#include "engine/graphic_services.h"
#include "engine/pre_shared.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include "camp_pixels.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace viewer_pixels_test {

inline constexpr const char* kPixelTexts = R"json({
  "0": {"4": "->", "17": "??", "103": "none", "105": "Money", "106": "Change", "107": "After", "139": "With",
        "146": "Youkon", "279": "%d:%s", "280": "Lv", "281": "/%d", "282": "next %d",
        "285": "Power", "286": "Guard", "287": "Magic", "288": "Speed"},
  "1": {"9": "Hina"}
})json";

// Member 9 at level 5 of 8; the sheet answers 10, 20, 30, 40 and a candidate
// adds its id to the first parameter and takes the weapon slot.
class sheet_io_t final : public dungeon_io_t {
public:
    bool parameters_visible() override { return true; }
    member_status_t current_member_status() override { return {9, 5, 8, 0, 12, 0, 1}; }
    int32_t current_player() override { return 9; }
    parameter_sheet_t equipment_view(int32_t, const data::item_t* candidate, bool, uint32_t) override {
        parameter_sheet_t sheet{{10, 20, 30, 40}, {}, {string_t("Blade"), string_t("Mail"), {}}};
        if (candidate) {
            sheet.deltas[0] = candidate->id;
            sheet.deltas[2] = -candidate->id;
            sheet.names[0] = string_t("Sword");
        }
        return sheet;
    }
};

class viewer_pixels : public camp_pixels_fixture {
protected:
    viewer_pixels() : camp_pixels_fixture(kPixelTexts) {}
    void SetUp() override {
        camp_pixels_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        system = make_system(std::make_shared<quiet_facility_t>(), std::make_shared<sheet_io_t>());
        ASSERT_TRUE(system);
    }
    void release() override { held.clear(); }
    void expect_drawn(const char* golden) {
        expect_camp_frame_like_golden(*system, golden);
    }
    static void step(advancer::node_t& node) {
        advance_info info;
        info.dt = 0.1;
        info.running = 1;
        node.advance(info);
    }

    std::vector<std::shared_ptr<void>> held;
};

TEST_F(viewer_pixels, MemberPanelWithAnEquipmentPreview) {
    auto viewer = make_status_viewer(*system);
    held.push_back(viewer);
    viewer->show_unit(9);
    data::item_t candidate;
    candidate.id = 6;
    held.push_back(viewer->preview_equipment(candidate, 1, 1));
    step(*viewer);
    expect_drawn("camp_status_preview.png");
}

TEST_F(viewer_pixels, CaptionStripWithMoneyAndYoukonColumns) {
    data::set_ivalue(3, 500);
    data::set_ivalue(4, 40);
    auto viewer = std::static_pointer_cast<dynamic_youkon_viewer_t>(make_dynamic_youkon_viewer(*system));
    held.push_back(viewer);
    held.push_back(viewer->show_race(std::make_shared<int32_t>(dynamic_youkon_viewer_t::party_race), true));
    held.push_back(viewer->preview_change(-120));
    held.push_back(viewer->preview_youkon_change(-5));
    step(*viewer);
    ASSERT_FALSE(viewer->caption_lines.empty());
    // The viewer shows its lines on its camp's strip by itself, one strip.
    expect_drawn("camp_caption_strip.png");
}

}  // namespace viewer_pixels_test
}  // namespace dunvel::camp::testing
