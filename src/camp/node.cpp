/*
 * Holds the shared life cycle of the camp's menu nodes: creation, focus, rebuilding and closing. A
 * menu is a node that outlives its widgets: refresh records cursor and scroll in the store, the
 * derived rebuild calls build, and build makes a new widget, wires its handlers back to the node
 * and restores the stored view. Closing drops the widget at once, while objects shown for a row go
 * to the system's deferred list. The lineage, oldest first with the node itself last, drives child
 * placement and the closing of whole chains.
 */
#include "camp/node.h"

#include "engine/core_services.h"
#include "engine/string.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dunvel::camp {

namespace {

constexpr double input_lock_seconds = 0.25;
constexpr draw::priority_id menu_layer = 0x7FFFFF81;
constexpr int32_t short_row_height = 25;
// A child menu stands just right of its parent's rows: its frame may cover
// the parent's frame but never the end of a parent's row.
constexpr float child_offset = 16.0f;
constexpr int32_t child_y = 133;
const char* const icon_sheet = "battle\\bt_icons16";

}  // namespace

// ---- detail::node_t

detail::node_t::node_t(system_t* system) : system(system) {
    // Paired with the decrement in the destructor, which uses the count to recognise the last
    // node.
    ++live_camp_nodes();
    state_ = core::core_t::state_maker_t::get();
}

detail::node_t::~node_t() {
    // While other nodes remain, closing one leaves the input state alone; only the step from 1 to
    // 0 goes on.
    if (--live_camp_nodes() != 0) return;
    // The key that closed the last menu must not reach the process that
    // becomes the top afterwards.
    if (auto state = state_.lock()) {
        // The delay of 0.25 seconds is set only while the window is active.
        if (state->window_active) {
            state->suppress_active = 1;
            state->input_delay = input_lock_seconds;
        }
        // The pointer is null when there is no current step, so it is tested first.
        if (state->current_info) state->current_info->accept_input = 0;
    }
}

// ---- node_t

node_t::node_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
    : detail::node_t(&system),
      io_ref(system.io_ref),
      facilitator_ref(system.facilitator_ref),
      core_(system.weak_from_this()) {
    // Set first, because derived constructors already build their menu and need weak_from_this and
    // shared_self for the handlers.
    this->_weak_this = self;
    this->lineage = lineage;
    std::erase_if(this->lineage, [](const std::weak_ptr<node_t>& e) { return e.expired(); });
    // The node's own entry comes last. Code that walks the lineage from the back therefore meets
    // the node itself before its parent.
    this->lineage.push_back(self);
}

// With own false nothing is registered here. build passes true for the first widget only, so the
// node joins the system's lists once however often it rebuilds.
void node_t::attach(bool own) {
    if (!own) return;
    auto self = shared_self();
    if (!self || !system_alive()) return;
    suicider::adopt(system->keep_alive(), self);
    system->life_list().add(std::weak_ptr<const void>(self));
}

// The weak reference is tested first: system is a plain pointer and may be read only while the
// core exists.
bool node_t::system_alive() const { return !core_.expired() && system->alive; }

// Empties the list without destroying its objects on the spot, as callers may be inside a handler.
// If the core has gone there is no deferred list, and clear releases them here.
void node_t::defer_release(std::vector<std::shared_ptr<void>>& objects) {
    if (objects.empty()) return;
    if (!core_.expired()) {
        for (auto& object : objects) system->deferred.push_back(std::move(object));
    }
    objects.clear();
}

void node_t::close_all() {
    // Every chain contains its own node, so the loop below calls this method on the same node
    // again; the depth test ends that recursion.
    if (close_depth != 0) return;
    auto hold = shared_self();
    ++close_depth;
    (void)suicider::suicide(*this);
    // A copy is walked, so changes to the member during closing cannot disturb the loop. The order
    // is from the node itself up to the oldest ancestor.
    const lineage_t chain = lineage;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (auto node = it->lock()) node->close_all();
    }
    --close_depth;
}

// ---- menu_node_t

menu_node_t::menu_node_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
    : node_t(self, system, lineage) {}

