// The backlog after saves at the road's choice, as a player reads it: two
// saves through the system menu (the guide's voice answers each), the
// right road taken, SKIP refused on the unread page (its balloon says why)
// and the backlog opened with the Up key. Every entry has text to show, the
// balloon has left with the page the backlog covers, and the choice is
// logged under a name in the story's own language.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "system_menu_steps.h"

#include "script/message/button_bar.h"
#include "script/message/message_log.h"
#include "system/save_data.h"
#include "system/save_load_menu.h"
#include "system/toplevel_menu.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace story_backlog_demo_test {

using namespace playtest;
using namespace demo_steps;
using namespace system_menu_steps;
namespace sm = dunvel::system_menu;

constexpr int kF6 = 0x3F;

bool choice_waits() { return FramedMenus().active != nullptr && CProcess::IsTopProcess("Script"); }

struct outcome_t {
    int saves = 0;
    bool hint_shown = false;
    bool backlog_opened = false;
    bool hint_under_backlog = true;
    std::vector<MessageLogEntry> entries;
};
outcome_t g_outcome;

play_t play_saves_then_backlog(driver_t& d) {
    READ_PAGES_UNTIL(d, choice_waits());
    for (const int slot : {1, 1}) {
        d.tap(kF6);
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
        co_await d.frame();
        CLICK_UNTIL(d, row_centre(0), front_is(sm::toplevel_menu_t::kind_t::save_menu));
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::save_menu), 120);
        const bool overwrite = SaveSlots()[size_t(slot)].used;
        CLICK_UNTIL(d, cell_centre(0, slot), front_is(sm::toplevel_menu_t::kind_t::message_box));
        if (overwrite) {  // the question first, then the notice
            co_await d.frame();
            d.tap(kY);
            for (int i = 0; i < 10; ++i) co_await d.frame();
        }
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
        for (int try_ = 0; try_ < 4 && !sm::toplevel_menus().empty(); ++try_) {
            co_await d.frame();
            d.tap(kEnter);
            for (int f_ = 0; f_ < 10 && !sm::toplevel_menus().empty(); ++f_) co_await d.frame();
        }
        PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);
        ++g_outcome.saves;
        for (int i = 0; i < 30; ++i) co_await d.frame();
    }
    // The right road.
    for (const int key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(key);
    }
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    PLAY_UNTIL(d, page_waits(), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();

    RECT skip{};
    PLAY_ASSERT(GetButtonRect(BUTTON_SKIP, &skip, true));
    CLICK_UNTIL(d, std::make_pair(int(skip.left + skip.right) / 2, int(skip.top + skip.bottom) / 2),
                ButtonBar().skip_hint != nullptr);
    g_outcome.hint_shown = ButtonBar().skip_hint != nullptr;
    d.point(640, 300);
    co_await d.frame();
    d.tap(kUp);
    PLAY_UNTIL(d, GetMessageLog().IsBacklogOpen(), 60);
    g_outcome.backlog_opened = true;
    co_await d.frame();
    co_await d.frame();
    g_outcome.hint_under_backlog = ButtonBar().skip_hint != nullptr;
    const MessageLog& log = GetMessageLog();
    for (size_t i = 0; i < log.count(); ++i) g_outcome.entries.push_back(log.entry(i));
}

class StoryBacklogDemo : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_outcome = {};
    }
};

bool has_text(const MessageLogEntry& e) {
    for (const std::string& line : e.lines)
        if (line.find_first_not_of(" \t") != std::string::npos) return true;
    return false;
}

TEST_F(StoryBacklogDemo, SavesLeaveNoEmptyEntryAndTheChoiceIsNamedInTheStorysLanguage) {
    driver_t driver(&play_saves_then_backlog);
    run(driver, 60 * 120);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_outcome.saves, 2);
    EXPECT_TRUE(g_outcome.hint_shown) << "SKIP on the unread page says why it did not start";
    EXPECT_TRUE(g_outcome.backlog_opened);
    EXPECT_FALSE(g_outcome.hint_under_backlog) << "the SKIP balloon stayed over the backlog";

    ASSERT_FALSE(g_outcome.entries.empty());
    int choices = 0;
    for (const MessageLogEntry& e : g_outcome.entries) {
        EXPECT_TRUE(has_text(e)) << "an entry without text, name '" << e.name << "', " << e.voices.size()
                                 << " voice(s)";
        // The choice's entry: its name as the backlog prints it.
        if (e.name == "\x91\x49\x91\xF0") {
            ++choices;
            EXPECT_EQ(FindSpeakerName(e.name.c_str()).format, "Choice");
        }
    }
    EXPECT_EQ(choices, 1);
}

}  // namespace story_backlog_demo_test
