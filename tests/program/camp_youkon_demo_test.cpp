// The barn's youkon menus in the program's composition, on the demo's data:
// the youkon list shows the demo's two valets, the submenu opens the
// distribute grid, a commit plays the flourish through the program's own
// rising effect, and taking back returns the youkon to the party.
#include "camp/camp_effects.h"
#include "camp/camp_system.h"
#include "camp/distribute_menu.h"
#include "camp/facilities.h"
#include "camp/itemlike_menu.h"
#include "camp/node.h"
#include "camp/youkon_menu.h"
#include "data/sections.h"
#include "data/valets.h"
#include "demo_floor_fixture.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace camp_youkon_demo_test {

using namespace dunvel;

constexpr int32_t kPup = 50, kImp = 51;

class ProgramCampYoukon : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        ReleaseAllEffects();
        saved_valets = data::valets().value;
    }
    void TearDown() override {
        camp::camp_process().release_body();
        ReleaseAllEffects();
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
    static void press(camp::distribute_menu_t& grid, int32_t column, int32_t row) {
        const menu2::GridT cell{column, row};
        grid.on_grid_decide(true, &cell, true);
        advance_info in;
        in.accept_input = 1;
        grid.input(in);
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    data::valet_map_t saved_valets;
};

TEST_F(ProgramCampYoukon, DistributeToAValetWithTheFlourishThenTakeItBack) {
    ASSERT_TRUE(data::record_valet(kPup, 1).first);
    ASSERT_TRUE(data::record_valet(kImp, 1).first);
    data::set_ivalue(3, 1000);
    data::set_ivalue(4, 40);
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_barn()), 0);

    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(54)));
    auto* list = top<camp::itemlike_menu_t>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(dynamic_cast<camp::youkon_menu_t::plugin_t*>(list->plugin.get()), nullptr);
    std::vector<std::string> names;
    any::CAny pup_row;
    list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
        if (!v.holds<camp::data_value_t>()) return true;
        const auto* row = dynamic_cast<const camp::youkon_menu_t::data_t*>(v.get<camp::data_value_t>()->first.get());
        if (!row) return true;
        std::string text = label.text;
        text.erase(0, text.find_first_not_of(' '));
        names.push_back(text);
        if (row->youkon_valet == kPup) pup_row = v;
        return true;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Slime Pup", "Stone Imp"}));
    ASSERT_TRUE(pup_row.holds<camp::data_value_t>());

    choose(*list, pup_row);
    auto* sub = top<camp::youkon_sub_menu_t>();
    ASSERT_NE(sub, nullptr);
    choose(*sub, any::CAny(int64_t(camp::youkon_sub_menu_t::distribute_id)));
    auto* grid = top<camp::distribute_menu_t>();
    ASSERT_NE(grid, nullptr);
    press(*grid, 4, 0);
    press(*grid, 4, 0);
    EXPECT_EQ(grid->pending, (std::array<int32_t, 4>{0, 10, 0, 0}));

    // The yes of the confirmation: the flourish, then the youkon moves.
    grid->commit(camp::party_youkon(), data::ivalue(3), grid->cost(grid->pending));
    const std::shared_ptr<camp::effects_t> layer = camp::effect_layer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->remaining, 10.0);
    const auto& entries = GetEffectTable().entries;
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const CEffect* e) { return e != nullptr; }), 2)
        << "two rising effects";
    EXPECT_EQ(data::valet_youkon(kPup, 1), 10);
    EXPECT_EQ(data::ivalue(4), 30);

    camp::take_back_youkon(kPup);
    EXPECT_EQ(data::valet_youkon(kPup, 4), 0);
    EXPECT_EQ(data::ivalue(4), 40);
}

}  // namespace camp_youkon_demo_test
