// Camp nodes and the menu node base.
//
// Every object that lives in the camp (menus, viewers, effect holders) is a
// camp node: it knows its camp system, counts itself in `live_camp_nodes`
// (the camp notices when the last one goes and keeps the closing key from the
// process below), remembers the chain of menus that led to it (`lineage`, this
// node last) and removes itself from the core when it closes.
//
// Every camp menu is a `menu_node_t`: a camp node that owns one widget menu
// (camp/menus/menu_widget.h), receives its input through five handlers, turns a
// decision into a result id (`apply_result`, also called `close_path`) and remembers
// its scroll and cursor across rebuilds (`store`). Menus build their widget
// with `build` (also called `build_menu`), usually from their constructor and
// from `rebuild`. A menu opened from another is placed beside its parent
// (`default_child_position`); the parent's view is stored before the child
// opens and restored when the parent becomes active again.
//
// Sounds follow one convention in every camp menu, played by name at volume
// 1.0: "se001" accepted, "se002" cancelled or left, "se003" refused. The base
// plays only "se002", on cancel.
//
// Names used elsewhere for the same things: `menu_focus_order` for
// `menu_focus_stack`, `right_edge` for `child_x`, `map_input` for
// `filter_input`, `on_row_changed` for `on_row`, `on_built` for
// `after_build`, `open_child` for opening a menu at `default_child_position`.
//
// Main thread only.
#pragma once

#include "camp/camp_system.h"
#include "camp/menus/menu_widget.h"
#include "engine/any.h"
#include "engine/node.h"
#include "engine/pre_shared.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::camp {

namespace detail {

// The first base of every camp node: the hosting system. Its destructor runs
// last and applies the last-node input guard.
class node_t {
public:
    explicit node_t(system_t* system);
    virtual ~node_t();
    node_t(const node_t&) = delete;
    node_t& operator=(const node_t&) = delete;

    system_t* system;

private:
    // The cores' shared state, for the guard after the system has gone.
    std::weak_ptr<core::core_t::state_maker_t> state_;
};

}  // namespace detail

class node_t : public detail::node_t,
               public suicider::node_t,
               public pre_shared::enable_pre_shared_from_this<node_t> {
public:
    using lineage_t = std::vector<std::weak_ptr<node_t>>;

    // `lineage` is that of the node that opens this one (empty for a first menu).
    node_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage);
    ~node_t() override = default;

    // With `own`, while the node lives: the core's keep-alive list adopts it
    // and its life list counts it, so the camp lasts as long as it does.
    virtual void attach(bool own);
    virtual bool node_query() { return true; }

    // The camp core is still alive (the system's destructor clears the flag).
    [[nodiscard]] bool system_alive() const;
    // Hands objects to the core's deferred-release list when the core is
    // still there; otherwise they are released here.
    void defer_release(std::vector<std::shared_ptr<void>>& objects);
    // Close-all: removes this node and every live node of its lineage, from
    // the end; `close_depth` keeps the walk from coming back to a node.
    void close_all();

    lineage_t lineage;
    bool attached_once = false;
    int32_t close_depth = 0;
    io_t* io_ref;
    facilitator_t* facilitator_ref;

private:
    std::weak_ptr<core::core_t> core_;
};

struct position_restorer_t {
    // A menu's remembered view: the scroll (NaN: nothing remembered), the
    // cursor row (INT_MIN: none) and, for item-like menus, their page and
    // page count.
    struct store_t {
        float scroll = std::nanf("");
        int32_t cursor = INT_MIN;
        int32_t page = 0;
        int32_t pages = 1;
    };
};

// The paging of an item-like menu's list, as the menu base sees it.
class paged_view_t {
public:
    virtual ~paged_view_t() = default;
    [[nodiscard]] virtual int32_t page() = 0;
    [[nodiscard]] virtual int32_t pages() = 0;
    // Whether the list pages at all.
    [[nodiscard]] virtual bool pages_rows() = 0;
    // The row index of a remembered cursor (counted from the end with `last`),
    // negative when none fits.
    [[nodiscard]] virtual int32_t resolve_cursor(int32_t cursor, bool last) = 0;
};

class menu_node_t : public node_t, public on_switch_player_t, public suicider::has_on_suicide {
public:
    using store_t = position_restorer_t::store_t;
    using configurator_t = std::function<void(menu_widget_t& widget, store_t& store)>;

