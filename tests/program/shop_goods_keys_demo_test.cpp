// The demo's shop on its first floor as a newcomer plays it with the keys:
// Ctrl with the camp key, Enter on Buy, the arrows and Enter. The goods list
// opens with its bar on the first good, so each Down moves one good on; a
// good's page states what the shop asks for it; the shop's commands and the
// count box leave as much room right of their rows ("Belongings", "Buy 1")
// as left of them; after a purchase the purse's Change
// and After follow the good under the bar. The HP readings of the demo's HUD
// panels stand above their gauges, inside their panels.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/menus/menu_widget.h"
#include "camp/node.h"
#include "data/sections.h"
#include "interface/hud/hud_panels.h"
#include "support/text_fit_recorder.h"
#include "ui/image_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace shop_goods_keys_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace camp = dunvel::camp;
using dunvel::testing_support::text_fit_recorder;

constexpr int kCtrl = 0xE0;

#define WAIT(d, n) for (int wait_ = 0; wait_ < (n); ++wait_) co_await (d).frame()

camp::menu_node_t* front() {
    auto& stack = camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<camp::menu_node_t*>(stack.back().lock().get());
}

camp::menu_widget_t* widget_of(camp::menu_node_t* menu) {
    return menu ? dynamic_cast<camp::menu_widget_t*>(menu->widget.get()) : nullptr;
}

const camp::item_data_t* item_row(const any::CAny* value) {
    if (!value || !value->holds<camp::data_value_t>()) return nullptr;
    return dynamic_cast<const camp::item_data_t*>(value->get<camp::data_value_t>()->first.get());
}

// The good under the list's bar, or null.
const camp::item_data_t* good_under_bar(camp::menu_node_t* list) {
    camp::menu_widget_t* w = widget_of(list);
    return w ? item_row(w->row_data_at(w->cursor_row())) : nullptr;
}

// The list's goods, in its order.
std::vector<int32_t> goods_of(camp::menu_node_t* list) {
    std::vector<int32_t> out;
    if (camp::menu_widget_t* w = widget_of(list))
        w->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (const camp::item_data_t* row = item_row(&v)) out.push_back(row->item.id);
            return true;
        });
    return out;
}

// A text without its leading colour tag ("[ffff796a]500" reads "500").
std::string plain(const std::string& text) {
    return text.size() > 1 && text[0] == '[' && text.find(']') != std::string::npos ? text.substr(text.find(']') + 1)
                                                                                  : text;
}

// The text drawn on the line of the lowest text reading `label`, right of
// it: the figure a label stands for.
std::string beside(const std::vector<text_fit_recorder::ink_t>& inks, const std::string& label) {
    const text_fit_recorder::ink_t* at = nullptr;
    for (const auto& ink : inks)
        if (plain(ink.text) == label && (!at || ink.ink.top > at->ink.top)) at = &ink;
    if (!at) return "(no " + label + ")";
    const text_fit_recorder::ink_t* value = nullptr;
    for (const auto& ink : inks)
        if (&ink != at && std::abs(ink.ink.bottom - at->ink.bottom) <= 4 && ink.ink.left > at->ink.right &&
            (!value || ink.ink.left < value->ink.left))
            value = &ink;
    return value ? plain(value->text) : "(nothing beside " + label + ")";
}

