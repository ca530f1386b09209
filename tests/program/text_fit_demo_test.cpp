// Every text the demo shows fits its box and the screen: a play opens the
// screens where texts were cut (the chapter's box before the hall, the
// battle log at the screen's bottom edge, the system menu, the save and load
// screens, the settings dialog's pages, whose labels and fields must not be
// wider than their controls, the camp's menus over a floor, the camp visit's
// menus, the notice that the game was saved, its shop and its barn) with the
// text check on, and no text may be cut by its box nor a help balloon stand
// empty; a framed box's text keeps off its frame; the appraisal list
// cascaded over the floor's camp keeps clear of the status panel, so none of
// the panel's lines reads through it. Over the floor the
// shop (Ctrl with the camp key), the refinery and the storage (Ctrl and
// Shift) keep their purse left of the HUD's numbers, the refinery's item
// titles inside their action menus and a purchase's count off the status
// panel; the barn over the floor (Shift) keeps its commands clear of its
// close button and the distribution grid's bar on Leave on its row; in the
// barn the valet's commands stand clear of the souls list and the soul panel
// clear of the distribution grid's labels. The system menu's rows keep off
// its frame; a settings check box's label fits its control; a purchase's
// count covers neither its list's buttons nor its page number; the saved
// slot's scene text ends in dots short of its thumbnail.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "system_menu_steps.h"

#include "app/config/config_dialog.h"

#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/command_menu.h"
#include "camp/menus/itemlike.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/menus/menu_widget.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/viewers/status_viewer.h"
#include "camp/node.h"
#include "data/sections.h"
#include "camp/valets/distribute_menu.h"
#include "camp/valets/valet_panels.h"
#include "app/frame/balloon.h"
#include "battle/system/system_presentation.h"
#include "data/bt_text.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "support/pixel_device.h"
#include "support/text_fit_recorder.h"
#include "system/save_data.h"
#include "system/save_load_menu.h"
#include "system/toplevel_menu.h"
#include "ui/font_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>
#include <string>

namespace text_fit_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace sm = dunvel::system_menu;
using camp_menu_t = dunvel::camp::menu_node_t;

constexpr int kF6 = 0x3F, kCtrl = 0xE0, kShift = 0xE1;
// The system menu's Settings row.
constexpr int kSettingsRow = 3;

dunvel::Interface::cockpit_t* cockpit() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw->cockpit_raw : nullptr;
}

bool front_is(sm::toplevel_menu_t::kind_t kind) {
    const auto& menus = sm::toplevel_menus();
    return !menus.empty() && menus.front()->kind() == kind;
}

// The camp's menu in front.
camp_menu_t* front_camp_menu() {
    auto& stack = dunvel::camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<camp_menu_t*>(stack.back().lock().get());
}

// The camp key pressed over the floor with the given keys held opens the
// facility they choose; the keys are let go once the camp stands.
#define OPEN_THE_CAMP_HOLDING(d, ...)                                                        \
    for (int i = 0; i < 10; ++i) co_await (d).frame();                                     \
    for (const int held : {__VA_ARGS__}) (d).press(held);                                  \
    for (int i = 0; i < 2; ++i) co_await (d).frame();                                      \
    (d).tap(kEscape);                                                                      \
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp") && front_camp_menu() != nullptr, 120);    \
    for (int i = 0; i < 3; ++i) co_await (d).frame();                                      \
    for (const int held : {__VA_ARGS__}) (d).release(held)

// The camp's save command chosen in its front menu, and the save menu up.
#define OPEN_THE_SAVE_MENU_FROM_THE_CAMP(d)                                                               \
    do {                                                                                                  \
        camp_menu_t* commands_ = front_camp_menu();                                                       \
        PLAY_ASSERT(commands_ != nullptr);                                                                \
        dunvel::advance_info in_;                                                                         \
        in_.accept_input = 1;                                                                             \
        commands_->decide(nullptr, any::CAny(int64_t(dunvel::camp::command_menu_t::save_id)), in_, false); \
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::save_menu), 120);                             \
        for (int i_ = 0; i_ < 10; ++i_) co_await (d).frame();                                             \
    } while (false)

// Escape until the camp has gone and the floor takes the player's keys again.
#define LEAVE_THE_CAMP(d)                                                                  \
    for (int i = 0; i < 8 && CProcess::IsTopProcess("Camp"); ++i) {                        \
        (d).tap(kEscape);                                                                  \
        for (int f = 0; f < 15; ++f) co_await (d).frame();                                 \
    }                                                                                      \
    PLAY_UNTIL(d, !CProcess::IsTopProcess("Camp") && player_may_act(), 600)

std::string g_cuts;
size_t g_floor_drawn = 0;
size_t g_settings_pages = 0;
size_t g_chapter_lines = 0;
size_t g_saved_lines = 0;
// The save menu's empty slot the camp visit saves in.
constexpr int kSaveSlot = 2;
size_t g_action_menus = 0;
size_t g_target_lists = 0;
size_t g_purses = 0;
size_t g_shops = 0;
size_t g_barns = 0;

constexpr int32_t kScroll = 0x2000152;

// A menu opened from a list's row (the count of a purchase or a sale, an
// item's actions) keeps its frame off the status panel's frame on the right:
// each frame's corner pieces reach 15 units beyond its box.
void keep_clear_of_panel(const std::string& label) {
    camp_menu_t* menu = front_camp_menu();
    dunvel::camp::system_t* c = dunvel::camp::current_camp();
    if (!menu || !menu->widget || !c || !c->status_viewer) return;
    using panel = dunvel::camp::status_viewer_t;
    constexpr float corner = 15.0f;
    const float frame_right = menu->widget->x() + menu->widget->width() + corner;
    const float panel_frame_left = panel::panel_left - panel::frame_margin - corner;
    if (frame_right > panel_frame_left)
        g_cuts += label + ": the menu's frame reaches x " + std::to_string(frame_right) +
                  ", over the status panel's frame from " + std::to_string(panel_frame_left) + "\n";
}

