/*
 * Shows battle messages in two forms, a scrolling log and a history menu, with helpers that trim,
 * sort and export their text. push_line adds a line at the bottom and moves older ones up;
 * advance() then ages, raises and fades the lines, fits the backdrop to them and removes the log
 * once none is left. The history panel is filled once from its entries and goes away when a row is
 * chosen or the menu cancelled. Both make functions also work without a core, but then register
 * nothing.
 */
#include "interface/hud/battle_log.h"
#include "ui/widget_makers.h"

#include "data/bt_text.h"
#include "device/font.h"
#include "engine/core_services.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace dunvel::Interface {

namespace {

constexpr float row_height = 24.0f;

// White space of code page 932: only single-byte characters are.
bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The title format with the entry count: one integer conversion at most
// (with flags and width); a format asking for anything else is shown as it is.
std::string count_title(const string_t& format, size_t count) {
    const std::string_view f = format.view();
    int conversions = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < f.size() && std::string_view("-+ 0#0123456789").find(f[j]) != std::string_view::npos) ++j;
        // The text goes to a printf-style call with a single int, so a second conversion, another
        // type or a lone % at the end must not get through. "%3d" passes, while "%d/%d" is
        // returned unformatted.
        if (j >= f.size() || (f[j] != 'd' && f[j] != 'i' && f[j] != 'u') || ++conversions > 1) return std::string(f);
        i = j;
    }
    string_t out;
    // The count is capped because the conversion reads an int.
    string_format(out, format.c_str(), static_cast<int>(std::min<size_t>(count, INT32_MAX)));
    return out.str();
}

}  // namespace

string_t trim_log_text(const string_t& text) {
    const std::string_view all = text.view();
    size_t begin = 0;
    while (begin < all.size() && is_space(static_cast<unsigned char>(all[begin]))) ++begin;
    // Walk by characters, so a trail byte is never taken for a character.
    size_t end = begin;
    // The end moves only past characters that are not white space, so it stops after the last of
    // them: two spaces, "ab" and two spaces give begin 2 and end 4. Text of white space alone
    // skips the loop and comes out empty.
    for (size_t i = begin; i < all.size();) {
        const auto c = static_cast<unsigned char>(all[i]);
        const size_t width = is_lead_byte(c) && i + 1 < all.size() ? 2 : 1;
        i += width;
        if (width == 2 || !is_space(c)) end = i;
    }
    if (begin == 0 && end == all.size()) return text;
    return string_t(all.substr(begin, end - begin));
}

void sort_log_history(std::vector<log_history_entry_t>& history) {
    // A stable sort keeps entries with equal keys in the order they were added.
    std::stable_sort(history.begin(), history.end(),
                     [](const log_history_entry_t& a, const log_history_entry_t& b) { return a.key < b.key; });
}

void write_log_history(std::ostream& out, const std::vector<log_history_entry_t>& history) {
    std::string plain;
    for (const log_history_entry_t& entry : history) {
        const std::string_view text = entry.text.view();
        // The buffer is as long as the tagged text plus one and filled with zeros, so the shorter
        // stripped text is still terminated when written out.
        plain.assign(text.size() + 1, '\0');
        D3DFont::StripTags(plain.data(), text.data(), text.data() + text.size(), 0x2000000);
        out << entry.key << ": " << plain.c_str() << "\r\n";
    }
}

// ---------------------------------------------------------- scrolling log

dynamic_log_t::dynamic_log_t(core::core_t* core_in)
    : advancer::node_t(0),
      draw::has_children_t(draw_priority, 0.0f),
      backdrop(std::make_shared<widget::gradation_box_t>(widget::rect_t{0.0f, -144.0f, 1280.0f, 0.0f},
                                                         widget::directional_t::up, 0x80000000, 0x00000000, 1.0,
                                                         row_height)),
      core(core_in) {
    // The origin sits on the bottom edge of the screen, so lines and backdrop use negative
    // heights.
    transform = draw::make_translation(0.0f, 720.0f);
    alpha = 0.0;
    push(backdrop);
}

