// The story's message window as a player reads it in the real program: an
// inline icon takes its own cell of the line, English breaks between words,
// a page loaded from a save shows its whole window (the frame, the button
// bar) and nothing else (no bare frame of the empty upper window) and turns
// on Enter and on a click as any page does; the chapter box closes before
// the floor and its controls guide come.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/system/system_run.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/sprite.h"
#include "engine/core.h"
#include "engine/lua_glue.h"
#include "engine/process.h"
#include "engine/string.h"
#include "interface/boxes/click_wait.h"
#include "script/host/LuaScript.h"
#include "script/message/button_bar.h"
#include "script/message/char_queue.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_layout.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/host/script_vars.h"
#include "script/host/story_state.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "system/save_data.h"
#include "system/save_load_menu.h"
#include "system/toplevel_menu.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace message_window_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace sm = dunvel::system_menu;


// The page mark at the lower window's right end, painted black.
template <class Image> Image without_page_mark(Image image) {
    for (unsigned y = 630; y < 675 && y < image.height; ++y)
        for (unsigned x = 1220; x < 1265 && x < image.width; ++x)
            for (unsigned c = 0; c < 4; ++c) image.pixels[(size_t(y) * image.width + x) * 4 + c] = c == 3 ? 255 : 0;
    return image;
}

constexpr int kF6 = 0x3F;

// ---- the lines of a page ----

// Every text the fonts draw with ink, with the page being read then.
struct drawn_t {
    int32_t page;
    std::string text;
    RECT ink;
};
std::vector<drawn_t> g_drawn;

void observe(const DrawnTextInk& drawn, void*) {
    if (drawn.has_ink) g_drawn.push_back({GetScriptVar("PagesRead"), std::string(drawn.begin, drawn.end), drawn.ink});
}

bool overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
std::string str(const RECT& r) {
    std::ostringstream out;
    out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return out.str();
}

// The lines the window lays a message out in, each drawn whole.
std::vector<std::string> g_lines;
void record_line(int32_t, int32_t, D3DFont*, D3DCOLOR, D3DCOLOR*, std::string_view text) {
    g_lines.emplace_back(text);
}

const std::string kCompanionLine = "The companion from the camp joins the traveller for the deep rooms.";

std::string g_icon_report;
size_t g_icons = 0;

// The story up to the lanterns, the right road taken; then the companion's
// line laid out by the window with the story's own font.
play_t play_lines(driver_t& d) {
    const auto previous = font_testing::SetDrawnTextObserver(&observe, nullptr);
    READ_PAGES_UNTIL(d, FramedMenus().active);
    for (const int road_key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(road_key);
    }
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, link_waits());
    (void)font_testing::SetDrawnTextObserver(previous.first, previous.second);

    // No glyph of the icon's page covers the icon.
    for (const drawn_t& icon : g_drawn) {
        if (icon.text.empty() || icon.text[0] != '{') continue;
        ++g_icons;
        for (const drawn_t& other : g_drawn)
            if (&other != &icon && other.page == icon.page && overlap(other.ink, icon.ink))
                g_icon_report += "\"" + other.text + "\" " + str(other.ink) + " over the icon \"" + icon.text +
                                 "\" " + str(icon.ink) + "\n";
    }

    // The window's text at its own measures: lines drawn whole.
    MessageText().text_speed = 0.0;
    MessageWindowRecord(CurrentMessageWindow()).line_count = 0;
    int32_t count = 0, first = 1;
    while (count < int32_t(kCompanionLine.size()) && g_lines.size() < 8) {
        (void)LayoutMessageLine(nullptr, kCompanionLine, &count, nullptr, &first, false, nullptr, g_lines.empty(),
                                &record_line);
        first = 0;
    }
}

class DemoMessageLines : public demo_program_test {};