// A count menu opened from a list's row hides none of what the list shows
// on its frame and title row: the buttons drawn on its frame (the close
// button, the arrows to the other pages), its page number and its columns'
// headers.
void keep_clear_of_list_buttons(const std::string& label, const dunvel::testing_support::text_fit_recorder& fit) {
    auto& stack = dunvel::camp::menu_focus_stack();
    if (stack.size() < 2) return;
    auto* count = dynamic_cast<camp_menu_t*>(stack.back().lock().get());
    auto* list = dynamic_cast<camp_menu_t*>(stack[stack.size() - 2].lock().get());
    if (!count || !list || !count->widget || !list->widget) return;
    constexpr float corner = 15.0f;
    menu2::CMenu2& box = count->widget->list();
    const RECT frame{LONG(box.position[0] - corner), LONG(box.position[1] - corner),
                     LONG(box.position[0] + box.view_width + corner), LONG(box.position[1] + box.view_height + corner)};
    for (const auto& button : list->widget->buttons) {
        if (!button || std::isnan(button->hit[0])) continue;
        const RECT hit{LONG(button->hit[0]), LONG(button->hit[1]), LONG(button->hit[2]), LONG(button->hit[3])};
        if (fit.meets(frame, hit))
            g_cuts += label + ": the count menu's frame " + fit.str(frame) + " covers the list's button " +
                      fit.str(hit) + "\n";
    }
    for (const auto& ink : fit.inks)
        if ((ink.text == "Best level" || ink.text == "Price") && fit.meets(frame, ink.ink))
            g_cuts += label + ": the count menu's frame " + fit.str(frame) + " covers the list's header \"" +
                      ink.text + "\" " + fit.str(ink.ink) + "\n";
    for (const auto& ink : fit.inks)
        if (ink.text.rfind("Page ", 0) == 0 && fit.meets(frame, ink.ink))
            g_cuts += label + ": the count menu's frame " + fit.str(frame) + " covers the page number \"" + ink.text +
                      "\" " + fit.str(ink.ink) + "\n";
}

// Whether the list's cursor stands on an item of `id`.
bool cursor_on(dunvel::camp::itemlike_menu_t& list, int32_t id) {
    const any::CAny* value = list.row_under_cursor();
    if (!value || !value->holds<dunvel::camp::data_value_t>()) return false;
    const auto* row = dynamic_cast<const dunvel::camp::item_data_t*>(value->get<dunvel::camp::data_value_t>()->first.get());
    return row && row->item.id == id;
}

// Records the cuts of `frames` frames under `label`.
#define RECORD_CUTS(d, label, frames)                                                  \
    {                                                                                  \
        dunvel::testing_support::text_fit_recorder fit_;                               \
        for (int f_ = 0; f_ < (frames); ++f_) co_await (d).frame();                    \
        if (!fit_.cuts.empty()) g_cuts += std::string(label) + ":\n" + fit_.report(); \
    }

// Escape until no system menu is open and the floor waits again.
#define CLOSE_SYSTEM_MENUS(d)                                                      \
    for (int close_ = 0; close_ < 6 && !sm::toplevel_menus().empty(); ++close_) { \
        (d).tap(kEscape);                                                         \
        for (int f_ = 0; f_ < 15; ++f_) co_await (d).frame();                     \
    }                                                                             \
    PLAY_ASSERT(sm::toplevel_menus().empty());                                    \
    PLAY_UNTIL(d, player_may_act(), 600)

// Escape until no system menu is open, then until `back` holds.
#define CLOSE_SYSTEM_MENUS_TO(d, back)                                             \
    for (int close_ = 0; close_ < 6 && !sm::toplevel_menus().empty(); ++close_) { \
        (d).tap(kEscape);                                                         \
        for (int f_ = 0; f_ < 15; ++f_) co_await (d).frame();                     \
    }                                                                             \
    PLAY_ASSERT(sm::toplevel_menus().empty());                                    \
    PLAY_UNTIL(d, back, 600)

// No letter of the front camp menu lies under its close button.
#define CLEAR_OF_CLOSE_BUTTON(d, label)                                                                        \
    {                                                                                                         \
        dunvel::testing_support::text_fit_recorder fit_;                                                      \
        fit_.keep_inks = true;                                                                                \
        co_await (d).frame();                                                                                 \
        camp_menu_t* menu_ = front_camp_menu();                                                               \
        auto* w_ = menu_ ? dynamic_cast<dunvel::camp::menu_widget_t*>(menu_->widget.get()) : nullptr;       \
        PLAY_ASSERT(w_ != nullptr);                                                                           \
        const auto& close_ = w_->buttons[dunvel::widget::menu::menu_t::close_slot];                         \
        PLAY_ASSERT(close_ != nullptr && !std::isnan(close_->hit[0]));                                       \
        const RECT button_{LONG(close_->hit[0]), LONG(close_->hit[1]), LONG(close_->hit[2]), LONG(close_->hit[3])}; \
        for (const auto& ink_ : fit_.inks)                                                                    \
            if (fit_.meets(ink_.ink, button_))                                                                \
                g_cuts += std::string(label) + ": \"" + ink_.text + "\" under the close button " +            \
                          fit_.str(button_) + "\n";                                                           \
    }

// How far a framed box's text keeps inside the box's content on the left and
// right at least: the frame's line lies just outside the content, and text
// at its edge touches it.
constexpr LONG kFrameRoom = 4;

// A framed box's texts keep kFrameRoom inside it on the left and right;
// `g_framed_lines` counts the texts read.
size_t g_framed_lines = 0;
void keep_inside_box(const std::string& label, const menu2::CMenu2& box,
                     const dunvel::testing_support::text_fit_recorder& fit) {
    const RECT frame{LONG(box.position[0]), LONG(box.position[1]), LONG(box.position[0] + box.view_width),
                     LONG(box.position[1] + box.view_height)};
    for (const auto& ink : fit.inks) {
        if (!fit.meets(ink.ink, frame)) continue;
        ++g_framed_lines;
        if (ink.ink.left < frame.left + kFrameRoom || ink.ink.right > frame.right - kFrameRoom)
            g_cuts += label + ": \"" + ink.text + "\" " + fit.str(ink.ink) + " touches its frame around " +
                      fit.str(frame) + "\n";
    }
}

