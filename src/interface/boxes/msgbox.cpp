/*
 * Builds notice and yes/no boxes as menu rows and reports how they ended. The openers construct a
 * box through pre_shared; its constructor fills a menu from make_msgbox_menu() and hands the box
 * to register_box(). The menu's decide and cancel handlers record the outcome in the box and call
 * close_step(); the box's on_suicide() then turns that record into a sound and a callback. The
 * outcome must therefore be stored before close_step() is called.
 */
#include "interface/boxes/msgbox.h"

#include "data/bt_text.h"
#include "engine/core_services.h"
#include "engine/input.h"
#include "engine/input_services.h"
#include "ui/menu_text.h"

#include <cmath>
#include <limits>

namespace dunvel::Interface {

namespace {

constexpr int32_t msgbox_input_order = static_cast<int32_t>(0x80000003u);
constexpr draw::priority_id msgbox_draw_priority = 0x7FFFFF83;

// The menu in the core's lists and the box in its keep-alive list.
template <class Box> void register_box(core::core_t* core, const std::shared_ptr<Box>& self) {
    widget::menu::menu_t& menu = *self->menu;
    menu.set_order(msgbox_draw_priority, 1.0f);
    menu.activate();
    // Without a core the menu is set up but joins no list, and nothing here keeps the box alive.
    if (!core) return;
    core->draw_nodes().push(self->menu);
    core->inputters().push(self->menu);
    suicider::adopt(core->keep_alive(), self);
}

// Input taken, pointer feedback hidden, the box removes itself.
bool close_step(advance_info& info, suicider::node_t& box) {
    info.accept_input = 0;
    input_info::cursor_owners().hide_pointer();
    suicider::suicide(box);
    return true;
}

}  // namespace

std::shared_ptr<widget::menu::menu_t> make_msgbox_menu() {
    // Opaque black is assigned to the toolkit's default before the menu is made; nothing here puts
    // the old colour back.
    widget::menu::default_widget_colour() = 0xFF000000;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto menu = std::make_shared<widget::menu::menu_t>(msgbox_input_order, 25, false, D3DXVECTOR2{nan, nan}, nan, -1);
    menu->set_icon_strip("battle\\bt_icons16");
    // Every line stands the prefix's width in from the frame on the left; the
    // box keeps as much room right of its longest line, so that a long
    // question does not run up to the frame.
    menu->layout_hook = [raw = menu.get()](menu2::CMenu2& list) {
        D3DFont* font = list.Font();
        if (!font || list.view_width <= 0.0f || raw->prefix.empty()) return;
        const std::string& prefix = raw->prefix;
        const uint32_t flags = (font->draw_flags & ~7u) | 0x10000u;
        const float room =
            float(menu2::text_services().measure(*font, prefix.data(), prefix.data() + prefix.size(), flags).first);
        // For example, a view 300 wide with a prefix 16 wide becomes 316 wide; the height stays.
        list.SetViewSize(list.view_width + room, list.view_height);
    };
    return menu;
}

// ------------------------------------------------------------------ notice

notice_msgbox_t::notice_msgbox_t(const std::shared_ptr<notice_msgbox_t>& self, core::core_t* core,
                                 const string_t& text, std::function<void()> close, float x_shift)
    : core(core), on_close(std::move(close)) {
    const std::string all = text.str();
    // The menu pointer stays null here and the box is on no list, so code holding the box must
    // test menu before using it.
    if (all.empty()) return;
    menu = make_msgbox_menu();
    size_t start = 0;
    for (;;) {
        const size_t end = all.find('\n', start);
        // The text a, CR, LF, b gives the rows a and b. A trailing line feed gives one more, empty
        // row, and a carriage return is dropped only in front of a line feed.
        std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
        add_line(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    menu->first_update = false;
    menu->pending_cursor_row = -1;
    menu->list().snap_h = true;
    menu->list().SetCursorAppearance(nullptr);
    if (x_shift != 0.0f) {
        // The shift is a fraction of 640 units, rounded to a whole one: 0.25 moves the box 160 to
        // the right, -0.25 as far to the left.
        const D3DXVECTOR2 at = menu->position;
        menu->set_position({at.x + std::nearbyint(x_shift * 640.0f), at.y});
    }
    // The handlers hold a plain this: the box owns the menu, so an owning capture would be a
    // cycle.
    menu->on_decide = [this](advance_info& info, const widget::menu::menu_t::item_t*, const any::CAny*, bool) {
        decided = 1;
        return close_step(info, *this);
    };
    menu->on_cancel = [this](advance_info& info, const widget::menu::menu_t::item_t*, const any::CAny*, bool) {
        return close_step(info, *this);
    };
    // Registration comes last, when the rows and handlers are in place. The box's own shared
    // pointer is passed in because the constructor is still running.
    register_box(core, self);
}

void notice_msgbox_t::add_line(const std::string& line) {
    // "+" is a single-byte character, so the name starts one byte later; a
    // double-byte character whose lead byte equals "+" does not exist in
    // code page 932 (lead bytes are 0x81 and above).
    if (!line.empty() && line[0] == '+') {
        widget::menu::menu_t::rich_row_t row;
        row.label = line.substr(1);
        row.colour = 0xFFFFFFFF;
        row.label_flags = 0x41A;
        menu->add_rich_row(std::move(row));
        return;
    }
    menu->add_pair_row(2, line, any::CAny(), 0xFFFFFFFF, 0x1A);
}

void notice_msgbox_t::on_suicide(bool owner_going) {
    if (owner_going) return;
    core_services::sound().play(decided ? "se001" : "se002", 1.0f);
    if (on_close) on_close();
}

// ------------------------------------------------------------------- query

query_msgbox_t::query_msgbox_t(const std::shared_ptr<query_msgbox_t>& self, core::core_t* core,
                               const string_t& title, const string_t& yes_text, std::function<void(bool)> close,
                               bool yes_first)
    : core(core), menu(make_msgbox_menu()), default_yes(yes_first ? 1 : 0), on_close(std::move(close)) {
    menu->set_caption(title.str(), 0xFF00FFFF);
    widget::menu::menu_t::rich_row_t yes;
    yes.label = yes_text.str().empty() ? btText::text(0, 1).str() : yes_text.str();
    // The yes row carries the integer 1 and the no row below carries no value, so deciding on no
    // leaves answer at 0, the same result as cancel.
    yes.data = any::CAny(int64_t(1));
    yes.colour = 0xFFFFFFFF;
    menu->add_rich_row(std::move(yes));
    widget::menu::menu_t::rich_row_t no;
    no.label = btText::text(0, 2).str();
    no.colour = 0xFFFFFFFF;
    menu->add_rich_row(std::move(no));
    menu->pending_cursor_row = default_yes ? 0 : 1;
    menu->on_decide = [this](advance_info& info, const widget::menu::menu_t::item_t*, const any::CAny* value, bool) {
        // Only an integer value other than 0 answers yes.
        if (value && ((value->kind() == 2 && value->int64() != 0) || (value->kind() == 3 && value->uint64() != 0)))
            answer = 1;
        return close_step(info, *this);
    };
    menu->on_cancel = [this](advance_info& info, const widget::menu::menu_t::item_t*, const any::CAny*, bool) {
        return close_step(info, *this);
    };
    // Y answers yes (the cursor goes to the yes row first), N answers no,
    // only while this menu is its group's top; the keys are sampled again so
    // a held key acts once.
    menu->list().OnAdvance = [this](menu2::CMenu2& list, double) {
        // Y wins when both keys went down in the same sample.
        const bool yes = input_info::is_vk_triggered(0x59);
        const bool no = !yes && input_info::is_vk_triggered(0x4E);
        if (!(yes || no) || !list.IsGroupTop()) return;
        // The scripted decide names row 0, whose value 1 sets answer in on_decide; N goes through
        // on_cancel, which leaves answer at 0 and needs no row.
        if (yes)
            menu->queue_scripted(widget::menu::input_decide, 0, 0);
        else
            menu->queue_scripted(widget::menu::input_cancel, 0, widget::menu::menu_t::no_row);
        input_services::devices().RefreshKeyState();
    };
    register_box(core, self);
}

void query_msgbox_t::on_suicide(bool owner_going) {
    if (owner_going) return;
    core_services::sound().play(answer ? "se001" : "se002", 1.0f);
    if (on_close) on_close(answer != 0);
}

// ----------------------------------------------------------------- openers

std::shared_ptr<notice_msgbox_t> make_notice_msgbox(core::core_t* core, const string_t& text,
                                                    std::function<void()> on_close, float x_shift) {
    // The caller gets an owning pointer here, so the box object stays readable after it has left
    // the core's list.
    return pre_shared::make_self<notice_msgbox_t>(core, text, std::move(on_close), x_shift);
}

std::shared_ptr<query_msgbox_t> make_query_msgbox(core::core_t* core, const string_t& title, const string_t& yes_text,
                                                  std::function<void(bool)> on_close, bool default_yes) {
    return pre_shared::make_self<query_msgbox_t>(core, title, yes_text, std::move(on_close), default_yes);
}

std::weak_ptr<notice_msgbox_t> notice_msgbox(core::core_t* core, const string_t& text,
                                             std::function<void()> on_close, float x_shift) {
    // The strong reference ends with this statement, so afterwards the core's keep-alive list is
    // what holds the box. An empty text or a null core gives a reference that has already expired.
    return make_notice_msgbox(core, text, std::move(on_close), x_shift);
}

std::weak_ptr<query_msgbox_t> query_msgbox(core::core_t* core, const string_t& title, const string_t& yes_text,
                                           std::function<void(bool)> on_close, bool default_yes) {
    return make_query_msgbox(core, title, yes_text, std::move(on_close), default_yes);
}

std::weak_ptr<query_msgbox_t> query_msgbox(core::core_t* core, const string_t& title,
                                           std::function<void(bool)> on_close, bool default_yes) {
    return query_msgbox(core, title, string_t(), std::move(on_close), default_yes);
}

}  // namespace dunvel::Interface
