// The camp opened on the demo's first floor, played with the keys through the
// program: its status panel names the traveller and shows the level, the
// next level and the maximum hit points under their labels; the skill,
// deviltry and repositioning lists show their titles whole (with the skill
// lists' key hint on the right) and cut no text; a number key on a skill
// registers it as a shortcut; the belongings' help balloon is drawn with its
// box; the short sword's actions offer Equip and say why its throws are
// greyed. Ctrl and Shift with the camp key open the trade row on the camp's own
// item actions: the refinery offers the short sword and greys what it cannot
// refine, the storage (twenty places) takes an item and draws no aim on the
// floor, and the delivery box hands over a named tonic.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "app/frame/balloon.h"
#include "battle/system/system_run.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/items/belongings_menu.h"
#include "camp/menus/itemlike.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "camp/skills/shortcut_register.h"
#include "camp/viewers/status_viewer.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "engine/has_3d.h"
#include "interface/effects/arrow.h"
#include "support/drawn_text_recorder.h"
#include "support/text_fit_recorder.h"
#include "ui/font_text.h"
#include "ui/widget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace camp_over_the_floor_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace camp = dunvel::camp;
namespace data = dunvel::data;

constexpr int kCtrl = 0xE0, kShift = 0xE1, kOne = 0x1E;
constexpr int32_t kWhetstone = 0x2000252, kTonic = 0x2000302, kStone = 0x2000329, kSword = 0x2000011;

camp::menu_node_t* front_menu() {
    auto& stack = camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<camp::menu_node_t*>(stack.back().lock().get());
}
template <class Menu> Menu* front() { return dynamic_cast<Menu*>(front_menu()); }

bool camp_open() { return CProcess::IsTopProcess("Camp") && front_menu() != nullptr; }

// The item row under the list's cursor, or null.
const camp::item_data_t* item_under_cursor(camp::itemlike_menu_t& list) {
    const any::CAny* value = list.row_under_cursor();
    if (!value || !value->holds<camp::data_value_t>()) return nullptr;
    return dynamic_cast<const camp::item_data_t*>(value->get<camp::data_value_t>()->first.get());
}

// The live direction arrows in the battle's render list.
int arrows_on_the_floor() {
    battle::system_t* system = battle::running_system();
    int count = 0;
    if (system && battle::layer_of(*system).renders)
        battle::layer_of(*system).renders->walk([&](dunvel::render::node_t& node) {
            count += dynamic_cast<dunvel::Interface::arrow_t*>(&node) ? 1 : 0;
        });
    return count;
}

