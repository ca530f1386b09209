// A save taken at the road's choice, as a player makes it: from the title a
// new game, the pages read up to the choice, a save into slot 3 through the
// system menu, back to the title, CONTINUE and the slot loaded. The load
// shows the choice again, not the page before it; and the system menu's way
// back to the title, taken at that choice, reaches the title.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "system_menu_steps.h"

#include "engine/process.h"
#include "script/host/script_vars.h"
#include "system/save_data.h"
#include "system/save_load_menu.h"
#include "system/toplevel_menu.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace choice_save_demo_test {

using namespace playtest;
using namespace demo_steps;
using namespace system_menu_steps;
namespace sm = dunvel::system_menu;

constexpr int kF6 = 0x3F;
// The system menu's rows: save, load, then "タイトルに戻る" fifth.
constexpr int kSaveRow = 0, kBackToTitleRow = 4;
constexpr int kSlot = 3;

bool choice_waits() { return FramedMenus().active != nullptr && CProcess::IsTopProcess("Script"); }

// F6, then a click on the system menu's row until `done` holds.
#define SYSTEM_MENU_ROW(d, row, done)                                              \
    d.tap(kF6);                                                                    \
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);        \
    co_await d.frame();                                                            \
    CLICK_UNTIL(d, row_centre(row), done);                                         \
    PLAY_UNTIL(d, done, 120)

// The back-to-title question, answered yes.
#define BACK_TO_TITLE(d)                                                           \
    SYSTEM_MENU_ROW(d, kBackToTitleRow, front_is(sm::toplevel_menu_t::kind_t::message_box)); \
    co_await d.frame();                                                            \
    d.tap(kY)

struct outcome_t {
    bool saved = false;
    bool loaded = false;
    bool choice_on_load = false;       // the choice waited as the load ended
    bool page_before_choice = false;   // a page waited first
    bool title_after_load = false;
};
outcome_t g_outcome;

play_t play_save_at_the_choice(driver_t& d) {
    PLAY_UNTIL(d, title_on_top(), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    CLICK_UNTIL(d, std::make_pair(640, 330), CProcess::FindProcess("Title") == nullptr);  // "NEW GAME"
    READ_PAGES_UNTIL(d, choice_waits());

    SYSTEM_MENU_ROW(d, kSaveRow, front_is(sm::toplevel_menu_t::kind_t::save_menu));
    PLAY_ASSERT(front_slots()->current_page() == 0);
    CLICK_UNTIL(d, cell_centre(0, kSlot), SaveSlots()[kSlot].used);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    for (int try_ = 0; try_ < 4 && !sm::toplevel_menus().empty(); ++try_) {
        co_await d.frame();
        d.tap(kEnter);
        for (int f_ = 0; f_ < 10 && !sm::toplevel_menus().empty(); ++f_) co_await d.frame();
    }
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);
    g_outcome.saved = true;

    // Back to the title from the choice of the new game.
    PLAY_UNTIL(d, choice_waits(), 120);
    BACK_TO_TITLE(d);
    PLAY_UNTIL(d, title_on_top(), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();

    // CONTINUE, the slot, and yes to the question.
    CLICK_UNTIL(d, std::make_pair(640, 410), front_is(sm::toplevel_menu_t::kind_t::load_menu));  // "CONTINUE"
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::load_menu), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    PLAY_ASSERT(front_slots()->current_page() == 0);
    CLICK_UNTIL(d, cell_centre(0, kSlot), front_is(sm::toplevel_menu_t::kind_t::message_box));
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, SaveState().last_loaded_slot == kSlot, 300);
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 300);
    g_outcome.loaded = true;

    PLAY_UNTIL(d, choice_waits() || page_waits(), 600);
    g_outcome.choice_on_load = choice_waits();
    g_outcome.page_before_choice = !choice_waits();
    READ_PAGES_UNTIL(d, choice_waits());
    for (int i = 0; i < 10; ++i) co_await d.frame();

    BACK_TO_TITLE(d);
    PLAY_UNTIL(d, title_on_top(), 600);
    g_outcome.title_after_load = true;
}

class ChoiceSaveDemo : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
        g_outcome = {};
    }
    void TearDown() override {
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        demo_program_test::TearDown();
    }
};

TEST_F(ChoiceSaveDemo, ASaveAtTheChoiceLoadsAtTheChoiceAndTheTitleIsReachedFromIt) {
    driver_t driver(&play_save_at_the_choice);
    run(driver, 60 * 240);
    EXPECT_TRUE(g_outcome.saved);
    EXPECT_TRUE(g_outcome.loaded);
    EXPECT_TRUE(g_outcome.choice_on_load) << "the load showed a page before the choice";
    EXPECT_FALSE(g_outcome.page_before_choice);
    EXPECT_TRUE(g_outcome.title_after_load) << "back to the title from the loaded choice";
    EXPECT_TRUE(driver.finished());
}

}  // namespace choice_save_demo_test