// The front system menu's rows (and, in the save and load screens, their
// side boxes' words) keep off their frames.
#define KEEP_OFF_THE_FRAME(d, label)                                                             \
    {                                                                                           \
        dunvel::testing_support::text_fit_recorder fit_;                                        \
        fit_.keep_inks = true;                                                                  \
        co_await (d).frame();                                                                   \
        PLAY_ASSERT(!sm::toplevel_menus().empty());                                             \
        const auto& front_ = sm::toplevel_menus().front();                                      \
        if (auto* slots_ = dynamic_cast<dunvel::system_menu::save_load_menu_t*>(front_.get())) { \
            PLAY_ASSERT(slots_->mode_menu() && slots_->action_menu());                          \
            keep_inside_box(std::string(label) + " modes", *slots_->mode_menu(), fit_);         \
            keep_inside_box(std::string(label) + " actions", *slots_->action_menu(), fit_);     \
        } else {                                                                                \
            PLAY_ASSERT(front_->widget() != nullptr);                                           \
            keep_inside_box(label, *front_->widget(), fit_);                                    \
        }                                                                                       \
    }

play_t play_floor(driver_t& d) {
    // The story's road, the right road taken as TAKE_THE_RIGHT_ROAD takes it,
    // to the chapter's box before the hall: its title keeps clear of its frame.
    READ_PAGES_UNTIL(d, FramedMenus().active);
    for (const int road_key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(road_key);
    }
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, message_box_waits() || battle::running_system() != nullptr);
    PLAY_ASSERT(message_box_waits());
    {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        dunvel::testing_support::text_fit_recorder fit;
        fit.keep_inks = true;
        co_await d.frame();
        const CMenu* box = FramedMenus().active;
        PLAY_ASSERT(box != nullptr);
        const RECT content = box->content;
        size_t lines = 0;
        for (const auto& ink : fit.inks) {
            if (!fit.meets(ink.ink, content)) continue;
            ++lines;
            if (ink.ink.left < content.left + kFrameRoom || ink.ink.right > content.right - kFrameRoom)
                g_cuts += "chapter box: \"" + ink.text + "\" " + fit.str(ink.ink) + " touches the frame around " +
                          fit.str(content) + "\n";
        }
        if (!fit.cuts.empty()) g_cuts += "chapter box:\n" + fit.report();
        g_chapter_lines = lines;
    }
    READ_PAGES_UNTIL(d, battle::running_system() != nullptr);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 600);
    {
        dunvel::testing_support::text_fit_recorder fit;
        for (int i = 0; i < 6; ++i) {
            PLAY_ASSERT(cockpit() != nullptr);
            cockpit()->append_log(uint64_t(1000 + i), dunvel::string_t("Slime took 13 damage."), {});
            co_await d.frame();
        }
        for (int i = 0; i < 30; ++i) co_await d.frame();
        if (!fit.cuts.empty()) g_cuts += "battle log:\n" + fit.report();
        g_floor_drawn = fit.drawn;
    }
    d.tap(kF6);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
    RECORD_CUTS(d, "system menu", 30);
    KEEP_OFF_THE_FRAME(d, "system menu");
    d.tap(kEnter);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::save_menu), 120);
    RECORD_CUTS(d, "save menu", 30);
    KEEP_OFF_THE_FRAME(d, "save menu");
    CLOSE_SYSTEM_MENUS(d);
    d.tap(kF6);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kDown);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::load_menu), 120);
    RECORD_CUTS(d, "load menu", 30);
    KEEP_OFF_THE_FRAME(d, "load menu");
    CLOSE_SYSTEM_MENUS(d);

    // The settings dialog the system menu's Settings row opens: every label
    // and field of every page is drawn whole, none wider than its control
    // (the message page's "Vertical position" ran under its number).
    {
        // Kept outside the play's frame: the driver may outlive a failed play.
        static bool opened = false;
        static size_t pages = 0;
        static std::string cut;
        opened = false;
        pages = 0;
        cut.clear();
        platform::testing::set_dialog_driver([](HWND dialog, WORD id) {
            if (id != dunvel::config::kFrameTemplate) return;
            opened = true;
            for (int tab = 0; tab < int(std::size(dunvel::config::ConfigPages())); ++tab) {
                EXPECT_TRUE(platform::dialog_choose(dialog, dunvel::config::kTabControl, tab)) << tab;
                if (platform::testing::render_dialog_window(dialog).pixels.empty()) continue;
                ++pages;
                const std::vector<platform::testing::drawn_field> fields = platform::testing::take_drawn_fields();
                for (const auto& f : fields)
                    if (!f.fits)
                        cut += "settings page " + std::to_string(tab) + ": \"" + f.shown + "\" (control " +
                               std::to_string(f.id) + ") wider than its control\n";
                // No control is drawn over a label (the voices page's spare
                // check box stood on the "Characters" title).
                for (const auto& label : fields) {
                    if (label.control || label.shown.empty()) continue;
                    for (const auto& c : fields)
                        if (c.control && c.id != label.id && c.left < label.right && label.left < c.right &&
                            c.top < label.bottom && label.top < c.bottom)
                            cut += "settings page " + std::to_string(tab) + ": control " + std::to_string(c.id) +
                                   " drawn over the label \"" + label.shown + "\"\n";
                }
            }
            EXPECT_TRUE(platform::dialog_click(dialog, IDOK));
        });
        d.tap(kF6);
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
        CLICK_UNTIL(d, system_menu_steps::row_centre(kSettingsRow), opened);
        platform::testing::set_dialog_driver(nullptr);
        PLAY_ASSERT(opened);
        g_cuts += cut;
        g_settings_pages = pages;
        PLAY_UNTIL(d, sm::toplevel_menus().empty() && player_may_act(), 120);
    }

    d.tap(kEscape);
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp"), 120);
    PLAY_UNTIL(d, front_camp_menu() != nullptr, 120);
    RECORD_CUTS(d, "camp", 20);
    {
        // The purse's caption keeps left of the HUD's TP and floor numbers,
        // which take the top right 120 of the screen's 1280 units.
        dunvel::testing_support::text_fit_recorder fit;
        fit.keep_inks = true;
        co_await d.frame();
        bool purse = false;
        for (const auto& ink : fit.inks) {
            if (ink.text.rfind("Money", 0) != 0) continue;
            purse = true;
            const LONG hud_left = ink.target.right - (ink.target.right - ink.target.left) * 120 / 1280;
            EXPECT_LE(ink.ink.right, hud_left) << ink.text << " " << fit.str(ink.ink);
        }
        EXPECT_TRUE(purse) << "the camp over the floor shows the purse";
    }
    // Belongings (33) and Skills (36).
    for (const int64_t command : {33, 36}) {
        camp_menu_t* commands = front_camp_menu();
        PLAY_ASSERT(commands != nullptr);
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(command), in, false);
        co_await d.frame();
        RECORD_CUTS(d, "camp command " + std::to_string(command), 20);
        if (command == 33) {
            // Each item's action menu, its title beside its close button
            // (the first row organises and opens nothing).
            camp_menu_t* list = front_camp_menu();
            PLAY_ASSERT(list != nullptr);
            for (int row = 1; row <= 5; ++row) {
                d.tap(kDown);
                for (int i = 0; i < 8; ++i) co_await d.frame();
                d.tap(kEnter);
                PLAY_UNTIL(d, front_camp_menu() != list, 60);
                RECORD_CUTS(d, "action menu of row " + std::to_string(row), 20);
                // No letter of the title lies under the close button.
                CLEAR_OF_CLOSE_BUTTON(d, "action menu of row " + std::to_string(row));
                ++g_action_menus;
                d.tap(kEscape);
                PLAY_UNTIL(d, front_camp_menu() == list, 120);
            }
            // The appraisal scroll's Use opens the appraisal list, cascaded
            // from the action menu toward the status panel: no line of the
            // panel reads through the list.
            auto* items = dynamic_cast<dunvel::camp::itemlike_menu_t*>(list);
            PLAY_ASSERT(items != nullptr);
            for (int up = 0; up < 8 && !cursor_on(*items, kScroll); ++up) {
                d.tap(kUp);
                for (int i = 0; i < 8; ++i) co_await d.frame();
            }
            PLAY_ASSERT(cursor_on(*items, kScroll));
            d.tap(kEnter);
            PLAY_UNTIL(d, front_camp_menu() != list, 60);
            camp_menu_t* actions = front_camp_menu();
            for (int i = 0; i < 10; ++i) co_await d.frame();
            d.tap(kEnter);  // Use, the first row
            PLAY_UNTIL(d, front_camp_menu() != actions, 60);
            RECORD_CUTS(d, "appraisal list", 20);
            {
                dunvel::testing_support::text_fit_recorder fit;
                fit.keep_inks = true;
                co_await d.frame();
                auto* w = dynamic_cast<dunvel::camp::menu_widget_t*>(front_camp_menu()->widget.get());
                PLAY_ASSERT(w != nullptr);
                const LONG left = LONG(w->x()), right = LONG(w->x() + w->width());
                using panel = dunvel::camp::status_viewer_t;
                const LONG panel_left = LONG(panel::panel_left - panel::frame_margin);
                const LONG panel_top = LONG(panel::panel_top - panel::line_height);
                for (const auto& a : fit.inks) {
                    if (a.ink.left < panel_left || a.ink.top < panel_top) continue;
                    for (const auto& b : fit.inks)
                        if (b.ink.left >= left && b.ink.right <= right && (b.ink.left < panel_left || b.ink.top < panel_top) &&
                            fit.meets(fit.widened(a.ink), b.ink))
                            g_cuts += "appraisal list: \"" + b.text + "\" " + fit.str(b.ink) +
                                      " over the status panel's \"" + a.text + "\" " + fit.str(a.ink) + "\n";
                }
                if (right > panel_left)
                    g_cuts += "appraisal list from x " + std::to_string(left) + " to " + std::to_string(right) +
                              " reaches the status panel's frame at " + std::to_string(panel_left) + "\n";
                ++g_target_lists;
            }
            for (int e = 0; e < 4 && front_camp_menu() != list; ++e) {
                d.tap(kEscape);
                for (int i = 0; i < 15; ++i) co_await d.frame();
            }
            PLAY_ASSERT(front_camp_menu() == list);
        }
        d.tap(kEscape);
        PLAY_UNTIL(d, front_camp_menu() == commands, 120);
    }
    LEAVE_THE_CAMP(d);

    // Ctrl with the camp key opens the shop of twelve goods over the floor:
    // its two pages' text stays in the list's frame, and the count of a
    // purchase ends short of the status panel.
    {
        OPEN_THE_CAMP_HOLDING(d, kCtrl);
        dunvel::camp::system_t* place = dunvel::camp::current_camp();
        PLAY_ASSERT(place && dynamic_cast<dunvel::camp::shop_t*>(place->facilitator_ref));
        camp_menu_t* commands = front_camp_menu();
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(int64_t(43)), in, false);
        for (int i = 0; i < 10; ++i) co_await d.frame();
        camp_menu_t* goods = front_camp_menu();
        PLAY_ASSERT(goods != nullptr && goods != commands);
        RECORD_CUTS(d, "shop's goods over the floor", 20);
        d.tap(kDown);
        for (int i = 0; i < 8; ++i) co_await d.frame();
        d.tap(kEnter);
        PLAY_UNTIL(d, front_camp_menu() != goods, 60);
        for (int i = 0; i < 10; ++i) co_await d.frame();
        RECORD_CUTS(d, "shop's count over the floor", 20);
        keep_clear_of_panel("shop's count over the floor");
        {
            dunvel::testing_support::text_fit_recorder fit;
            fit.keep_inks = true;
            co_await d.frame();
            keep_clear_of_list_buttons("shop's count over the floor", fit);
        }
        ++g_shops;
        LEAVE_THE_CAMP(d);
    }

    // Shift with the camp key opens the barn over the floor: its commands
    // keep clear of the close button, and the distribution grid's bar on
    // Leave stands on Leave's row.
    {
        OPEN_THE_CAMP_HOLDING(d, kShift);
        dunvel::camp::system_t* place = dunvel::camp::current_camp();
        PLAY_ASSERT(place && dynamic_cast<dunvel::camp::barn_t*>(place->facilitator_ref));
        for (int i = 0; i < 10; ++i) co_await d.frame();
        RECORD_CUTS(d, "barn over the floor", 20);
        CLEAR_OF_CLOSE_BUTTON(d, "barn over the floor");
        camp_menu_t* commands = front_camp_menu();
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(int64_t(54)), in, false);
        for (int i = 0; i < 10; ++i) co_await d.frame();
        camp_menu_t* souls = front_camp_menu();
        PLAY_ASSERT(souls != nullptr && souls != commands);
        d.tap(kEnter);
        PLAY_UNTIL(d, front_camp_menu() != souls, 60);
        camp_menu_t* valet = front_camp_menu();
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(kEnter);  // Distribute, the first row
        PLAY_UNTIL(d, front_camp_menu() != valet, 60);
        auto* grid = dynamic_cast<dunvel::camp::distribute_menu_t*>(front_camp_menu());
        PLAY_ASSERT(grid != nullptr && grid->widget != nullptr);
        using distribute = dunvel::camp::distribute_menu_t;
        for (int down = 0; down < 6 && grid->cursor().row != distribute::back_row; ++down) {
            d.tap(kDown);
            for (int i = 0; i < 8; ++i) co_await d.frame();
        }
        PLAY_ASSERT(grid->cursor().row == distribute::back_row);
        for (int i = 0; i < 10; ++i) co_await d.frame();
        RECORD_CUTS(d, "barn distribute over the floor", 10);
        {
            // The bar's ends, where it was last drawn, lie on the row's cells.
            menu2::CMenu2& list = grid->widget->list();
            auto* bar = dynamic_cast<menu2::CStandardCursorAppearance*>(list.cursor_appearance.get());
            PLAY_ASSERT(bar != nullptr);
            const RECTF cells = list.GetCellArea();
            const float left = list.cursor_param.x + bar->positions[0].x * list.cursor_param.scale;
            const float right = list.cursor_param.x + bar->positions[1].x * list.cursor_param.scale;
            if (left < cells.left - 1.0f || right > cells.right + 1.0f)
                g_cuts += "barn distribute over the floor: the bar on Leave runs from x " + std::to_string(left) +
                          " to " + std::to_string(right) + ", off its row from " + std::to_string(cells.left) +
                          " to " + std::to_string(cells.right) + "\n";
            ++g_barns;
        }
        LEAVE_THE_CAMP(d);
    }

    // Ctrl and Shift with the camp key open the refinery, the storage and the
    // delivery box in turn over the floor: their purse, too, keeps left of
    // the HUD's numbers, and their texts fit.
    for (int press = 0; press < 3; ++press) {
        OPEN_THE_CAMP_HOLDING(d, kCtrl, kShift);
        dunvel::camp::system_t* place = dunvel::camp::current_camp();
        const bool refinery = place && dynamic_cast<dunvel::camp::refinery_t*>(place->facilitator_ref);
        auto* fixed = place ? dynamic_cast<dunvel::camp::storage_t*>(place->facilitator_ref) : nullptr;
        const bool storage = fixed && !fixed->commands.empty() && fixed->commands.front().id == 45;
        const std::string label = refinery ? "refinery" : storage ? "storage" : "delivery box";
        RECORD_CUTS(d, label, 20);
        if (refinery || storage) {
            dunvel::testing_support::text_fit_recorder fit;
            fit.keep_inks = true;
            co_await d.frame();
            // The purse's label and its amount, alone or after the label.
            const std::string amount = std::to_string(dunvel::data::ivalue(3));
            bool purse = false;
            for (const auto& ink : fit.inks) {
                if (ink.text.rfind("Money", 0) != 0 && ink.text != amount) continue;
                purse = true;
                const LONG hud_left = ink.target.right - (ink.target.right - ink.target.left) * 120 / 1280;
                if (ink.ink.right > hud_left)
                    g_cuts += label + ": the purse's \"" + ink.text + "\" " + fit.str(ink.ink) +
                              " reaches the HUD's numbers from x " + std::to_string(hud_left) + "\n";
            }
            EXPECT_TRUE(purse) << label << " shows the purse";
            ++g_purses;
        }
        if (refinery) {
            // The belongings here run on the camp's own item actions, with
            // no close button: each item's action menu is as wide as its
            // title.
            camp_menu_t* commands = front_camp_menu();
            PLAY_ASSERT(commands != nullptr);
            dunvel::advance_info in;
            in.accept_input = 1;
            commands->decide(nullptr, any::CAny(int64_t(34)), in, false);
            for (int i = 0; i < 10; ++i) co_await d.frame();
            camp_menu_t* list = front_camp_menu();
            PLAY_ASSERT(list != nullptr && list != commands);
            for (int row = 1; row <= 5; ++row) {
                d.tap(kDown);
                for (int i = 0; i < 8; ++i) co_await d.frame();
                d.tap(kEnter);
                PLAY_UNTIL(d, front_camp_menu() != list, 60);
                RECORD_CUTS(d, "refinery: action menu of row " + std::to_string(row), 20);
                ++g_action_menus;
                d.tap(kEscape);
                PLAY_UNTIL(d, front_camp_menu() == list, 120);
            }
        }
        LEAVE_THE_CAMP(d);
    }
}