std::vector<std::string> texts_of(const std::vector<std::shared_ptr<dunvel::widget::font_text_t>>& lines) {
    std::vector<std::string> out;
    for (const auto& t : lines)
        if (t) out.push_back(t->text.str());
    return out;
}
bool has_text(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::string g_cuts;
bool g_stone_reached = false;

#define WAIT(d, n) for (int wait_ = 0; wait_ < (n); ++wait_) co_await (d).frame()

// Escape until the camp opens over the floor (the first press may close
// the floor's guide).
#define OPEN_THE_CAMP(d)                                               \
    for (int open_ = 0; open_ < 6 && !camp_open(); ++open_) {          \
        (d).tap(kEscape);                                              \
        WAIT(d, 20);                                                   \
    }                                                                  \
    PLAY_UNTIL(d, camp_open(), 120)

#define CLOSE_THE_CAMP(d)                                                          \
    for (int close_ = 0; close_ < 8 && CProcess::IsTopProcess("Camp"); ++close_) { \
        (d).tap(kEscape);                                                          \
        WAIT(d, 15);                                                               \
    }                                                                              \
    PLAY_UNTIL(d, !CProcess::IsTopProcess("Camp"), 120);                          \
    PLAY_UNTIL(d, player_may_act(), 600)

// The next facility of the trade row: Ctrl and Shift held with the camp key.
#define OPEN_THE_TRADE_ROW(d)   \
    (d).press(kCtrl);           \
    (d).press(kShift);          \
    WAIT(d, 2);                 \
    (d).tap(kEscape);           \
    WAIT(d, 2);                 \
    (d).release(kCtrl);         \
    (d).release(kShift);        \
    PLAY_UNTIL(d, camp_open(), 120)

// Down until the list's cursor stands on an item of `id`.
#define CURSOR_ONTO(d, list, want)                                                     \
    for (int down_ = 0; down_ < 10 && !(item_under_cursor(list) && item_under_cursor(list)->item.id == (want)); \
         ++down_) {                                                                    \
        (d).tap(kDown);                                                                \
        WAIT(d, 8);                                                                    \
        EXPECT_EQ(arrows_on_the_floor(), 0) << "no aim is drawn on the floor";         \
    }                                                                                  \
    PLAY_ASSERT(item_under_cursor(list) && item_under_cursor(list)->item.id == (want))

play_t play(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    WAIT(d, 10);
    OPEN_THE_CAMP(d);
    WAIT(d, 10);

    // The status panel: the name on its first line, the level and the
    // next level under their labels, the maximum hit points.
    {
        auto* status = dynamic_cast<camp::status_viewer_t*>(camp::current_camp()->status_viewer.get());
        PLAY_ASSERT(status != nullptr);
        const std::vector<std::string> head = texts_of(status->lines);
        PLAY_ASSERT(!head.empty());
        EXPECT_NE(head.front().find("Hina"), std::string::npos) << head.front();
        EXPECT_TRUE(has_text(head, "Level")) << ::testing::PrintToString(head);
        EXPECT_TRUE(has_text(head, "Next level in")) << ::testing::PrintToString(head);
        std::vector<std::string> rows;
        for (const auto& w : status->widgets)
            if (auto* t = dynamic_cast<dunvel::widget::font_text_t*>(w.get())) rows.push_back(t->text.str());
        EXPECT_TRUE(has_text(rows, "Max HP")) << ::testing::PrintToString(rows);
    }

    // The three skill lists: whole titles, nothing cut, and the keys' hint
    // set apart from the title, not read as one heading with it.
    const struct {
        int64_t command;
        const char* title;
        const char* right;
    } lists[] = {{36, "Skills", "(keys 1-0 set shortcuts)"},
                 {37, "Deviltry", "(keys 1-0 set shortcuts)"},
                 {58, "Repositioning", nullptr}};
    for (const auto& list : lists) {
        camp::menu_node_t* commands = front_menu();
        PLAY_ASSERT(commands != nullptr);
        dunvel::testing_support::text_fit_recorder fit;
        dunvel::testing_support::drawn_text_recorder drawn;
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(list.command), in, false);
        WAIT(d, 20);
        const std::vector<std::string> texts = drawn.texts_since(0);
        EXPECT_TRUE(has_text(texts, list.title)) << list.command << ": " << ::testing::PrintToString(texts);
        if (list.right) {
            EXPECT_TRUE(has_text(texts, list.right)) << list.command;
        }
        if (!fit.cuts.empty()) g_cuts += "list " + std::to_string(list.command) + ":\n" + fit.report();
        d.tap(kEscape);
        PLAY_UNTIL(d, front_menu() == commands, 120);
        WAIT(d, 5);
    }

    // A number key on the skill list's first row opens the registration;
    // Enter puts the skill on key 1, and no turn passes.
    {
        camp::menu_node_t* commands = front_menu();
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(int64_t(36)), in, false);
        WAIT(d, 10);
        auto* skills = front<camp::itemlike_menu_t>();
        PLAY_ASSERT(skills != nullptr);
        const any::CAny* value = skills->row_under_cursor();
        PLAY_ASSERT(value && value->holds<camp::data_value_t>());
        const std::pair<int32_t, int32_t> key = value->get<camp::data_value_t>()->first->key();
        const uint32_t turn = player_turn();
        d.tap(kOne);
        PLAY_UNTIL(d, front<camp::register_shortcut_menu_t>() != nullptr, 60);
        WAIT(d, 5);
        d.tap(kEnter);
        PLAY_UNTIL(d, front_menu() == skills, 60);
        EXPECT_EQ(camp::shortcut_slot(0), key) << "the skill is on key 1";
        EXPECT_EQ(player_turn(), turn) << "registering takes no turn";
        // The balloon names the key beside the skill, its brackets whole.
        {
            dunvel::testing_support::drawn_text_recorder drawn;
            d.tap(kDown);
            WAIT(d, 10);
            d.tap(kUp);
            WAIT(d, 10);
            const std::vector<std::string> texts = drawn.texts_since(0);
            EXPECT_TRUE(has_text(texts, "(keys 1)")) << ::testing::PrintToString(texts);
        }
        d.tap(kEscape);
        PLAY_UNTIL(d, front_menu() == commands, 120);
        WAIT(d, 5);
    }

    // The belongings' help stands in the balloon, drawn with its frame.
    {
        camp::menu_node_t* commands = front_menu();
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(int64_t(33)), in, false);
        WAIT(d, 10);
        auto* balloon = dynamic_cast<camp::balloon_viewer_t*>(camp::current_camp()->balloon_viewer.get());
        PLAY_ASSERT(balloon != nullptr && balloon->box != nullptr);
        const CBalloon* frame = balloon->box->balloon;
        PLAY_ASSERT(frame != nullptr);
        EXPECT_NE(frame->frame, nullptr) << "the balloon has its picture";
        EXPECT_GT(frame->cell_width(), 0);
        d.tap(kEscape);
        PLAY_UNTIL(d, front_menu() == commands, 120);
    }
    CLOSE_THE_CAMP(d);

    // The trade row, three presses: the refinery, the storage and the
    // delivery box, in the turn the row is at.
    int refined = 0, stored = 0, delivered = 0;
    for (int press = 0; press < 3; ++press) {
        OPEN_THE_TRADE_ROW(d);
        WAIT(d, 10);
        camp::facilitator_t* place = camp::current_camp()->facilitator_ref;
        auto* fixed = dynamic_cast<camp::storage_t*>(place);  // the storage and the delivery box alike
        const int32_t first = fixed && !fixed->commands.empty() ? fixed->commands.front().id : 0;
        d.tap(kEnter);
        PLAY_UNTIL(d, front<camp::itemlike_menu_t>() != nullptr, 60);
        WAIT(d, 5);
        auto* list = front<camp::itemlike_menu_t>();
        if (dynamic_cast<camp::refinery_t*>(place)) {
            // The sword is offered; what the refinery cannot raise is grey.
            ++refined;
            std::vector<std::string> white, grey;
            list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
                if (!v.holds<camp::data_value_t>()) return true;
                const auto* row = dynamic_cast<const camp::item_data_t*>(v.get<camp::data_value_t>()->first.get());
                if (row) (label.colour_of(0) == 0xFFFFFFFFu ? white : grey).push_back(row->item.long_name({}).str());
                return true;
            });
            EXPECT_EQ(white, std::vector<std::string>{"Short Sword"});
            EXPECT_FALSE(grey.empty());
        } else if (first == 45) {
            // Twenty places; the whetstone goes in, and no aim is drawn.
            ++stored;
            EXPECT_EQ(data::strage().value.limit, 20);
            CURSOR_ONTO(d, *list, kWhetstone);
            d.tap(kEnter);
            WAIT(d, 10);
            const auto& kept = data::strage().value.records;
            EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const data::item_t& r) { return r.id == kWhetstone; }));
        } else {
            // A tonic comes over with its name.
            ++delivered;
            CURSOR_ONTO(d, *list, kTonic);
            d.tap(kEnter);
            WAIT(d, 10);
            const auto& held = data::items().value.records;
            const auto tonic =
                std::find_if(held.begin(), held.end(), [](const data::item_t& r) { return r.id == kTonic; });
            PLAY_ASSERT(tonic != held.end());
            EXPECT_EQ(tonic->long_name({}).str(), "Tonic");
        }
        CLOSE_THE_CAMP(d);
    }
    EXPECT_EQ(refined + stored * 10 + delivered * 100, 111) << "each of the three once";
}