menu_node_t::~menu_node_t() {
    defer_release(extras);
    widget.reset();
}

// Others may still hold the node after it closes, so the widget goes now instead of in the
// destructor. A null widget is also how other code recognises a closed menu.
void menu_node_t::on_suicide(bool) {
    defer_release(extras);
    widget.reset();
}

void menu_node_t::attach(bool own) {
    // Runs for each build, because each one makes a new widget that has to be drawn and receive
    // input; the node's own registration is left to the base.
    if (widget) {
        (void)system->draw_nodes().push(widget);
        (void)system->inputters().push(widget);
    }
    node_t::attach(own);
}

void menu_node_t::play(const char* name) { core_services::sound().play(name, 1.0f); }

// Saves the view for the next build and then rebuilds. Without a widget the store stays as it is
// but rebuild still runs, so a caller that must not reopen a closed menu tests the widget first.
void menu_node_t::refresh() {
    if (widget) {
        store = menu_metrics(*this, widget.get());
        if (store.cursor == INT_MIN) widget.reset();
    }
    rebuild();
}

void menu_node_t::announce_cursor() {
    if (widget) widget->notify_cursor();
}

void menu_node_t::switch_player(int32_t) { announce_cursor(); }

void menu_node_t::cancel(advance_info& input, bool) {
    play("se002");
    // Cleared so that the key that closed this menu does not also act on the menu beneath it.
    input.accept_input = 0;
    auto hold = shared_self();
    (void)suicider::suicide(*this);
}

// Moves the node to the top and drops expired entries on the way, so a node appears at most once
// and the back is the menu that gained focus last.
void menu_node_t::put_on_focus_stack() {
    auto& stack = menu_focus_stack();
    const node_t* self = this;
    std::erase_if(stack, [self](const std::weak_ptr<node_t>& e) {
        auto node = e.lock();
        return !node || node.get() == self;
    });
    stack.push_back(weak_from_this());
}

std::shared_ptr<menu_widget_t> menu_node_t::build(std::shared_ptr<menu_widget_t>& out, const configurator_t& configure) {
    // INT_MIN marks a coordinate as not given, which centres the menu on that axis, and the
    // negative width has the widget measure its rows. Note that rows come before width in the
    // list.
    return build(out, short_row_height, INT_MIN, INT_MIN, -1, -1, 0, configure);
}