// The camp's help balloon is on screen with nothing written in it.
bool balloon_stands_empty() {
    dunvel::camp::balloon_viewer_t* balloon = dunvel::camp::balloon_of(dunvel::camp::current_camp());
    if (!balloon || !balloon->root || balloon->root->alpha <= 0.0) return false;
    for (const auto& w : balloon->widgets)
        if (auto* t = dynamic_cast<dunvel::widget::font_text_t*>(w.get()); t && !t->text.str().empty()) return false;
    return true;
}

// The front camp menu's texts keep kFrameRoom inside its box on the left and
// right, where its frame's line runs. A text of another box that only
// passes over it (a panel beside it) is not its own: only texts standing
// within its rows' height and at most a few pixels beyond its sides count.
void keep_off_camp_frame(const std::string& label, const dunvel::testing_support::text_fit_recorder& fit) {
    camp_menu_t* menu = front_camp_menu();
    if (!menu || !menu->widget) return;
    const menu2::CMenu2& box = menu->widget->list();
    const RECT frame{LONG(std::lround(box.position[0])), LONG(std::lround(box.position[1])),
                     LONG(std::lround(box.position[0] + box.view_width)),
                     LONG(std::lround(box.position[1] + box.view_height))};
    constexpr LONG beyond = 8;
    for (const auto& ink : fit.inks) {
        if (ink.ink.top < frame.top || ink.ink.bottom > frame.bottom || ink.ink.left < frame.left - beyond ||
            ink.ink.right > frame.right + beyond)
            continue;
        if (ink.ink.left < frame.left + kFrameRoom || ink.ink.right > frame.right - kFrameRoom)
            g_cuts += label + ": \"" + ink.text + "\" " + fit.str(ink.ink) + " touches its frame around " +
                      fit.str(frame) + "\n";
    }
}