// The shop over the floor (Ctrl with the camp key): the cursor runs down the
// goods onto the throwing stone and no aim is drawn on the floor, the bar
// covering the row from the good's name.
play_t play_shop(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    WAIT(d, 10);
    OPEN_THE_CAMP(d);
    CLOSE_THE_CAMP(d);
    d.press(kCtrl);
    WAIT(d, 2);
    d.tap(kEscape);
    WAIT(d, 2);
    d.release(kCtrl);
    PLAY_UNTIL(d, camp_open() && dynamic_cast<camp::shop_t*>(camp::current_camp()->facilitator_ref) != nullptr, 120);
    WAIT(d, 10);
    d.tap(kEnter);
    PLAY_UNTIL(d, front<camp::itemlike_menu_t>() != nullptr, 60);
    WAIT(d, 5);
    auto* goods = front<camp::itemlike_menu_t>();
    CURSOR_ONTO(d, *goods, kStone);
    WAIT(d, 10);
    EXPECT_EQ(arrows_on_the_floor(), 0) << "the stone under the cursor draws no aim";
    g_stone_reached = true;
    CLOSE_THE_CAMP(d);
}


// The traveller sets out with the short sword in the belongings and no
// weapon on: its action menu over the floor offers Equip and Put down, the
// throws are greyed (a weapon is no good to throw) and each says in the
// balloon why, and Enter on Equip puts the sword on.
std::vector<std::pair<int32_t, bool>> g_sword_commands;
std::string g_greyed_help;
play_t play_sword(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    WAIT(d, 10);
    const int32_t player = dunvel::data::ivalue(0);
    PLAY_ASSERT(data::items().value.equipped_weapon(player) == nullptr);
    OPEN_THE_CAMP(d);
    WAIT(d, 10);
    camp::menu_node_t* commands = front_menu();
    dunvel::advance_info in;
    in.accept_input = 1;
    commands->decide(nullptr, any::CAny(int64_t(33)), in, false);
    PLAY_UNTIL(d, front<camp::itemlike_menu_t>() != nullptr, 60);
    WAIT(d, 5);
    auto* list = front<camp::itemlike_menu_t>();
    CURSOR_ONTO(d, *list, kSword);
    d.tap(kEnter);
    PLAY_UNTIL(d, front<camp::belongings_menu_t>() != nullptr, 60);
    WAIT(d, 10);
    auto* actions = front<camp::belongings_menu_t>();
    g_sword_commands = actions->commands;
    auto* balloon = camp::balloon_of(camp::current_camp());
    PLAY_ASSERT(balloon != nullptr);
    // Down through the rows: a greyed row under the cursor writes its reason.
    for (size_t row = 0; row < actions->commands.size(); ++row) {
        const auto [command, on] = actions->commands[row];
        if (!on) {
            std::string texts;
            for (const auto& w : balloon->widgets)
                if (auto* t = dynamic_cast<dunvel::widget::font_text_t*>(w.get())) texts += t->text.str();
            g_greyed_help += std::to_string(command) + ": " + texts + "\n";
        }
        d.tap(kDown);
        WAIT(d, 8);
    }
    PLAY_ASSERT(!actions->commands.empty() && actions->commands.front().first == camp::belongings_menu_t::equip_id);
    for (size_t up = 0; up < actions->commands.size(); ++up) {
        d.tap(kUp);
        WAIT(d, 8);
    }
    d.tap(kEnter);
    WAIT(d, 30);
    const dunvel::data::item_t* weapon = data::items().value.equipped_weapon(player);
    PLAY_ASSERT(weapon != nullptr);
    EXPECT_EQ(weapon->id, kSword);
    CLOSE_THE_CAMP(d);
}