TEST_F(DemoMessageLines, AnIconTakesItsCellAndEnglishBreaksBetweenWords) {
    driver_t driver(&play_lines);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_GT(g_icons, 0u) << "the lantern's page draws its icon";
    EXPECT_EQ(g_icon_report, "");
    // The line is 30 cells of the story's font: the words up to "the" fill
    // it, "deep" does not fit and starts the next line whole.
    const std::string indent = dunvel::to_engine(u"\u3000").c_str();
    EXPECT_EQ(g_lines, (std::vector<std::string>{indent + "The companion from the camp joins the traveller for the ",
                                                  indent + "deep rooms."}));
}

// ---- the window after a load ----

std::shared_ptr<sm::toplevel_menu_t> front() {
    const auto& menus = sm::toplevel_menus();
    return menus.empty() ? nullptr : menus.front();
}
bool front_is(sm::toplevel_menu_t::kind_t kind) { return front() && front()->kind() == kind; }

// What the window shows and does after a load, in words.
std::string window_state() {
    std::ostringstream out;
    const ISprite* frame = MessageFrameSprite(0);
    out << "backlog " << (GetMessageLog().IsBacklogOpen() ? "open" : "closed") << ", frame "
        << (frame ? (frame->play_flags & kSpriteVisible ? "shown" : "hidden") : "none") << ", button bar "
        << ButtonBar().visibility << ", page waits " << (page_waits() ? "yes" : "no");
    return out.str();
}

// Runs a chunk in the script host's state.
bool run_lua(const std::string& chunk) {
    lua_State* state = GetScriptHost() ? GetScriptHost()->state() : nullptr;
    if (!state) return false;
    const int top = dunvel::lua::get_top(state);
    const bool ok = dunvel::lua::load_buffer(state, chunk.data(), chunk.size(), "=test") == 0 &&
                    dunvel::lua::protected_call(state, 0, 0, 0) == 0;
    dunvel::lua::set_top(state, top);
    return ok;
}

std::string g_after_load, g_turned_by;
// The page loaded back, and the question of the second load.
platform::testing::rgba_image g_question_frame, g_loaded_frame;
bool g_pixels = false;

constexpr UINT kQuickSave = 41001;

// The window's file menu (Alt) answering with one of its commands.
void quick_command(driver_t& d, UINT command) {
    platform::testing::set_popup_menu_pick([command](HMENU) { return command; });
    d.tap(kAlt);
}

// Ends the page with `input` (a key, or a click on the scene when 0): its
// characters are all shown, so the first input turns it; a few tries, as
// the window may take a first click for itself.
#define TURN_WITH(d, input, label)                                                         \
    for (int try_ = 0; try_ < 3 && page_waits(); ++try_) {                                 \
        if (input) d.tap(input);                                                           \
        else d.click(640, 300);                                                            \
        for (int f_ = 0; f_ < 20 && page_waits(); ++f_) co_await d.frame();                \
    }                                                                                      \
    if (!page_waits()) g_turned_by += label;

// The load's question box, cut out of the frame (the fireflies switched off
// for it): around it the load screen shows the save's wall-clock time.
platform::testing::rgba_image question_box(const platform::testing::rgba_image& from) {
    constexpr unsigned kX = 432, kY = 280, kWidth = 416, kHeight = 162;
    platform::testing::rgba_image out;
    if (from.width < kX + kWidth || from.height < kY + kHeight) return out;
    out.width = kWidth;
    out.height = kHeight;
    for (unsigned row = 0; row < kHeight; ++row) {
        const auto* start = from.pixels.data() + (size_t(kY + row) * from.width + kX) * 4;
        out.pixels.insert(out.pixels.end(), start, start + size_t(kWidth) * 4);
    }
    return out;
}

// After a load of the quick save: the page shown again, its characters out.
#define UNTIL_LOADED(d, pages)                                                              \
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);                 \
    platform::testing::set_popup_menu_pick(nullptr);                                        \
    for (int f_ = 0; f_ < 3; ++f_) co_await d.frame();                                      \
    if (g_pixels && g_loaded_frame.width != 0 && g_question_frame.width == 0) {             \
        PLAY_ASSERT(run_lua("_SceneSetVisible(false)"));                                    \
        co_await d.frame();                                                                 \
        g_question_frame = question_box(platform::testing::d3d9_read_render_target(D3DApp::instance()->device)); \
        PLAY_ASSERT(run_lua("_SceneSetVisible(true)"));                                     \
    }                                                                                       \
    d.tap(kY);                                                                              \
    PLAY_UNTIL(d, sm::toplevel_menus().empty() && GetScriptVar("PagesRead") == (pages) && page_waits(), 600); \
    PLAY_UNTIL(d, AllCharactersShown(), 600);                                               \
    for (int f_ = 0; f_ < 30; ++f_) co_await d.frame();