// Records the cuts and an empty balloon of `frames` frames under `label`.
#define RECORD_SCREEN(d, label, frames)                                                \
    {                                                                                  \
        dunvel::testing_support::text_fit_recorder fit_;                               \
        bool empty_ = false;                                                           \
        for (int f_ = 0; f_ < (frames); ++f_) {                                        \
            fit_.keep_inks = f_ == (frames) - 1;                                       \
            co_await (d).frame();                                                      \
            empty_ = empty_ || (f_ > 4 && balloon_stands_empty());                     \
        }                                                                              \
        if (!fit_.cuts.empty()) g_cuts += std::string(label) + ":\n" + fit_.report(); \
        if (const std::string met_ = fit_.run_together(); !met_.empty())               \
            g_cuts += std::string(label) + ", run together:\n" + met_;                \
        if (empty_) g_cuts += std::string(label) + ": an empty help balloon\n";       \
        keep_off_camp_frame(std::string(label), fit_);                                 \
        ++g_screens;                                                                   \
    }

size_t g_screens = 0;
size_t g_distributes = 0;
size_t g_slot_scenes = 0;

template <class Facility> bool visit_waits() {
    dunvel::camp::system_t* c = dunvel::camp::current_camp();
    return camp_waits() && c && dynamic_cast<Facility*>(c->facilitator_ref) != nullptr;
}