// All holders share one token, and the log keeps only a weak reference to it. The hold therefore
// ends by itself when the last holder lets go, and a later call makes a new token.
std::shared_ptr<int> dynamic_log_t::hold() {
    auto token = hold_token.lock();
    if (!token) {
        token = std::make_shared<int>(0);
        hold_token = token;
    }
    return token;
}

void dynamic_log_t::set_row(line_t& line, double row) {
    line.row = row;
    // Row 5 is the bottom edge and smaller rows lie higher: row 4 is at -24, row 0 at -120.
    line.text->set_position({0.0f, static_cast<float>((row - 5.0) * row_height)});
}

void dynamic_log_t::push_line(const string_t& text, const std::weak_ptr<const void>& pin) {
    double target = 5.0;
    // Goes from newest to oldest, asking for row 4, 3, 2 and so on. Lines are only ever moved up
    // here, so one that has already risen further stays where it is.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        target -= 1.0;
        if (target < it->row) set_row(*it, target);
        // A new message gives every line with time left a full two seconds again; lines that have
        // run out are not revived.
        if (it->time > 0.0) it->time = 2.0;
    }
    while (lines.size() >= max_lines) lines.pop_front();
    line_t line;
    line.pin = pin;
    line.text = std::make_shared<widget::font_text_t>(20, D3DXVECTOR2{0.0f, 0.0f}, 0xFFFFFFFF, 1.0);
    line.text->set_align(-1, 2);
    line.text->set_text_copy(text);
    push(line.text);
    lines.push_back(std::move(line));
}

void dynamic_log_t::advance(const advance_info& info) {
    // Tested before the running check, so an empty log goes away even while the core is stopped.
    if (lines.empty()) {
        if (owner()) suicider::suicide(*this);
        return;
    }
    if (!info.running) return;
    const double dt = info.dt;
    // While a token is alive the lines do not age, and further down the whole log fades out
    // instead of in.
    const bool held = !hold_token.expired();
    if (dt > 0.0 && !held)
        for (line_t& line : lines) line.time -= dt;

    // next_index counts the lines kept so far, row_after is the row below the last fresh line, and
    // top is the smallest height in use, which sizes the backdrop.
    double next_index = 0.0, row_after = 1.0, alpha_target = 0.0, top = 0.0;
    bool seen_fresh = false;
    for (auto it = lines.begin(); it != lines.end();) {
        line_t& line = *it;
        const double text_y = (line.row - 5.0) * row_height;
        if (line.fresh()) {
            next_index += 1.0;
            row_after = line.row + 1.0;
            top = std::min(top, text_y);
            alpha_target = 1.0;
            seen_fresh = true;
            ++it;
            continue;
        }
        // Above the first fresh line the stale ones close up towards rows 0, 1, 2; after a fresh
        // line they queue directly beneath it.
        const double goal = seen_fresh ? row_after : next_index;
        // A line rises one row per second and stops at its goal: from row 3 with goal 0, a dt of
        // 0.5 gives 2.5.
        const double row = std::max(goal, line.row - dt);
        if (row != line.row) set_row(line, row);
        double offset = 0.0;
        if (line.row >= 1.0) {
            alpha_target = 1.0;
        } else {
            // Fading begins only above row 1 and takes one second from full alpha.
            const double faded = std::min(1.0, line.text->alpha - dt);
            line.text->set_alpha(faded);
            if (faded <= 0.0) {
                // An erased line is not counted in next_index, so the one after it inherits its
                // goal.
                it = lines.erase(it);
                continue;
            }
            // Doubling keeps the log opaque until its last line is half gone: a line at 0.5 still
            // asks for 1, one at 0.25 for 0.5.
            alpha_target = std::max(alpha_target, std::min(1.0, 2.0 * faded));
            // The backdrop's top sinks along with the fading line, by 18 of the 24 units at alpha
            // 0.25, so it does not jump when the line is erased.
            offset = (1.0 - faded) * row_height;
        }
        next_index += 1.0;
        top = std::min(top, offset + (line.row - 5.0) * row_height);
        if (seen_fresh) row_after += 1.0;
        ++it;
    }
    // The loop may have erased the last line, so the test from the start is needed again.
    if (lines.empty()) {
        if (owner()) suicider::suicide(*this);
        return;
    }
    if (!held) {
        // The log appears in 0.2 seconds and fades in 0.5. Clamping to the target keeps a long
        // step from overshooting it.
        if (alpha < alpha_target)
            alpha = std::min(alpha_target, alpha + 5.0 * dt);
        else if (alpha > alpha_target)
            alpha = std::max(alpha_target, alpha - 2.0 * dt);
    } else if (alpha > 0.0) {
        alpha = std::max(0.0, alpha - 5.0 * dt);
    }
    // The backdrop reaches 48 above the highest line but is never lower than 144: a line on row 0
    // puts its top at -168.
    backdrop->set_rect({0.0f, static_cast<float>(std::min(-144.0, top - 48.0)), 1280.0f, 0.0f});
}

