// Golden image on a headless OpenGL device: the belongings list with the
// action menu of its first record open and that record's page in the
// balloon, drawn as the camp draws them (the core's draw walk, then the
// toolkit registry) at half the design size. Skips, saying why, where no
// headless OpenGL exists.
#include "camp/viewers/balloon_viewer.h"
#include "camp/items/belongings_menu.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/text_source.h"
#include "data/unit_table.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "item_menus_fixture.h"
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
namespace belongings_pixels_test {

// Opens the action menu of the first belongings row, lets the balloon viewer settle and compares
// the drawn frame with a stored image. The set-up fills the global item list with three records
// before it makes the camp system, whose facility supplies a balloon viewer and nothing else. The
// test then goes through the list's own decide call, takes the opened menu from the top of the
// focus stack, and holds the balloon's show token until the frame is drawn.
class balloon_facility_t final : public facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<status_view_t>&, system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>& out, system_t& system) override {
        out = new_balloon_viewer(system);
    }
    void open(system_t&) override {}
};

class belongings_pixels : public camp_pixels_fixture {
protected:
    belongings_pixels() : camp_pixels_fixture(kItemMenuTexts) {}
    void SetUp() override {
        camp_pixels_fixture::SetUp();
        // A skip or fatal failure in the base set-up returns from that function only, so this one
        // has to stop by itself before it touches the data.
        if (IsSkipped() || HasFatalFailure()) return;
        data::set_ivalue(0, kMember);
        data::item_list_t& list = data::items_mut();
        list.records.clear();
        list.limit = 20;
        for (const int32_t id : {kAppraiser, kRaiser, kRing}) {
            data::item_t r(info::find_unitinf(id), 2);
            // The field is a count for goods but an owner for equipment, so only goods get the 2;
            // on equipment it would name an owner.
            if (!r.is_equipment()) r.count_or_owner = 2;
            list.records.push_back(r);
        }
        system = make_system(std::make_shared<balloon_facility_t>(), make_camp_io());
        ASSERT_TRUE(system);
    }
    void write_tables() override {
        const auto bmp = folder.folder().path() / "bmp";
        std::filesystem::create_directories(bmp);
        // copy_file throws when the source is absent or the target already exists, so this expects
        // a fresh folder on each run.
        std::filesystem::copy_file(std::filesystem::path(DV_FIXTURES) / "../../content/demo/bmp/balloon.png",
                                   bmp / "balloon.png");
        folder.write("btUnit", datatest::fld_file(kItemMenuUnits));
        folder.write("btSkill", datatest::fld_file(kItemMenuSkills));
        info::unit_table().request_reload();
        info::skill_table().request_reload();
    }
    void release() override { list.reset(); }
    void forget_data() override {
        info::unit_table().request_reload();
        info::skill_table().request_reload();
    }

    std::shared_ptr<itemlike_menu_t> list;
};

TEST_F(belongings_pixels, ListWithAnOpenActionMenuAndTheItemPage) {
    list = make_itemlike_menu(*system, {}, std::make_unique<belongings_menu_t::plugin_t>(system.get(), 33));
    ASSERT_TRUE(list && list->widget);
    const any::CAny* first = nullptr;
    list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        // Keeps the address of the value, not a copy, and uses it after the walk; rows holding
        // another type are passed over.
        if (!first && v.holds<data_value_t>()) first = &v;
        return true;
    });
    ASSERT_NE(first, nullptr);
    advance_info in;
    in.accept_input = 1;
    list->decide(nullptr, *first, in, false);
    auto& stack = menu_focus_stack();
    ASSERT_FALSE(stack.empty());
    // The stack holds weak pointers, so the locked pointer is gone after this line and the raw one
    // is used only to check which menu is on top.
    auto* actions = dynamic_cast<belongings_menu_t*>(stack.back().lock().get());
    ASSERT_NE(actions, nullptr);
    std::vector<std::shared_ptr<void>> views;
    balloon_viewer_t* balloon = balloon_of(system.get());
    ASSERT_NE(balloon, nullptr);
    views.push_back(balloon->show_token());
    advance_info step;
    step.dt = 1.0;
    step.running = 1;
    // The balloon alone is advanced, by four steps of 1.0; another count or step could change the
    // picture that the golden image records.
    for (int i = 0; i < 4; ++i) balloon->advance(step);

    expect_camp_frame_like_golden(*system, "camp_belongings_actions.png");
}

}  // namespace belongings_pixels_test
}  // namespace dunvel::camp::testing