// The enabled commands of a camp menu, in their order.
std::vector<int64_t> enabled_commands(camp_menu_t& menu) {
    std::vector<int64_t> out;
    auto* widget = dynamic_cast<dunvel::camp::menu_widget_t*>(menu.widget.get());
    if (!widget) return out;
    widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        if (v.kind() == any::CAny::kInt64 && v.int64() > 0) out.push_back(v.int64());
        return true;
    });
    return out;
}

// Opens each of the menu's commands but `skipped`, records its screen and
// closes it again with Escape; a command in `deeper` has its own commands
// opened the same way.
#define RECORD_COMMANDS(d, label, skipped, deeper)                                                   \
    {                                                                                               \
        camp_menu_t* commands_ = front_camp_menu();                                                 \
        PLAY_ASSERT(commands_ != nullptr);                                                          \
        for (const int64_t command_ : enabled_commands(*commands_)) {                               \
            if (std::find(std::begin(skipped), std::end(skipped), command_) != std::end(skipped))   \
                continue;                                                                           \
            dunvel::advance_info in_;                                                               \
            in_.accept_input = 1;                                                                   \
            commands_->decide(nullptr, any::CAny(command_), in_, false);                            \
            co_await (d).frame();                                                                   \
            RECORD_SCREEN(d, std::string(label) + " " + std::to_string(command_), 20);             \
            if (std::find(std::begin(kIntoRow), std::end(kIntoRow), command_) != std::end(kIntoRow)) { \
                camp_menu_t* list_ = front_camp_menu();                                             \
                (d).tap(kEnter);                                                                    \
                for (int f_ = 0; f_ < 10 && front_camp_menu() == list_; ++f_) co_await (d).frame(); \
                RECORD_SCREEN(d, std::string(label) + " " + std::to_string(command_) + "/row", 20); \
                keep_clear_of_panel(std::string(label) + " " + std::to_string(command_) + "/row");   \
                if (command_ != 33) {                                                               \
                    dunvel::testing_support::text_fit_recorder rfit_;                               \
                    rfit_.keep_inks = true;                                                         \
                    co_await (d).frame();                                                           \
                    keep_clear_of_list_buttons(std::string(label) + " " + std::to_string(command_) + "/row", rfit_); \
                }                                                                                   \
            }                                                                                       \
            if (std::find(std::begin(deeper), std::end(deeper), command_) != std::end(deeper)) {    \
                camp_menu_t* inner_ = front_camp_menu();                                            \
                PLAY_ASSERT(inner_ != nullptr && inner_ != commands_);                              \
                for (const int64_t sub_ : enabled_commands(*inner_)) {                              \
                    if (std::find(std::begin(skipped), std::end(skipped), sub_) != std::end(skipped)) \
                        continue;                                                                   \
                    dunvel::advance_info sin_;                                                      \
                    sin_.accept_input = 1;                                                          \
                    inner_->decide(nullptr, any::CAny(sub_), sin_, false);                          \
                    co_await (d).frame();                                                           \
                    RECORD_SCREEN(d, std::string(label) + " " + std::to_string(command_) + "/" +   \
                                         std::to_string(sub_), 20);                                 \
                    for (int e_ = 0; e_ < 4 && front_camp_menu() != inner_; ++e_) {                 \
                        (d).tap(kEscape);                                                           \
                        for (int f_ = 0; f_ < 15; ++f_) co_await (d).frame();                       \
                    }                                                                               \
                    PLAY_ASSERT(front_camp_menu() == inner_);                                       \
                }                                                                                   \
            }                                                                                       \
            for (int e_ = 0; e_ < 4 && front_camp_menu() != commands_; ++e_) {                      \
                (d).tap(kEscape);                                                                   \
                for (int f_ = 0; f_ < 15; ++f_) co_await (d).frame();                               \
            }                                                                                       \
            PLAY_ASSERT(front_camp_menu() == commands_);                                            \
        }                                                                                           \
    }

