// The system menu's stand-in: the system-menu key (F6 or its pad button)
// opens a framed grid menu of three rows in front of whatever is drawn:
// back to the game, a yes/no box and a notice box. Each box is its own grid
// menu in a group in front of the menu: a text row the cursor passes over,
// then its buttons. Choosing in a box closes it; cancel closes a box, and
// from the menu closes the menu. Each choice is written to the log.
//
// Main thread only (the registry's input walk).
#pragma once

#include "ui/grid_menu.h"

#include <functional>
#include <memory>
#include <string>

namespace dunvel::app {

class standin_system_menu_t {
public:
    // Opens the menu; closes it (with any box) when it is open. True when it opened.
    bool toggle();
    [[nodiscard]] bool is_open() const { return menu != nullptr; }
    void close();

    // Called with a line for every choice (the log by default).
    std::function<void(const std::string&)> report;

    std::shared_ptr<menu2::CMenu2> menu;
    std::shared_ptr<menu2::CMenu2> box;

private:
    void open_box(bool question);
    void say(const std::string& line);
};

standin_system_menu_t& standin_system_menu();

}  // namespace dunvel::app