// The load screen's first cell (the quick save) clicked until it asks.
#define CHOOSE_THE_QUICK_SAVE(d)                                                                       \
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::load_menu), 120);                              \
    for (int f_ = 0; f_ < 10; ++f_) co_await d.frame();                                                \
    {                                                                                                  \
        const auto& m_ = static_cast<const sm::save_load_menu_t*>(front().get())->metrics();           \
        const int x_ = int(m_.grid_x + 0.5f * float(m_.cell_width));                                  \
        const int y_ = int(m_.grid_y + 0.5f * float(m_.cell_height));                                 \
        d.point(x_, y_);                                                                               \
        co_await d.frame();                                                                            \
        co_await d.frame();                                                                            \
        for (int t_ = 0; t_ < 4 && !front_is(sm::toplevel_menu_t::kind_t::message_box); ++t_) {        \
            d.click(x_, y_);                                                                           \
            for (int f_ = 0; f_ < 10 && !front_is(sm::toplevel_menu_t::kind_t::message_box); ++f_)     \
                co_await d.frame();                                                                    \
        }                                                                                              \
    }

// The traveller's page quick-saved and loaded back through the system menu
// (F6, its load row, the quick save's cell): the window as it stands, then
// Enter turns the page. On the next page, loaded again through the button
// bar's LOAD: a click turns the page.
play_t play_load(driver_t& d) {
    READ_PAGES_UNTIL(d, GetScriptVar("PagesRead") >= 2);
    PLAY_UNTIL(d, page_waits(), 600);
    const int32_t pages = GetScriptVar("PagesRead");
    quick_command(d, kQuickSave);
    PLAY_UNTIL(d, SaveSlots()[0].used, 120);
    platform::testing::set_popup_menu_pick(nullptr);
    PLAY_UNTIL(d, page_waits(), 120);

    d.tap(kF6);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
    for (int f = 0; f < 10; ++f) co_await d.frame();
    d.tap(kDown);
    for (int f = 0; f < 10; ++f) co_await d.frame();
    d.tap(kEnter);
    CHOOSE_THE_QUICK_SAVE(d);
    UNTIL_LOADED(d, pages);
    g_after_load = window_state();
    // The fireflies drift at random: the picture is taken without them.
    // Taken once two frames in a row agree, with the page mark, which bobs,
    // painted out: now and then one button of the bar is missing from a
    // single frame right after a load.
    PLAY_ASSERT(run_lua("_SceneSetVisible(false)"));
    co_await d.frame();
    if (g_pixels) {
        g_loaded_frame = without_page_mark(platform::testing::d3d9_read_render_target(D3DApp::instance()->device));
        for (int f = 0; f < 10; ++f) {
            co_await d.frame();
            auto next = without_page_mark(platform::testing::d3d9_read_render_target(D3DApp::instance()->device));
            const bool steady = next.pixels == g_loaded_frame.pixels;
            g_loaded_frame = std::move(next);
            if (steady) break;
        }
    }
    PLAY_ASSERT(run_lua("_SceneSetVisible(true)"));
    TURN_WITH(d, kEnter, "Enter ");

    // The right road, then its page.
    PLAY_UNTIL(d, FramedMenus().active != nullptr, 600);
    for (const int road_key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(road_key);
    }
    PLAY_UNTIL(d, !FramedMenus().active && page_waits(), 600);
    RECT load{};
    PLAY_ASSERT(GetButtonRect(BUTTON_LOAD, &load, true));
    d.point((load.left + load.right) / 2, (load.top + load.bottom) / 2);
    for (int f = 0; f < 10; ++f) co_await d.frame();
    d.click((load.left + load.right) / 2, (load.top + load.bottom) / 2);
    CHOOSE_THE_QUICK_SAVE(d);
    UNTIL_LOADED(d, pages);
    TURN_WITH(d, 0, "click ");
}