// Commands that end the visit, open a dialog of the system or leave the
// screen: not opened here.
constexpr int64_t kLeaving[] = {38, 39, 40, 41, 72, 80};
constexpr int64_t kNone[] = {0};
// Lists whose row opens a menu of its own: an item's actions, the count of
// a purchase or a sale, the levels a valet is raised by.
constexpr int64_t kIntoRow[] = {33, 43, 44, 52};
constexpr int64_t kConfiguration[] = {67};

play_t play_camp_visit(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    const cell_t stairs = stairs_of_floor();
    WALK_FIGHTING_ONTO(d, stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, visit_waits<dunvel::camp::camp_t>() && front_camp_menu() != nullptr, 1800);
    RECORD_SCREEN(d, "camp visit", 20);
    RECORD_COMMANDS(d, "camp visit", kLeaving, kConfiguration);

    // The camp's save command saves in an empty slot: the notice that the
    // game was saved keeps its text off its frame.
    {
        OPEN_THE_SAVE_MENU_FROM_THE_CAMP(d);
        CLICK_UNTIL(d, system_menu_steps::cell_centre(0, kSaveSlot), SaveSlots()[kSaveSlot].used);
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
        for (int i = 0; i < 10; ++i) co_await d.frame();
        dunvel::testing_support::text_fit_recorder fit;
        fit.keep_inks = true;
        co_await d.frame();
        const menu2::CMenu2* box = sm::toplevel_menus().front()->widget().get();
        PLAY_ASSERT(box != nullptr);
        const RECT frame{LONG(box->position[0]), LONG(box->position[1]), LONG(box->position[0] + box->view_width),
                         LONG(box->position[1] + box->view_height)};
        for (const auto& ink : fit.inks) {
            if (!fit.meets(ink.ink, frame)) continue;
            ++g_saved_lines;
            if (ink.ink.left < frame.left + kFrameRoom || ink.ink.right > frame.right - kFrameRoom)
                g_cuts += "saved notice: \"" + ink.text + "\" " + fit.str(ink.ink) + " touches its frame around " +
                          fit.str(frame) + "\n";
        }
        if (!fit.cuts.empty()) g_cuts += "saved notice:\n" + fit.report();
        for (int e = 0; e < 4 && !sm::toplevel_menus().empty(); ++e) {
            d.tap(kEnter);
            for (int f = 0; f < 15 && !sm::toplevel_menus().empty(); ++f) co_await d.frame();
        }
        PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);
        PLAY_UNTIL(d, visit_waits<dunvel::camp::camp_t>() && front_camp_menu() != nullptr, 600);
        for (int f = 0; f < 20; ++f) co_await d.frame();
    }
    // The slot just saved shows the story's last line, too long for the
    // room left of its thumbnail: it ends in "..." a margin short of it.
    {
        OPEN_THE_SAVE_MENU_FROM_THE_CAMP(d);
        dunvel::testing_support::text_fit_recorder fit;
        fit.keep_inks = true;
        co_await d.frame();
        auto* menu = dynamic_cast<dunvel::system_menu::save_load_menu_t*>(sm::toplevel_menus().front().get());
        PLAY_ASSERT(menu != nullptr);
        const auto& m = menu->metrics();
        // The slot's cell: the first column, its row on the first page.
        const LONG top = LONG(m.grid_y) + kSaveSlot * m.cell_height;
        const RECT thumbnail{LONG(m.grid_x + float(m.cell_width - m.thumb_width) - m.margin), LONG(float(top) + m.margin),
                             LONG(m.grid_x + float(m.cell_width) - m.margin),
                             LONG(float(top) + m.margin) + m.thumb_height};
        for (const auto& ink : fit.inks) {
            if (ink.ink.top < thumbnail.top || ink.ink.bottom > thumbnail.bottom || ink.ink.left >= thumbnail.left ||
                ink.ink.left < LONG(m.grid_x))
                continue;
            if (ink.text.size() > 3 && ink.text.compare(ink.text.size() - 3, 3, "...") == 0) ++g_slot_scenes;
            if (ink.ink.right > thumbnail.left - kFrameRoom)
                g_cuts += "save slot: \"" + ink.text + "\" " + fit.str(ink.ink) + " reaches its thumbnail " +
                          fit.str(thumbnail) + "\n";
        }
        CLOSE_SYSTEM_MENUS_TO(d, visit_waits<dunvel::camp::camp_t>() && front_camp_menu() != nullptr);
    }
    d.tap(kEscape);
    PLAY_UNTIL(d, visit_waits<dunvel::camp::shop_t>() && front_camp_menu() != nullptr, 1800);
    RECORD_SCREEN(d, "shop", 20);
    RECORD_COMMANDS(d, "shop", kLeaving, kNone);
    d.tap(kEscape);
    PLAY_UNTIL(d, visit_waits<dunvel::camp::barn_t>() && front_camp_menu() != nullptr, 1800);
    RECORD_SCREEN(d, "barn", 20);
    RECORD_COMMANDS(d, "barn", kLeaving, kNone);
    {
        // The souls list's row shows what the slot's souls bring in a panel
        // at the left; distributing the valet's souls keeps the grid's
        // labels clear of it.
        camp_menu_t* commands = front_camp_menu();
        PLAY_ASSERT(commands != nullptr);
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(int64_t(54)), in, false);
        for (int i = 0; i < 10; ++i) co_await d.frame();
        camp_menu_t* souls = front_camp_menu();
        PLAY_ASSERT(souls != nullptr && souls != commands);
        RECORD_SCREEN(d, "barn souls", 20);
        d.tap(kEnter);
        PLAY_UNTIL(d, front_camp_menu() != souls, 60);
        camp_menu_t* valet = front_camp_menu();
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(kEnter);  // Distribute, the first row
        PLAY_UNTIL(d, front_camp_menu() != valet, 60);
        PLAY_ASSERT(dynamic_cast<dunvel::camp::distribute_menu_t*>(front_camp_menu()) != nullptr);
        RECORD_SCREEN(d, "barn distribute", 20);
        {
            // The soul panel's box lies over none of the grid's labels.
            dunvel::testing_support::text_fit_recorder fit;
            fit.keep_inks = true;
            co_await d.frame();
            size_t panels = 0;
            for (CBalloon* b : BalloonList()) {
                if (!b || b->callback != &dunvel::camp::valet_panel_callback || (b->flags & CBalloon::flag_hidden))
                    continue;
                ++panels;
                for (const auto& ink : fit.inks) {
                    const size_t from = ink.text.find_first_not_of(' ');
                    const std::string word = from == std::string::npos ? std::string() : ink.text.substr(from);
                    for (int32_t id = 197; id <= 199; ++id)
                        if (word == dunvel::btText::text(0, id).str() && fit.meets(ink.ink, b->rect))
                            g_cuts += "barn distribute: the soul panel " + fit.str(b->rect) + " lies over \"" +
                                      ink.text + "\" " + fit.str(ink.ink) + "\n";
                }
            }
            EXPECT_GE(panels, 1u) << "the souls list's row shows its soul panel";
        }
        {
            // Two presses on the first row's raise cell: the panel beside the
            // grid reads the pending souls alone, no earlier panel's lines
            // showing through it.
            auto* grid = dynamic_cast<dunvel::camp::distribute_menu_t*>(front_camp_menu());
            for (int press = 0; press < 2; ++press) {
                d.tap(kEnter);
                for (int i = 0; i < 10; ++i) co_await d.frame();
            }
            PLAY_ASSERT(grid != nullptr && front_camp_menu() == grid && grid->pending[1] == 10);
            dunvel::testing_support::text_fit_recorder fit;
            fit.keep_inks = true;
            co_await d.frame();
            std::vector<RECT> shown;
            for (CBalloon* b : BalloonList())
                if (b && b->callback == &dunvel::camp::valet_panel_callback && !(b->flags & CBalloon::flag_hidden))
                    shown.push_back(b->rect);
            EXPECT_EQ(shown.size(), 1u) << "one soul panel shows after the presses";
            std::vector<const dunvel::testing_support::text_fit_recorder::ink_t*> lines;
            for (const auto& ink : fit.inks)
                if (std::any_of(shown.begin(), shown.end(), [&](const RECT& r) { return fit.inside(ink.ink, r); }))
                    lines.push_back(&ink);
            EXPECT_GE(lines.size(), 3u) << "the panel's title and its two reached souls";
            for (size_t a = 0; a < lines.size(); ++a)
                for (size_t b = a + 1; b < lines.size(); ++b)
                    if (fit.meets(lines[a]->ink, lines[b]->ink))
                        g_cuts += "barn distribute: the soul panel's \"" + lines[a]->text + "\" " +
                                  fit.str(lines[a]->ink) + " runs into \"" + lines[b]->text + "\" " +
                                  fit.str(lines[b]->ink) + "\n";
        }
        ++g_distributes;
    }
}