class ProgramCampOverTheFloor : public demo_program_test {};
class ProgramShopOverTheFloor : public demo_program_test {};

TEST_F(ProgramShopOverTheFloor, AThrowingStoneUnderTheCursorDrawsNoAim) {
    g_stone_reached = false;
    driver_t driver(&play_shop);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_stone_reached);
}

TEST_F(ProgramCampOverTheFloor, TheShortSwordIsOfferedToWearAndGreyedRowsSayWhy) {
    g_sword_commands.clear();
    g_greyed_help.clear();
    driver_t driver(&play_sword);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    using menu = camp::belongings_menu_t;
    EXPECT_EQ(g_sword_commands, (std::vector<std::pair<int32_t, bool>>{{menu::equip_id, true},
                                                                      {menu::throw_id, false},
                                                                      {menu::throw_near_id, false},
                                                                      {menu::throw_far_id, false},
                                                                      {menu::put_down_id, true}}));
    // A sword's kind never flies: its greyed throws say so, not "now".
    EXPECT_EQ(g_greyed_help, "84: ThrowOnly goods can be thrown.\n86: Throw nearOnly goods can be thrown.\n"
                             "85: Throw farOnly goods can be thrown.\n");
}

TEST_F(ProgramCampOverTheFloor, StatusListsShortcutsBalloonAndTheTradeRow) {
    g_cuts.clear();
    driver_t driver(&play);
    run(driver, 60 * 60 * 4);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_cuts, "");
}

}  // namespace camp_over_the_floor_demo_test