// Where a digit of the demo's HP readings (fonts 3 and 4 of the leader's
// panel, 4 and 7 of a companion's) leaves the room between its panel's top
// and its gauge, one a line; empty when every digit stands there.
std::string hp_reading_faults() {
    using layout_t = dunvel::Interface::hp_panel_layout_t;
    struct panel_t {
        const char* name;
        const layout_t& layout;
        int32_t frame_image;
    };
    const panel_t panels[] = {{"leader", layout_t::player, 1100}, {"companion", layout_t::valet, 1109}};
    std::string out;
    for (const panel_t& p : panels) {
        const dunvel::imageinf_t frame = dunvel::find_image_record(p.frame_image);
        if (!frame) return std::string(p.name) + ": no panel image\n";
        const float panel_bottom = frame.bottom() - frame.top();
        for (const int32_t font : {p.layout.hp_font, p.layout.max_hp_font}) {
            const auto& glyphs = dunvel::widget::glyph_table_for(font);
            if (glyphs.size() < 11) return std::string(p.name) + ": font " + std::to_string(font) + " short\n";
            for (size_t code = 0; code <= 10; ++code) {
                const dunvel::imageinf_t image = dunvel::find_image_record(glyphs[code].image);
                const float top = image ? p.layout.hp_text_at.y + image.origin_y() : -1.0f;
                const float bottom = image ? top + image.bottom() - image.top() : 1e9f;
                if (top < 0.0f || bottom > p.layout.gauge.top || bottom > panel_bottom) {
                    out += std::string(p.name) + " font " + std::to_string(font) + " glyph " + std::to_string(code) +
                           ": rows " + std::to_string(int(top)) + " to " + std::to_string(int(bottom)) +
                           ", gauge from " + std::to_string(int(p.layout.gauge.top)) + "\n";
                    break;
                }
            }
        }
    }
    return out;
}

struct seen_t {
    std::vector<int32_t> goods;
    int32_t first_under_bar = 0, after_down = 0;
    bool bar_drawn = false;
    std::string page_price, asked;
    std::vector<std::string> count_rows;  // the shop's commands and the count box: "text: left / right room"
    std::vector<std::pair<std::string, std::string>> purse;  // after the purchase, then on the next good
    int32_t money_after = 0;
    std::string hp_faults = "(not looked at)";
};
seen_t g_seen;

// The figures of the purse: Money, Change, After.
std::string purse_of(const std::vector<text_fit_recorder::ink_t>& inks) {
    return beside(inks, "Money") + " " + beside(inks, "Change") + " " + beside(inks, "After");
}

// Each row text drawn in the menu's grid, with the room left and right of
// it inside the grid: "text: left / right".
void note_rooms(const menu2::CMenu2& grid, const std::vector<text_fit_recorder::ink_t>& inks) {
    const float left = grid.position[0], right = grid.position[0] + grid.view_width;
    for (const auto& ink : inks)
        if (ink.ink.left >= left - 1 && ink.ink.right <= right + 8 && ink.ink.top >= grid.position[1] - 1 &&
            ink.ink.bottom <= grid.position[1] + grid.view_height + 1)
            g_seen.count_rows.push_back(ink.text + ": " + std::to_string(int(ink.ink.left - left)) + " / " +
                                        std::to_string(int(right - ink.ink.right)));
}