class DemoTextFit : public demo_program_test {
protected:
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        demo_program_test::TearDown();
    }
};
// A play of its own process: a demo play starts from a fresh program.
class DemoCampTextFit : public demo_program_test {};

TEST_F(DemoCampTextFit, TheCampVisitsMenusTheShopAndTheBarnCutNoTextAndShowNoEmptyBalloon) {
    g_cuts.clear();
    g_screens = 0;
    g_saved_lines = 0;
    g_distributes = 0;
    g_slot_scenes = 0;
    driver_t driver(&play_camp_visit);
    run(driver, 60 * 60 * 8);
    EXPECT_TRUE(driver.finished());
    EXPECT_GE(g_screens, 12u) << "the camp's commands, the shop's and the barn's were opened";
    EXPECT_EQ(g_saved_lines, 1u) << "the saved notice was read";
    EXPECT_EQ(g_distributes, 1u) << "the barn's distribution was opened";
    EXPECT_EQ(g_slot_scenes, 1u) << "the saved slot's scene text ends in dots";
    EXPECT_EQ(g_cuts, "");
}

TEST_F(DemoTextFit, TheFloorAndItsMenusCutNoText) {
    g_cuts.clear();
    g_action_menus = 0;
    g_target_lists = 0;
    g_settings_pages = 0;
    g_chapter_lines = 0;
    g_purses = 0;
    g_shops = 0;
    g_barns = 0;
    g_framed_lines = 0;
    driver_t driver(&play_floor);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
    EXPECT_GT(g_floor_drawn, 0u);
    EXPECT_EQ(g_action_menus, 10u) << "every item's action menu was opened, over the floor and in the refinery";
    EXPECT_EQ(g_target_lists, 1u) << "the appraisal list was opened";
    EXPECT_EQ(g_chapter_lines, 2u) << "the chapter box's two lines were read";
    if (dunvel::testing_support::pixels_unavailable().empty()) {
        EXPECT_EQ(g_settings_pages, std::size(dunvel::config::ConfigPages())) << "every settings page was drawn";
    }
    EXPECT_EQ(g_shops, 1u) << "the shop was opened over the floor";
    EXPECT_EQ(g_barns, 1u) << "the barn's distribution was opened over the floor";
    EXPECT_EQ(g_purses, 2u) << "the refinery and the storage were opened over the floor";
    EXPECT_GE(g_framed_lines, 19u) << "the system menu's rows and the save and load screens' side boxes were read";
    EXPECT_EQ(g_cuts, "");
}

}  // namespace text_fit_demo_test