std::shared_ptr<menu_widget_t> menu_node_t::build(std::shared_ptr<menu_widget_t>& out, int32_t row_height, int32_t x,
                                                  int32_t y, int32_t rows, int32_t width, int32_t mode,
                                                  const configurator_t& configure) {
    // 1. one registration for player switches, however often the menu builds
    if (listener_pending) {
        listener_pending = false;
        if (auto self = shared_self()) {
            // The pointer shares the node's ownership count but points at its listener interface.
            system->switch_listeners.push_back(
                std::shared_ptr<on_switch_player_t>(self, static_cast<on_switch_player_t*>(this)));
        }
    }
    // 2.
    store_t copy = store;
    // The saved view is used once: configure receives the copy and step 8 applies it, so a later
    // build does not restore an outdated position.
    store = store_t{};
    // 3.
    const float nan = std::nanf("");
    widget = std::make_shared<menu_widget_t>(row_height, mode, x == INT_MIN ? nan : float(x),
                                             y == INT_MIN ? nan : float(y), width < 0 ? nan : float(width), rows,
                                             x != INT_MIN, y != INT_MIN);
    out = widget;
    if (!widget) return nullptr;
    menu_widget_t& w = *widget;
    // 4.
    w.set_order(menu_layer, 1.0f);
    w.activate();
    w.set_icon_strip(icon_sheet);
    // 5.
    put_on_focus_stack();
    // 6. the handlers hold the node weakly: input for a node that has gone is ignored
    const std::weak_ptr<node_t> weak = weak_from_this();
    const auto menu_of = [weak]() -> std::shared_ptr<menu_node_t> {
        return std::dynamic_pointer_cast<menu_node_t>(weak.lock());
    };
    // Gaining focus may rebuild, which replaces the widget that is calling; the widget's input
    // holds itself and calls a copy of this handler for that reason. Losing focus takes down what
    // was shown for the row.
    w.on_activate = [menu_of](bool active) {
        auto node = menu_of();
        if (!node) return;
        if (active) {
            node->put_on_focus_stack();
            if (node->system_alive() && node->store.cursor != INT_MIN) node->rebuild();
        } else {
            node->defer_release(node->extras);
        }
    };
    w.on_filter = [menu_of](int32_t id, bool a, bool b, bool c) -> int32_t {
        auto node = menu_of();
        // Returning 0 hands the input on to the filter the widget had before; input with the third
        // flag set skips the node's filter.
        if (!node || c) return 0;
        return node->filter_input(id, a, b);
    };
    w.on_decide = [menu_of](advance_info& input, const menu2::CMenu2Item* item, const any::CAny* value,
                            bool flag) {
        auto node = menu_of();
        if (!node) return true;
        // A row without a value does nothing unless the widget asks for it to count as a cancel.
        // The decide is reported as handled either way.
        if (value) {
            node->decide(item, *value, input, flag);
        } else if (node->widget && node->widget->cancel_on_empty) {
            node->cancel(input, flag);
        }
        return true;
    };
    w.on_cancel = [menu_of](advance_info& input, const menu2::CMenu2Item*, const any::CAny*, bool flag) {
        if (auto node = menu_of()) node->cancel(input, flag);
        return true;
    };
    w.on_cursor_moved = [menu_of](menu2::CMenu2& list, menu2::GridT position) {
        auto node = menu_of();
        if (!node) return;
        const int32_t last = static_cast<int32_t>(list.columns.size()) - 1;
        // Row values are looked up only in the last column. In a two-column list a cursor at
        // column 0, row 3 is sent to column 1, row 3; a one-column list goes straight to the
        // lookup.
        if (last < 1 || position.column == last) {
            // Clears the previous row's objects first, so on_row always fills an empty list.
            node->defer_release(node->extras);
            const any::CAny* value = node->widget ? node->widget->row_data_of(list.GetItem(position)) : nullptr;
            node->on_row(value, node->extras);
        } else {
            // The rows of a camp menu are in its last group.
            (void)list.SetCursor({last, position.row}, true);
        }
    };
    // 7.
    if (configure) configure(w, copy);
    // 8.
    if (!std::isnan(copy.scroll) && copy.scroll >= 0.0f) {
        // Read after configure, so page and page count already describe the new rows while the
        // copy holds the old ones.
        paged_view_t* view = paged_view();
        if (!view) {
            w.pending_scroll = copy.scroll;
            w.pending_cursor_row = copy.cursor;
        } else {
            const int32_t p = view->page();
            const int32_t n = view->pages();
            int32_t from_end = -1;
            // The list lost a page while its last page was shown: show the new last page.
            if (view->pages_rows() && copy.pages == n + 1 && copy.page == p + 1 && p + 1 == n) {
                // Example: page index 3 of 4 was shown and now 3 pages remain with index 2
                // current. Then 4 equals 3+1, 3 equals 2+1 and 2+1 equals 3, so the cursor is
                // resolved from the end of the new last page.
                from_end = view->resolve_cursor(copy.cursor, true);
            }
            if (from_end >= 0) {
                // The old scroll belonged to the page that has gone, so the new one starts at its
                // top.
                w.pending_scroll = 0.0f;
                w.pending_cursor_row = from_end;
            } else {
                w.pending_scroll = copy.scroll;
                const int32_t row = view->resolve_cursor(copy.cursor, false);
                // A cursor the view cannot resolve falls back to the first row.
                w.pending_cursor_row = row < 0 ? 0 : row;
            }
        }
    }
    // 9.
    attach(!attached_once);
    attached_once = true;
    // 10.
    after_build(w);
    // 11. viewers show the row under the cursor
    if (w.list().OnCursorMove) {
        // The pending scroll and cursor are applied before the notification; otherwise the viewers
        // would be told of the row the new list starts on.
        w.apply_stored_view();
        w.notify_cursor();
    }
    return widget;
}