    // The result ids of a decision.
    enum result_t : int32_t {
        keep = 0,            // consume; the menu stays as it is
        refresh_menu = 1,    // consume and refresh
        close_menu = 2,      // consume and close this menu
        close_held = 3,      // as 2, the menu held alive until the handling ends
        close_to_first = 4,  // close up to the first-level menu, which stays
        close_to_command = 5,  // close every menu up to the command menu
        close_all_menus = 6,  // close the whole lineage, command menu included
    };

    menu_node_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage);
    ~menu_node_t() override;

    // Registers the widget for drawing and input, then as node_t::attach.
    void attach(bool own) override;
    // Item-like menus answer their plugin's query.
    virtual bool menu_query() { return true; }
    // Captures the view, drops the widget when no cursor was captured, rebuilds.
    virtual void refresh();
    // Calls the widget's cursor-changed handler with the current cursor.
    virtual void announce_cursor();
    // Where a child's left edge goes (also called `right_edge`).
    virtual float child_x(float x, float width, float offset) { return x + width + offset; }
    virtual void rebuild() = 0;
    // A replacement input id, or 0 for none.
    virtual int32_t filter_input(int32_t id, bool a, bool b) {
        (void)id, (void)a, (void)b;
        return 0;
    }
    virtual void notify(int32_t value) { (void)value; }
    virtual void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) = 0;
    // Plays "se002", consumes the input and closes this menu.
    virtual void cancel(advance_info& input, bool flag);
    virtual void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
        (void)value, (void)extras;
    }
    virtual void after_build(menu_widget_t& widget) { (void)widget; }
    // The paging of an item-like menu; null for other menus.
    virtual paged_view_t* paged_view() { return nullptr; }

    void switch_player(int32_t member) override;
    // Releases the extras and the widget at once.
    void on_suicide(bool owner_going) override;

    // Makes the widget and installs the handlers, the configurator filling
    // the rows and possibly changing the remembered view. Coordinates of
    // INT_MIN and negative rows or width ask for the defaults. Null when no
    // widget could be made.
    std::shared_ptr<menu_widget_t> build(std::shared_ptr<menu_widget_t>& out, int32_t row_height, int32_t x,
                                         int32_t y, int32_t rows, int32_t width, int32_t mode,
                                         const configurator_t& configure);
    // Rows 25 high, default place and size, mode 0.
    std::shared_ptr<menu_widget_t> build(std::shared_ptr<menu_widget_t>& out, const configurator_t& configure);

    // Handles a result id; false for an id outside 0 to 6 (nothing happens).
    bool apply_result(int32_t result, advance_info& input);
    // The value of the widget's row under the cursor, or null.
    [[nodiscard]] const any::CAny* row_under_cursor() const;
    // Beside the nearest live menu of the lineage that has a widget: 7 pixels
    // left of its right edge, at y 133; {INT_MIN, INT_MIN} when there is none.
    [[nodiscard]] std::pair<int32_t, int32_t> default_child_position();
    // Plays a sound effect by name at volume 1.0.
    static void play(const char* name);

    bool listener_pending = true;
    std::shared_ptr<menu_widget_t> widget;
    store_t store;
    std::vector<std::shared_ptr<void>> extras;

private:
    void close_lineage_to(bool keep_first_level);
    void put_on_focus_stack();
};

// The base of the command menu (camp/menus/command_menu.h), where closing back
// through a lineage stops.
class command_menu_base_t : public menu_node_t {
public:
    using menu_node_t::menu_node_t;
};

// Camp nodes whose menus became active, oldest first (also called `menu_focus_order`).
std::vector<std::weak_ptr<node_t>>& menu_focus_stack();
// Resuming the camp: the most recently activated live menu announces its cursor.
void resume_focused_menu();

// The view of a menu's widget: with no widget {NaN, -1, 0, 1}; otherwise the
// widget's stored scroll or the list's scroll, the stored cursor (resolved
// when counted from the end) or the list's row, and the paging of an
// item-like menu (0 and 1 for other menus).
[[nodiscard]] position_restorer_t::store_t menu_metrics(menu_node_t& node, menu_widget_t* widget);

}  // namespace dunvel::camp