play_t play(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    g_seen.hp_faults = hp_reading_faults();
    WAIT(d, 10);
    // The floor's guide may stand first: Escape closes it or opens the camp,
    // which is left again.
    d.tap(kEscape);
    WAIT(d, 20);
    for (int i = 0; i < 8 && CProcess::IsTopProcess("Camp"); ++i) {
        d.tap(kEscape);
        WAIT(d, 15);
    }
    PLAY_UNTIL(d, player_may_act(), 600);
    WAIT(d, 10);
    d.press(kCtrl);
    WAIT(d, 2);
    d.tap(kEscape);
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp") && front() != nullptr, 120);
    WAIT(d, 3);
    d.release(kCtrl);
    WAIT(d, 20);
    camp::menu_node_t* commands = front();
    {
        text_fit_recorder fit;
        fit.keep_inks = true;
        co_await d.frame();
        note_rooms(widget_of(commands)->list(), fit.inks);
    }
    // Buy, the first command.
    d.tap(kEnter);
    PLAY_UNTIL(d, front() != commands && dynamic_cast<camp::itemlike_menu_t*>(front()), 60);
    WAIT(d, 10);
    camp::menu_node_t* list = front();
    g_seen.goods = goods_of(list);
    PLAY_ASSERT(g_seen.goods.size() >= 3);
    if (const camp::item_data_t* row = good_under_bar(list)) g_seen.first_under_bar = row->item.id;
    g_seen.bar_drawn = widget_of(list)->list().cursor_drawable;

    d.tap(kDown);
    WAIT(d, 12);
    const camp::item_data_t* good = good_under_bar(list);
    PLAY_ASSERT(good != nullptr);
    g_seen.after_down = good->item.id;
    g_seen.asked = good->value_text() ? good->value_text()->str() : "";
    {
        text_fit_recorder fit;
        fit.keep_inks = true;
        co_await d.frame();
        g_seen.page_price = beside(fit.inks, "Price");
    }

    // The count box of one good: its rows "Buy n" and "Leave".
    d.tap(kEnter);
    PLAY_UNTIL(d, front() != list, 60);
    WAIT(d, 12);
    {
        camp::menu_widget_t* counts = widget_of(front());
        PLAY_ASSERT(counts != nullptr);
        text_fit_recorder fit;
        fit.keep_inks = true;
        co_await d.frame();
        note_rooms(counts->list(), fit.inks);
    }
    // Enter on the count under the bar (one): bought.
    const int32_t purse = dunvel::data::ivalue(3);
    d.tap(kEnter);
    PLAY_UNTIL(d, dunvel::data::ivalue(3) != purse, 60);
    WAIT(d, 20);
    g_seen.money_after = dunvel::data::ivalue(3);
    PLAY_ASSERT(front() == list);
    for (int next = 0; next < 2; ++next) {
        text_fit_recorder fit;
        fit.keep_inks = true;
        co_await d.frame();
        const camp::item_data_t* under = good_under_bar(list);
        g_seen.purse.emplace_back(under && under->value_text() ? under->value_text()->str() : "", purse_of(fit.inks));
        d.tap(kDown);
        WAIT(d, 12);
    }
}

class ProgramShopGoodsKeys : public demo_program_test {};

TEST_F(ProgramShopGoodsKeys, TheGoodsListTheCountBoxThePurseAndTheHpReadingsAsAPlayerMeetsThem) {
    g_seen = {};
    driver_t driver(&play);
    run(driver, 60 * 60 * 4);
    ASSERT_TRUE(driver.finished());
    ASSERT_GE(g_seen.goods.size(), 3u);
    EXPECT_EQ(g_seen.first_under_bar, g_seen.goods[0]) << "the bar starts on the first good";
    EXPECT_TRUE(g_seen.bar_drawn) << "the bar is drawn from the start";
    EXPECT_EQ(g_seen.after_down, g_seen.goods[1]) << "one Down, one good on";
    // The row reads "    <held> <price>": the page states the same price.
    ASSERT_FALSE(g_seen.asked.empty());
    const std::string asked = g_seen.asked.substr(g_seen.asked.find_last_of(' ') + 1);
    EXPECT_EQ(g_seen.page_price, asked) << "the good's page states what the shop asks";

    ASSERT_GE(g_seen.count_rows.size(), 5u) << "the shop's commands and the count box's rows";
    for (const std::string& row : g_seen.count_rows) {
        const size_t colon = row.rfind(": ");
        const int left = std::atoi(row.c_str() + colon + 2);
        const int right = std::atoi(row.c_str() + row.rfind("/ ") + 2);
        EXPECT_GE(right, left) << row << " (room left / right of the text inside the box)";
    }

    // After the purchase the bar stays on the good bought, then moves on:
    // Change is the price under the bar, After what would be left.
    ASSERT_EQ(g_seen.purse.size(), 2u);
    for (const auto& [row, figures] : g_seen.purse) {
        const int price = std::atoi(row.c_str() + row.find_last_of(' ') + 1);
        EXPECT_EQ(figures, std::to_string(g_seen.money_after) + " " + std::to_string(price) + " " +
                               std::to_string(g_seen.money_after - price))
            << "the purse beside the good " << row;
    }
    EXPECT_EQ(g_seen.hp_faults, "") << "the HP readings stand above their gauges, inside their panels";
}

}  // namespace shop_goods_keys_demo_test
