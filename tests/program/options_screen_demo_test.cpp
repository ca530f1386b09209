// The camp's configuration menu and its options screen in the running
// program speak the camp's language: the demo rewords the fixed Japanese
// tidy modes, so every row of both screens is English.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "camp/camp_system.h"
#include "camp/menus/config_menu.h"
#include "camp/node.h"
#include "camp/menus/option_menu.h"
#include "engine/process.h"
#include "engine/string.h"
#include "support/text_fit_recorder.h"
#include "ui/widget_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace options_screen_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace camp = dunvel::camp;

camp::menu_node_t* front_camp_menu() {
    auto& stack = camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<camp::menu_node_t*>(stack.back().lock().get());
}

void choose(camp::menu_node_t& menu, int64_t value) {
    dunvel::advance_info in;
    in.accept_input = 1;
    menu.decide(nullptr, any::CAny(value), in, false);
}

bool lead_byte(char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A row's text as the player reads it: without the icon and suffix tags;
// `japanese` tells whether a double-byte character is in it.
std::string shown(const std::string& label, bool& japanese) {
    std::string out;
    japanese = false;
    for (size_t i = 0; i < label.size(); ++i) {
        if (lead_byte(label[i])) {
            out.append(label, i, 2);
            japanese = true;
            ++i;
        } else if (label[i] == '{') {
            i = label.find('}', i);
            if (i == std::string::npos) break;
        } else if (label[i] != '`') {
            out.push_back(label[i]);
        }
    }
    return out;
}

std::vector<std::string> g_rows, g_config_rows, g_japanese_rows;

// The rows of a camp menu as shown, into `rows`; the Japanese ones also into
// g_japanese_rows (UTF-8).
void read_rows(camp::menu_node_t& menu, std::vector<std::string>& rows) {
    const std::string& prefix = menu.widget->prefix;
    menu.widget->for_each_row([&](const any::CAny&, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
        std::string text = label.text;
        if (text.starts_with(prefix)) text = text.substr(prefix.size());
        bool japanese = false;
        const std::string row = shown(text, japanese);
        rows.push_back(row);
        if (japanese)
            g_japanese_rows.push_back(
                dunvel::testing_support::text_fit_recorder::utf8(row.data(), row.data() + row.size()));
        return true;
    });
}

play_t play_options(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 600);
    // The first Escape closes the first turn's guide of the keys, the next opens the camp.
    for (int press = 0; press < 3 && !CProcess::IsTopProcess("Camp"); ++press) {
        d.tap(kEscape);
        for (int i = 0; i < 20 && !CProcess::IsTopProcess("Camp"); ++i) co_await d.frame();
    }
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp"), 120);
    PLAY_UNTIL(d, front_camp_menu() != nullptr, 120);
    camp::menu_node_t* commands = front_camp_menu();
    choose(*commands, camp::config_menu_t::title_id);
    PLAY_UNTIL(d, dynamic_cast<camp::config_menu_t*>(front_camp_menu()) != nullptr, 60);
    PLAY_ASSERT(front_camp_menu()->widget != nullptr);
    read_rows(*front_camp_menu(), g_config_rows);
    choose(*front_camp_menu(), camp::config_menu_t::options_id);
    PLAY_UNTIL(d, dynamic_cast<camp::any_config_menu_t*>(front_camp_menu()) != nullptr, 60);
    auto* options = dynamic_cast<camp::any_config_menu_t*>(front_camp_menu());
    PLAY_ASSERT(options->widget != nullptr);
    for (int f = 0; f < 20; ++f) co_await d.frame();
    read_rows(*options, g_rows);
}

class DemoOptionsScreen : public demo_program_test {};

TEST_F(DemoOptionsScreen, TheConfigurationAndEveryOptionRowAreEnglish) {
    driver_t driver(&play_options);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    EXPECT_FALSE(g_config_rows.empty());
    // The heading, three options, the tidy heading and its four modes (the
    // dungeon's close is a button).
    EXPECT_EQ(g_rows.size(), 9u);
    EXPECT_TRUE(g_japanese_rows.empty()) << ::testing::PrintToString(g_japanese_rows);
}

}  // namespace options_screen_demo_test