class DemoLoadedWindow : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_pixels = dunvel::testing_support::pixels_unavailable().empty();
        if (g_pixels) platform::testing::use_null_d3d9(false);
    }
};

TEST_F(DemoLoadedWindow, ShowsItsFrameAndButtonsAndTurnsOnEnterAndClick) {
    driver_t driver(&play_load);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_after_load, "backlog closed, frame shown, button bar 1, page waits yes");
    EXPECT_EQ(g_turned_by, "Enter click ");
    if (!g_pixels) GTEST_SKIP() << dunvel::testing_support::pixels_unavailable();
    ASSERT_GT(g_question_frame.width, 0u) << "the second load's question";
    dunvel::testing_support::expect_like_golden(g_question_frame, "demo_load_question.png");
    dunvel::testing_support::expect_like_golden(g_loaded_frame, "demo_message_window_after_load.png");
}

// ---- the chapter box ----

// The floor's controls guide panel, or null.
std::shared_ptr<dunvel::Interface::manual_t> guide_panel() {
    battle::system_t* system = battle::running_system();
    if (!system) return nullptr;
    for (const auto& entry : battle::core_of(*system).keep_alive().entries)
        if (auto panel = std::dynamic_pointer_cast<dunvel::Interface::manual_t>(entry)) return panel;
    return nullptr;
}

bool g_floor_under_box = false, g_box_over_guide = false, g_guide_shown = false;

// The frames in which the page mark (the enter cursor's sprite) was drawn
// while no page waited: a drawn sprite knows where its cells fell.
int g_marks_without_page = 0;
#define PLAY_COUNTING_PAGE_MARKS(d, frames)                                           \
    for (int mark_frame_ = 0; mark_frame_ < (frames); ++mark_frame_) {                \
        if (ISprite* mark_ = EnterCursor().sprite) mark_->bounds_empty = true;        \
        co_await d.frame();                                                           \
        if (ISprite* mark_ = EnterCursor().sprite; mark_ && !mark_->bounds_empty) ++g_marks_without_page; \
    }

// The story up to the chapter box; it stays a while, then Enter closes it
// and the floor's first turn shows the guide, over which no box is drawn.
// While the lanterns and the box wait the message window is away, and so
// is its page mark.
play_t play_chapter(driver_t& d) {
    READ_PAGES_UNTIL(d, FramedMenus().active);
    for (const int road_key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(road_key);
    }
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, link_waits());
    PLAY_COUNTING_PAGE_MARKS(d, 60);
    READ_PAGES_UNTIL(d, message_box_waits());
    for (int f = 0; f < 300; ++f) {
        g_floor_under_box = g_floor_under_box || battle::running_system() != nullptr;
        PLAY_COUNTING_PAGE_MARKS(d, 1);
    }
    d.tap(kEnter);
    PLAY_UNTIL(d, guide_panel() != nullptr, 900);
    g_guide_shown = true;
    for (int f = 0; f < 60 && guide_panel() != nullptr; ++f) {
        g_box_over_guide = g_box_over_guide || !FramedMenus().menus.empty();
        co_await d.frame();
    }
}

class DemoChapterBox : public demo_program_test {};

TEST_F(DemoChapterBox, TheFloorAndItsGuideComeAfterTheBoxCloses) {
    driver_t driver(&play_chapter);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_FALSE(g_floor_under_box) << "the floor started under the open chapter box";
    EXPECT_TRUE(g_guide_shown);
    EXPECT_FALSE(g_box_over_guide) << "a box stood over the controls guide";
    EXPECT_EQ(g_marks_without_page, 0) << "the page mark stayed over the lanterns or the chapter box";
}

}  // namespace message_window_demo_test
