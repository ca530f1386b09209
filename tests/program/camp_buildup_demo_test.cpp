// The barn's youriki, build-up and record menus in the program's
// composition, on the demo's data: the moss sprite rises two youriki ranks in
// one step with the flourish, the pup builds up two levels, and the record
// menu lists the demo's races in reading order, each record number once.
#include "camp/valets/buildup_menu.h"
#include "camp/camp_effects.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "camp/valets/record_menu.h"
#include "camp/valets/youriki_menu.h"
#include "data/sections.h"
#include "data/valets.h"
#include "demo_floor_fixture.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace camp_buildup_demo_test {

using namespace dunvel;

constexpr int32_t kPup = 50, kImp = 51, kSprite = 52;

class ProgramCampBuildUp : public programtest::demo_floor_fixture {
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
    static void leave(camp::menu_node_t& menu) {
        advance_info in;
        in.accept_input = 1;
        menu.cancel(in, false);
    }
    // The list's row of a valet, as its value.
    template <class Row> static any::CAny row_of(camp::itemlike_menu_t& list, int32_t valet) {
        any::CAny found;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (!v.holds<camp::data_value_t>()) return true;
            const auto* row = dynamic_cast<const Row*>(v.get<camp::data_value_t>()->first.get());
            if (row && row->valet == valet) found = v;
            return !row || row->valet != valet;
        });
        return found;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    data::valet_map_t saved_valets;
};

TEST_F(ProgramCampBuildUp, YourikiRankBuildUpAndRecords) {
    ASSERT_TRUE(data::record_valet(kPup, 1).first);
    ASSERT_TRUE(data::record_valet(kImp, 1).first);
    ASSERT_TRUE(data::record_valet(kSprite, 1).first);
    (void)data::set_valet_youriki(kSprite, data::valet_youriki(kSprite), 20);
    data::set_ivalue(3, 2500000);
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_barn()), 0);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);

    // Youriki: the sprite's 20 reach ranks 1 and 2 but not 3; the cursor
    // starts on rank 2 and one step raises it there for 100 + 200.
    choose(*commands, any::CAny(int64_t(59)));
    auto* youriki_list = top<camp::itemlike_menu_t>();
    ASSERT_NE(youriki_list, nullptr);
    const any::CAny sprite = row_of<camp::youriki_menu_t::data_t>(*youriki_list, kSprite);
    ASSERT_TRUE(sprite.holds<camp::data_value_t>());
    choose(*youriki_list, sprite);
    auto* ranks = top<camp::youriki_menu_t>();
    ASSERT_NE(ranks, nullptr);
    ASSERT_EQ(ranks->rows.size(), 3u);
    EXPECT_EQ(ranks->rows[0].state, 0);
    EXPECT_EQ(ranks->rows[1].state, 0);
    EXPECT_EQ(ranks->rows[2].state, 3) << "rank 3 needs 30 youriki";
    EXPECT_EQ(ranks->widget->cursor_row(), 1);
    choose(*ranks, any::CAny::boxed(ranks->rows[1]));
    EXPECT_EQ(data::valet_youriki_rank(kSprite), 2);
    EXPECT_EQ(data::ivalue(3), 2500000 - 300);
    EXPECT_TRUE(camp::effect_layer()) << "the flourish";
    leave(*youriki_list);

    // Build-up: two levels for the listed price.
    const int32_t level = data::valet_level(kPup);
    const std::vector<int64_t> costs = data::valet_build_up_costs(kPup, true);
    ASSERT_GE(costs.size(), 3u) << "the barn's money covers two levels";
    const int32_t money = data::ivalue(3);
    choose(*commands, any::CAny(int64_t(52)));
    auto* buildup_list = top<camp::itemlike_menu_t>();
    ASSERT_NE(buildup_list, nullptr);
    const any::CAny pup_row = row_of<camp::buildup_menu_t::data_t>(*buildup_list, kPup);
    ASSERT_TRUE(pup_row.holds<camp::data_value_t>());
    choose(*buildup_list, pup_row);
    auto* counts = top<camp::buildup_menu_t>();
    ASSERT_NE(counts, nullptr);
    choose(*counts, any::CAny(int64_t(2)));
    EXPECT_EQ(data::valet_level(kPup), level + 2);
    EXPECT_EQ(data::ivalue(3), money - costs[2]);
    leave(*buildup_list);

    // Records: the full list in reading order, each record number once.
    choose(*commands, any::CAny(int64_t(73)));
    auto* records = top<camp::record_menu_t>();
    ASSERT_NE(records, nullptr);
    choose(*records, any::CAny(int64_t(camp::record_menu_t::records_id)));
    auto* all = top<camp::itemlike_menu_t>();
    ASSERT_NE(all, nullptr);
    auto* plugin = dynamic_cast<camp::record_menu_t::plugin_t*>(all->plugin.get());
    ASSERT_NE(plugin, nullptr);
    std::vector<std::string> names;
    std::vector<int32_t> states;
    for (const auto& row : plugin->rows) {
        names.push_back(row->name().str());
        states.push_back(row->state);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Dozing Bat", "Imp", "Moss Sprite", "Slime Pup", "Stone Imp",
                                               "Storm Caller"}));
    EXPECT_EQ(states, (std::vector<int32_t>{0, 0, 2, 2, 2, 0}));
    EXPECT_EQ(plugin->width(), 400);
}

}  // namespace camp_buildup_demo_test