std::shared_ptr<dynamic_log_t> make_dynamic_log(core::core_t* core) {
    auto made = pre_shared::make<dynamic_log_t>(core);
    if (core) {
        suicider::adopt(core->keep_alive(), made);
        core->advancers().push(made);
        core->draw_nodes().push(made);
    }
    return made;
}

// ---------------------------------------------------------- history panel

stable_log_t::stable_log_t(core::core_t* core, int32_t option, std::function<void()> close,
                           const std::vector<log_history_entry_t>& history)
    : on_close(std::move(close)) {
    widget::menu::default_widget_colour() = 0xFF000000;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    menu = widget::menu::make_menu(static_cast<int32_t>(0x80000005u), 17, false, D3DXVECTOR2{nan, nan}, 850.0f, 20);
    menu->set_order(draw_priority, 1.0f);
    // The title counts the entries; a missing text gives an empty title.
    const std::string title = count_title(btText::text(0, 18), history.size());
    menu->set_caption(title, 0xFFFFFFFF);
    for (const log_history_entry_t& entry : history) {
        widget::menu::menu_t::rich_row_t row;
        row.label = entry.text.str();
        row.colour = 0xFFFFFFFF;
        menu->add_rich_row(std::move(row));
    }
    menu->set_row_pitch(140);
    menu->pending_cursor_row = option > 0 ? 0 : -1;
    menu->list().snap_h = true;
    menu->list().SetCursorAppearance(nullptr);
    menu->first_update = false;
    // Up and down move one row and stop at the ends.
    menu->input_hook = [](advance_info&, menu2::CMenu2& list, int32_t& id, uint16_t&, bool& handled) {
        // The id is set to -1 once the key has been turned into a move, which marks it as used.
        if (id == menu2::INPUT_UP) {
            id = -1;
            return list.MoveUp(1, false, true, false);
        }
        if (id == menu2::INPUT_DOWN) {
            id = -1;
            return list.MoveDown(1, false, true, false);
        }
        handled = true;
        return false;
    };
    // Choosing a row closes the panel the same way as cancelling it.
    const auto close_panel = [this](advance_info& info, const widget::menu::menu_t::item_t*, const any::CAny*, bool) {
        core_services::sound().play("se002", 1.0f);
        info.accept_input = 0;
        if (owner()) suicider::suicide(*this);
        return true;
    };
    menu->on_decide = close_panel;
    menu->on_cancel = close_panel;
    menu->activate();
    if (!core) return;
    core->draw_nodes().push(menu);
    core->inputters().push(menu);
}

void stable_log_t::on_suicide(bool owner_going) {
    // The callback is left out when the owner itself is going, so the code that opened the panel
    // is not called during that teardown.
    if (!owner_going && on_close) on_close();
}

std::shared_ptr<stable_log_t> make_stable_log(core::core_t* core, int32_t option, std::function<void()> on_close,
                                              const std::vector<log_history_entry_t>& history) {
    auto made = pre_shared::make<stable_log_t>(core, option, std::move(on_close), history);
    if (core) suicider::adopt(core->keep_alive(), made);
    return made;
}

}  // namespace dunvel::Interface
