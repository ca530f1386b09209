// The notice and query boxes: a one-column menu widget of the GUI toolkit
// over the screen, registered in a core's draw and input lists, and a box
// object in the core's keep-alive list that owns the menu and reports the
// box's end through a stored callback. Openers keep only a weak reference
// and may test it for expiry.
//
// A box ends by a decide or a cancel (it removes itself, plays "se001" when
// decided or answered yes, else "se002", then runs its callback once) or by
// its owner clearing the list (no sound, no callback). Destroying a box
// drops its callback unrun.
//
// Main thread only.
#pragma once

#include "engine/core.h"
#include "engine/node.h"
#include "engine/pre_shared.h"
#include "engine/string.h"
#include "ui/widget_menu.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::Interface {

class notice_msgbox_t final : public suicider::node_t,
                              public suicider::has_on_suicide,
                              public pre_shared::enable_pre_shared_from_this<notice_msgbox_t> {
public:
    // An empty text makes no menu and registers nothing.
    notice_msgbox_t(const std::shared_ptr<notice_msgbox_t>& self, core::core_t* core, const string_t& text,
                    std::function<void()> on_close, float x_shift);

    // One row: "+name" a value row showing the name, anything else a plain row.
    void add_line(const std::string& line);
    void on_suicide(bool owner_going) override;

    core::core_t* core;
    std::shared_ptr<widget::menu::menu_t> menu;
    uint8_t decided = 0;
    std::function<void()> on_close;
};

class query_msgbox_t final : public suicider::node_t,
                             public suicider::has_on_suicide,
                             public pre_shared::enable_pre_shared_from_this<query_msgbox_t> {
public:
    // An empty yes text takes the battle text (0, 1).
    query_msgbox_t(const std::shared_ptr<query_msgbox_t>& self, core::core_t* core, const string_t& title,
                   const string_t& yes_text, std::function<void(bool)> on_close, bool default_yes);

    void on_suicide(bool owner_going) override;

    core::core_t* core;
    std::shared_ptr<widget::menu::menu_t> menu;
    uint8_t default_yes;
    uint8_t answer = 0;
    std::function<void(bool)> on_close;
};

// The menu both boxes use: one column at input order 0x80000003, text size
// 25, centred, automatic width, all rows, the battle icon strip.
[[nodiscard]] std::shared_ptr<widget::menu::menu_t> make_msgbox_menu();

[[nodiscard]] std::shared_ptr<notice_msgbox_t> make_notice_msgbox(core::core_t* core, const string_t& text,
                                                                  std::function<void()> on_close, float x_shift);
[[nodiscard]] std::shared_ptr<query_msgbox_t> make_query_msgbox(core::core_t* core, const string_t& title,
                                                                const string_t& yes_text,
                                                                std::function<void(bool)> on_close, bool default_yes);

std::weak_ptr<notice_msgbox_t> notice_msgbox(core::core_t* core, const string_t& text,
                                             std::function<void()> on_close, float x_shift = 0.0f);
std::weak_ptr<query_msgbox_t> query_msgbox(core::core_t* core, const string_t& title, const string_t& yes_text,
                                           std::function<void(bool)> on_close, bool default_yes);
std::weak_ptr<query_msgbox_t> query_msgbox(core::core_t* core, const string_t& title,
                                           std::function<void(bool)> on_close, bool default_yes);

}  // namespace dunvel::Interface
