/*
 * Runs a small test menu and its two boxes through the grid menu toolkit. toggle builds the menu
 * and puts it in a widget group; from then on the toolkit's callbacks drive everything, either
 * closing the menu or opening a box in a group of its own. The two shared pointers are the whole
 * state: a set menu means open, and a box hands control back to the menu when it is answered.
 * Every step is reported through say.
 */
#include "app/window/system_menu_standin.h"

#include "engine/log.h"

namespace dunvel::app {

namespace {

std::unique_ptr<menu2::CMenu2Item> row(const char* text, int32_t state = 0x10000) {
    auto item = std::make_unique<menu2::CMenu2Item>(0, std::string(text), any::CAny());
    item->state = state;
    return item;
}

// A text row: centred, never selected, no cursor on it.
constexpr int32_t text_row_state = 0x10000 | menu2::CMenu2Item::state_unselectable | menu2::CMenu2Item::state_disabled;

}  // namespace

void standin_system_menu_t::say(const std::string& line) {
    // A set report takes the line instead of the log, not in addition to it.
    if (report) {
        report(line);
    } else {
        DebugPrintA("system menu: %s", line.c_str());
    }
}

bool standin_system_menu_t::toggle() {
    if (menu) {
        close();
        return false;
    }
    menu = menu2::MakeSharedMenu(menu2::AUTO_LAYOUT, menu2::AUTO_LAYOUT,
                                 [this](menu2::CMenu2&, bool decide, const menu2::GridT* cell, bool) {
                                     if (!decide) {
                                         say("closed");
                                         close();
                                     } else if (cell && cell->row == 0) {
                                         say("resume");
                                         close();
                                     } else if (cell) {
                                         open_box(cell->row == 1);
                                     }
                                 });
    menu->AddItem(row("Resume"));
    menu->AddItem(row("Yes/no box"));
    menu->AddItem(row("Notice box"));
    menu->SetWrap(false, true);
    menu->SetAllShadowColours();
    menu2::CWidgets::GetInstance().NewGroup(menu.get());
    menu->warp_request = 0;
    say("opened");
    return true;
}

void standin_system_menu_t::open_box(bool question) {
    box = menu2::MakeSharedMenu(menu2::AUTO_LAYOUT, menu2::AUTO_LAYOUT,
                                [this, question](menu2::CMenu2&, bool decide, const menu2::GridT* cell, bool) {
                                    if (!decide) {
                                        say("box cancelled");
                                    } else if (cell) {
                                        // Row 0 is the text, so "Yes" is row 1 and "No" row 2. The
                                        // notice has one button and needs no row test.
                                        say(!question ? "notice seen" : cell->row == 1 ? "yes" : "no");
                                    }
                                    box.reset();
                                    // The menu's group becomes active again only if the menu still
                                    // exists.
                                    if (menu) menu2::CWidgets::GetInstance().ActivateGroup(menu.get());
                                });
    if (question) {
        box->AddItem(row("Open the box again?", text_row_state));
        box->AddItem(row("Yes"));
        box->AddItem(row("No"));
    } else {
        box->AddItem(row("The menus draw through the grid menu toolkit.", text_row_state));
        box->AddItem(row("OK"));
    }
    box->SetWrap(false, true);
    (void)box->SetCursor({0, 1}, false);
    box->SetAllShadowColours();
    menu2::CWidgets::GetInstance().NewGroup(box.get());
    box->warp_request = 0;
}

void standin_system_menu_t::close() {
    box.reset();
    menu.reset();
}

standin_system_menu_t& standin_system_menu() {
    // Kept to the end of the process: its menus must not outlive the registry
    // in the order statics are torn down.
    static auto* instance = new standin_system_menu_t;
    return *instance;
}

}  // namespace dunvel::app
