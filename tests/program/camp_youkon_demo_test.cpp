// The barn's youkon menus in the program's composition, on the demo's data:
// the youkon list shows the demo's two valets, the submenu opens the
// distribute grid, a commit plays the flourish through the program's own
// rising effect, and taking back returns the youkon to the party. Deciding
// the grid asks in the screen's own question box; its yes flashes the screen
// and tells what the valet gained in the screen's notice box.
#include "camp/camp_effects.h"
#include "camp/camp_system.h"
#include "camp/valets/distribute_menu.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "app/shell_state.h"
#include "camp/solid_flash.h"
#include "camp/valets/youkon_menu.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/viewers/money_viewer.h"
#include "data/sections.h"
#include "data/valets.h"
#include "camp_readings.h"
#include "demo_floor_fixture.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "interface/boxes/msgbox.h"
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
    // The demo's two valets recorded, the story's purse (1000) and 40 souls
    // in the party's keeping.
    static void record_the_valets() {
        ASSERT_TRUE(data::record_valet(kPup, 1).first);
        ASSERT_TRUE(data::record_valet(kImp, 1).first);
        data::set_ivalue(3, 1000);
        data::set_ivalue(4, 40);
    }
    // The barn opened: the camp it runs in, or null when it did not start.
    static camp::system_t* open_barn() {
        if (camp::start_process(camp::make_camp_io(), camp::make_barn()) == 0) return nullptr;
        return camp::current_camp();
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

    // The first box of type Box the camp holds, or null.
    template <class Box> static Box* box_of(camp::system_t& system) {
        for (const auto& entry : system.keep_alive().entries)
            if (auto* box = dynamic_cast<Box*>(entry.get())) return box;
        return nullptr;
    }
    // Decides a box's row through the box menu's own input path.
    static void decide_row(widget::menu::menu_t& menu, int32_t row) {
        menu.refresh();
        (void)menu.list().SetCursor({0, row}, false);
        menu.inputs.push_back({menu2::INPUT_DECIDE, false, false});
        advance_info info;
        info.accept_input = 1;
        menu.input(info);
    }
    static std::vector<std::string> labels(widget::menu::menu_t& menu) {
        std::vector<std::string> out;
        menu.for_each_row([&](const any::CAny&, widget::menu::menu_t::item_t& label, widget::menu::menu_t::item_t*) {
            const size_t first = label.text.find_first_not_of(' ');
            out.push_back(first == std::string::npos ? std::string() : label.text.substr(first));
            return true;
        });
        return out;
    }
    static int live_flashes() {
        int n = 0;
        for (const TopLevelDrawEntry& e : TopLevelDrawList())
            if (e.draw && dynamic_cast<camp::solid_flash_t*>(static_cast<camp::has_toplevel_draw_t*>(e.object))) ++n;
        return n;
    }
    // Opens the barn's souls list and the slime pup's commands from it.
    camp::youkon_sub_menu_t* open_pup_commands() {
        auto* commands = top<camp::menu_node_t>();
        if (!commands) return nullptr;
        choose(*commands, any::CAny(int64_t(54)));
        auto* list = top<camp::itemlike_menu_t>();
        if (!list) return nullptr;
        any::CAny pup_row;
        list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (!v.holds<camp::data_value_t>()) return true;
            const auto* row = dynamic_cast<const camp::youkon_menu_t::data_t*>(v.get<camp::data_value_t>()->first.get());
            if (row && row->youkon_valet == kPup) pup_row = v;
            return true;
        });
        if (!pup_row.holds<camp::data_value_t>()) return nullptr;
        choose(*list, pup_row);
        return top<camp::youkon_sub_menu_t>();
    }
    // Opens the barn's distribute grid for the slime pup.
    camp::distribute_menu_t* open_pup_grid() {
        auto* sub = open_pup_commands();
        if (!sub) return nullptr;
        choose(*sub, any::CAny(int64_t(camp::youkon_sub_menu_t::distribute_id)));
        return top<camp::distribute_menu_t>();
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    data::valet_map_t saved_valets;
};

