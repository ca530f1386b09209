// The valet panels on the demo's data: the moss sprite's youriki ladder with
// the demo's rank thresholds and its youkon abilities, as the barn's menus
// show them.
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "camp/valets/valet_panels.h"
#include "camp/valets/youriki_menu.h"
#include "data/sections.h"
#include "data/valets.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace camp_valet_panels_demo_test {

using namespace dunvel;

constexpr int32_t kSprite = 52;

class ProgramCampValetPanels : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        saved_valets = data::valets().value;
    }
    void TearDown() override {
        camp::camp_process().release_body();
        data::valets_mut() = saved_valets;
        demo_floor_fixture::TearDown();
    }
    template <class Menu> static Menu* top() {
        auto& stack = camp::menu_focus_stack();
        return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
    }
    static void choose(camp::menu_node_t& menu, const any::CAny& value) {
        advance_info in;
        in.accept_input = 1;
        menu.decide(nullptr, value, in, false);
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    data::valet_map_t saved_valets;
};

TEST_F(ProgramCampValetPanels, LadderAndAbilitiesFromTheDemoData) {
    ASSERT_TRUE(data::record_valet(kSprite, 1).first);
    (void)data::set_valet_youriki(kSprite, data::valet_youriki(kSprite), 20);
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_barn()), 0);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);

    // The ladder the youriki menu shows beside the sprite's sheet.
    const auto ladder = camp::build_youriki_panel(kSprite, 0);
    ASSERT_NE(ladder, nullptr);
    ASSERT_EQ(ladder->lines.size(), 3u) << "the title and the sprite's two ranked skills";
    EXPECT_EQ(ladder->lines[0].parts[0].text.str(), "Spirit");
    EXPECT_EQ(ladder->lines[1].parts[0].text.str(), "10");
    EXPECT_EQ(ladder->lines[2].parts[0].text.str(), "20");
    const auto next = camp::build_youriki_panel(kSprite, 2);
    ASSERT_EQ(next->lines.size(), 3u);
    EXPECT_EQ(next->lines[2].parts[1].text.str().rfind("[3f7fff]", 0), 0u) << "rank 2 previewed as reached";

    // The youkon abilities the barn's youkon list and grid show: five points
    // in the first slot reach its level-5 ability; five more would reach 10.
    data::valets_mut()[kSprite].youkon = {0, 5, 0, 0};
    const std::array<int32_t, 4> gain{0, 5, 0, 0};
    const auto youkon = camp::build_youkon_panel(kSprite, 4, &gain, 1);
    ASSERT_EQ(youkon->lines.size(), 3u);
    EXPECT_EQ(youkon->lines[0].parts[0].text.str(), "Attack soul");
    EXPECT_EQ(youkon->lines[1].parts[2].text.str(), "Attack 5");
    EXPECT_EQ(youkon->lines[1].colour, camp::valet_panel_t::black);
    EXPECT_EQ(youkon->lines[2].parts[2].text.str(), "Attack 10");
    EXPECT_EQ(youkon->lines[2].colour, camp::valet_panel_t::blue);

    // Hovering a rank row of the barn's youriki menu asks for the ladder (the
    // balloon itself needs a device; the sheet and the money preview come too).
    choose(*commands, any::CAny(int64_t(59)));
    auto* youriki_list = top<camp::itemlike_menu_t>();
    ASSERT_NE(youriki_list, nullptr);
    any::CAny sprite;
    youriki_list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        if (!v.holds<camp::data_value_t>()) return true;
        const auto* row = dynamic_cast<const camp::youriki_menu_t::data_t*>(v.get<camp::data_value_t>()->first.get());
        if (row && row->valet == kSprite) sprite = v;
        return !sprite.holds<camp::data_value_t>();
    });
    ASSERT_TRUE(sprite.holds<camp::data_value_t>());
    // The party list's row under the cursor shows its valet's sheet in the
    // camp's balloon.
    camp::balloon_viewer_t* balloon = camp::balloon_of(camp::current_camp());
    ASSERT_NE(balloon, nullptr);
    const bool sheet_shown = std::any_of(balloon->pages.begin(), balloon->pages.end(), [](const auto& entry) {
        return !entry.second.handle.expired() && !entry.second.parts.empty();
    });
    EXPECT_TRUE(sheet_shown);
    choose(*youriki_list, sprite);
    auto* ranks = top<camp::youriki_menu_t>();
    ASSERT_NE(ranks, nullptr);
    std::vector<std::shared_ptr<void>> views;
    const any::CAny rank2 = any::CAny::boxed(ranks->rows[1]);
    ranks->on_row(&rank2, views);
    EXPECT_FALSE(views.empty());
}

}  // namespace camp_valet_panels_demo_test
