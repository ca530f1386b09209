// The battle's messages on screen. The scrolling log is a band of at most
// five lines at the bottom of the screen: a new line pushes the older ones
// up; a line stays fresh for 2 s after its arrival (or the arrival of a
// newer line, or while its pin lives), then scrolls up one row a second to
// its goal and fades out on the top row within a second. The log removes
// itself once its last line has gone; the cockpit makes a new one on the
// next message. While a hold token lives the lines keep their time and the
// whole log fades out at 5 per second; afterwards it fades back in.
//
// The history panel is a menu of every message of the battle, oldest first
// (stable by the caller's key), closed by cancel.
//
// Main thread only.
#pragma once

#include "engine/core.h"
#include "engine/pre_shared.h"
#include "engine/string.h"
#include "ui/font_text.h"
#include "ui/widget.h"
#include "ui/widget_menu.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

namespace dunvel::Interface {

struct log_history_entry_t {
    uint64_t key = 0;
    string_t text;
};

// The text without leading and trailing white space; double-byte
// characters of code page 932 are never split.
[[nodiscard]] string_t trim_log_text(const string_t& text);

// Sorts the history by key, keeping arrival order among equal keys.
void sort_log_history(std::vector<log_history_entry_t>& history);

// "key: text\r\n" per entry, the text without its tags.
void write_log_history(std::ostream& out, const std::vector<log_history_entry_t>& history);

class dynamic_log_t final : public suicider::node_t,
                            public advancer::node_t,
                            public draw::has_children_t,
                            public pre_shared::enable_pre_shared_from_this<dynamic_log_t> {
public:
    static constexpr draw::priority_id draw_priority = 0x7FFF8008;
    static constexpr size_t max_lines = 5;

    struct line_t {
        std::weak_ptr<const void> pin;
        double time = 2.0;
        // Row 5 is the bottom line, row 0 the top one.
        double row = 5.0;
        std::shared_ptr<widget::font_text_t> text;
        [[nodiscard]] bool fresh() const { return time > 0.0 || !pin.expired(); }
    };

    dynamic_log_t(core::core_t* core);

    // One token shared by every caller while any of them keeps it.
    [[nodiscard]] std::shared_ptr<int> hold();
    void push_line(const string_t& text, const std::weak_ptr<const void>& pin);
    void advance(const advance_info& info) override;
    static void set_row(line_t& line, double row);

    std::deque<line_t> lines;
    std::shared_ptr<widget::gradation_box_t> backdrop;
    std::weak_ptr<int> hold_token;
    core::core_t* core;
};

// A new scrolling log registered in the core (drawn, advanced, kept alive).
std::shared_ptr<dynamic_log_t> make_dynamic_log(core::core_t* core);

class stable_log_t final : public suicider::node_t, public suicider::has_on_suicide {
public:
    static constexpr draw::priority_id draw_priority = 0x7FFF800F;

    // `option` above 0 puts the cursor on the oldest entry, else on the newest.
    stable_log_t(core::core_t* core, int32_t option, std::function<void()> on_close,
                 const std::vector<log_history_entry_t>& history);

    void on_suicide(bool owner_going) override;

    std::shared_ptr<widget::menu::menu_t> menu;
    std::function<void()> on_close;
};

std::shared_ptr<stable_log_t> make_stable_log(core::core_t* core, int32_t option, std::function<void()> on_close,
                                              const std::vector<log_history_entry_t>& history);

}  // namespace dunvel::Interface