TEST_F(ProgramCampYoukon, DistributeToAValetWithTheFlourishThenTakeItBack) {
    ASSERT_NO_FATAL_FAILURE(record_the_valets());
    ASSERT_NE(open_barn(), nullptr);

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

TEST_F(ProgramCampYoukon, ConfirmingTheGridFlashesAndTellsWhatThePupGained) {
    ASSERT_NO_FATAL_FAILURE(record_the_valets());
    camp::system_t* system = open_barn();
    ASSERT_NE(system, nullptr);
    camp::distribute_menu_t* grid = open_pup_grid();
    ASSERT_NE(grid, nullptr);
    // The souls list behind the pup's commands and the grid.
    const auto list = std::dynamic_pointer_cast<camp::itemlike_menu_t>(grid->lineage[grid->lineage.size() - 3].lock());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(camp_readings::row_value(list.get(), "Slime Pup", "no row"), "0");
    press(*grid, 4, 0);
    press(*grid, 4, 3);

    EXPECT_EQ(live_flashes(), 0);
    auto* query = box_of<Interface::query_msgbox_t>(*system);
    ASSERT_NE(query, nullptr) << "the grid asks first";
    EXPECT_EQ(data::valet_youkon(kPup, 1), 0);
    decide_row(*query->menu, 0);

    EXPECT_EQ(data::valet_youkon(kPup, 1), 5);
    EXPECT_EQ(data::ivalue(4), 35);
    EXPECT_EQ(top<camp::distribute_menu_t>(), nullptr) << "the grid closes after yes";
    EXPECT_EQ(live_flashes(), 1);
    EXPECT_TRUE(camp::effect_layer());

    auto* notice = box_of<Interface::notice_msgbox_t>(*system);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(labels(*notice->menu),
              (std::vector<std::string>{"Slime Pup took in the souls.", "", "Souls: Attack +5", ""}));
    decide_row(*notice->menu, 0);
    EXPECT_EQ(box_of<Interface::notice_msgbox_t>(*system), nullptr);

    // The souls list behind the pup's commands reads the new count already.
    EXPECT_EQ(camp_readings::row_value(list.get(), "Slime Pup", "no row"), "5");
}

// The figures beside the grid are those of the presses made: the party's
// youkon after them (Change and After), not after one press more.
TEST_F(ProgramCampYoukon, TheGridsFiguresAreThoseOfThePressesMade) {
    ASSERT_NO_FATAL_FAILURE(record_the_valets());
    camp::system_t* system = open_barn();
    ASSERT_NE(system, nullptr);
    auto* youkon = dynamic_cast<camp::dynamic_youkon_viewer_t*>(camp::money_viewer_of(*system));
    ASSERT_NE(youkon, nullptr);
    camp::distribute_menu_t* grid = open_pup_grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->cursor().column, 4) << "the cursor starts on the first row's raise cell";
    const auto shown_change = [youkon] {
        const auto souls = youkon->modifies.empty() ? nullptr : youkon->modifies.back().lock();
        return souls ? souls->delta : -1;
    };
    for (const auto& [presses, change] : {std::pair{0, 0}, std::pair{1, -5}, std::pair{2, -10}}) {
        while (grid->pending[1] < 5 * presses) press(*grid, 4, 0);
        EXPECT_EQ(grid->pending[1], 5 * presses);
        EXPECT_EQ(shown_change(), change) << presses << " presses";
    }
    // Two presses down come back to nothing pending, and the figures with them.
    press(*grid, 7, 0);
    press(*grid, 7, 0);
    EXPECT_EQ(grid->pending[1], 0);
    EXPECT_EQ(shown_change(), 0);
}

// After "Take back" and its report the souls page shows the state the
// take-back left: the list's row of the pup holds no souls, and the sheet
// reads the pup as it stands, no arrow beside a figure and its souls at 0.
TEST_F(ProgramCampYoukon, AfterTakeBackTheSoulsPageShowsWhatThePupHoldsNow) {
    ASSERT_NO_FATAL_FAILURE(record_the_valets());
    data::valet_record(kPup)->youkon[1] = 5;
    ASSERT_EQ(data::valet_youkon(kPup, 4), 5);
    camp::system_t* system = open_barn();
    ASSERT_NE(system, nullptr);
    auto* sub = open_pup_commands();
    ASSERT_NE(sub, nullptr);
    // What the pup's row in the list behind reads in its souls column.
    const auto pup_souls = [sub]() {
        const auto list = std::dynamic_pointer_cast<camp::itemlike_menu_t>(sub->lineage[sub->lineage.size() - 2].lock());
        return camp_readings::row_value(list.get(), "Slime Pup", "no row");
    };
    // The texts the balloon's sheet shows once it has built its page.
    const auto sheet = [system]() {
        camp::balloon_viewer_t* balloon = camp::balloon_of(system);
        if (!balloon) return std::vector<std::string>();
        advance_info running;
        running.running = 1;
        for (int i = 0; i < 3; ++i) balloon->advance(running);
        return camp_readings::sheet_texts(*balloon);
    };
    const auto arrows = [](const std::vector<std::string>& texts) {
        return std::count_if(texts.begin(), texts.end(),
                             [](const std::string& t) { return t.find("->") != std::string::npos; });
    };
    EXPECT_EQ(pup_souls(), "5");
    decide_row(*sub->widget, 1);  // Take back, the second row
    EXPECT_GT(arrows(sheet()), 0) << "the take-back is previewed on the sheet";
    decide_row(*box_of<Interface::query_msgbox_t>(*system)->menu, 0);
    EXPECT_EQ(data::valet_youkon(kPup, 4), 0);
    decide_row(*box_of<Interface::notice_msgbox_t>(*system)->menu, 0);

    ASSERT_EQ(top<camp::youkon_sub_menu_t>(), sub) << "the pup's commands stay in front";
    EXPECT_EQ(pup_souls(), "0");
    const std::vector<std::string> shown = sheet();
    EXPECT_EQ(arrows(shown), 0) << ::testing::PrintToString(shown);
    EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                           [](const std::string& t) { return t == "Souls 0 / 50"; }),
              shown.end())
        << ::testing::PrintToString(shown);
}

}  // namespace camp_youkon_demo_test