bool menu_node_t::apply_result(int32_t result, advance_info& input) {
    // Results outside this range are left to the caller, with the input untouched. Inside it, even
    // keep uses up the input.
    if (result < keep || result > close_all_menus) return false;
    input.accept_input = 0;
    switch (result) {
    case keep: break;
    case refresh_menu: refresh(); break;
    case close_menu:
    case close_held: {
        auto hold = shared_self();
        (void)suicider::suicide(*this);
        break;
    }
    case close_to_first: close_lineage_to(true); break;
    case close_to_command: close_lineage_to(false); break;
    case close_all_menus: close_all(); break;
    default: break;
    }
    return true;
}

// Closes this node in any case and then its ancestors up to the command menu, which stays. For the
// lineage command, A, B, this: true leaves command and A, false leaves command only. Without a
// command menu the whole chain closes.
void menu_node_t::close_lineage_to(bool keep_first_level) {
    auto hold = shared_self();
    (void)suicider::suicide(*this);
    while (!lineage.empty()) {
        auto node = lineage.back().lock();
        if (node && dynamic_cast<command_menu_base_t*>(node.get())) break;
        if (keep_first_level && lineage.size() >= 2) {
            // Looks one entry further up: a node directly below the command menu is the first
            // level and stops the walk.
            auto before = lineage[lineage.size() - 2].lock();
            if (before && dynamic_cast<command_menu_base_t*>(before.get())) break;
        }
        if (node) (void)suicider::suicide(*node);
        lineage.pop_back();
    }
}

const any::CAny* menu_node_t::row_under_cursor() const {
    if (!widget) return nullptr;
    // cursor_row takes a pending row into account, so the answer is right even before a rebuilt
    // menu has been laid out.
    return widget->row_data_at(widget->cursor_row());
}

// Places a child beside the nearest menu in its lineage that has a widget. Meant to run before the
// node's first build: its own entry is last and is passed over only while it has no widget.
std::pair<int32_t, int32_t> menu_node_t::default_child_position() {
    for (auto it = lineage.rbegin(); it != lineage.rend(); ++it) {
        auto node = std::dynamic_pointer_cast<menu_node_t>(it->lock());
        if (!node || !node->widget) continue;
        menu_widget_t& w = *node->widget;
        const float x = node->child_x(w.x(), w.width(), child_offset);
        // Halves round to the even neighbour, so 120.5 gives 120 and 121.5 gives 122.
        return {static_cast<int32_t>(round_half_even(x)), child_y};
    }
    // With no visible ancestor both coordinates count as not given, and the menu is centred.
    return {INT_MIN, INT_MIN};
}

// ---- process-wide

std::vector<std::weak_ptr<node_t>>& menu_focus_stack() {
    static std::vector<std::weak_ptr<node_t>> stack;
    return stack;
}

void resume_focused_menu() {
    auto& stack = menu_focus_stack();
    while (!stack.empty() && stack.back().expired()) stack.pop_back();
    if (stack.empty()) return;
    // Sends the top menu's cursor position again, so the viewers return to its row; a menu without
    // a widget ignores this.
    if (auto menu = std::dynamic_pointer_cast<menu_node_t>(stack.back().lock())) menu->announce_cursor();
}

position_restorer_t::store_t menu_metrics(menu_node_t& node, menu_widget_t* widget) {
    position_restorer_t::store_t out;
    if (!widget) {
        out.cursor = -1;
        return out;
    }
    // A scroll still pending wins over the list's own, so a second rebuild before the first layout
    // does not lose the position.
    out.scroll = widget->pending_scroll;
    if (std::isnan(out.scroll)) out.scroll = widget->list_scroll();
    out.cursor = widget->cursor_row();
    if (paged_view_t* view = node.paged_view()) {
        out.page = view->page();
        out.pages = view->pages();
    }
    return out;
}

}  // namespace dunvel::camp
