/*
 * Runs a grid in which the player shifts youkon between the party and one valet's three slots,
 * keeping the shifts in `pending` until they are paid for. Key presses and grid decisions become
 * queued events carrying the state their cell had at that moment; `input` later works them off,
 * while the wheel and the first/last keys step `pending` directly. After a step `update_counters`
 * recomputes what the cells may do, and `hover` rebuilds the previews from `pending`. The decide
 * row goes through `confirm`, and only its yes answer reaches `commit`, which writes to the game
 * data. Slots are numbered 1 to 3 and grid rows 0 to 2, so a slot is its row plus one.
 */
#include "camp/valets/distribute_menu.h"

#include "camp/menus/adapters.h"
#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_services.h"
#include "camp/viewers/money_viewer.h"
#include "camp/viewers/unit_status.h"
#include "camp/valets/valet_changes.h"
#include "camp/valets/valet_panels.h"
#include "camp/valets/valet_lists.h"
#include "camp/valets/youkon_menu.h"
#include "data/bt_text.h"
#include "data/game_services.h"
#include "data/sections.h"
#include "data/valets.h"
#include "device/texture.h"
#include "ui/grid_menu.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace dunvel::camp {

namespace distribute_menu_detail {

constexpr D3DCOLOR dm_title_colour = 0xFF00FFFF;
constexpr D3DCOLOR dm_enabled_colour = 0xFFFFFFFF, dm_disabled_colour = 0xFF808080, dm_decide_colour = 0xFFFFFF00;
constexpr uint32_t right_aligned = 0x20000;

// Entry 0 is left out because the slots are numbered from 1.
int32_t sum_of(const std::array<int32_t, 4>& change) { return change[1] + change[2] + change[3]; }

bool value_row(int32_t row) { return row >= 0 && row < distribute_menu_t::value_rows; }

// The row is stored as the item's user value plus one, so rows 0 to 4 become 1 to 5 and the first
// row differs from zero.
std::unique_ptr<menu2::CMenu2Item> cell_item(std::string text, int32_t row, uint32_t state = 0) {
    auto item = std::make_unique<menu2::CMenu2Item>(0, std::move(text), dm_enabled_colour, any::CAny());
    item->state = int32_t(state);
    menu2::CMenu2::SetItemUserValue(*item, uint64_t(row + 1));
    return item;
}

}  // namespace distribute_menu_detail

using namespace distribute_menu_detail;

// ---- cursor box

std::array<float, 4> distribute_menu_t::cursor_box(int32_t column, float width, float height) {
    // Coordinates are relative to the cursor's own cell, so the three columns of a group must give
    // the same box on screen. With 40-wide cells, column 3 gives 20 to 100 and column 5 gives -60
    // to 20; added to the cells' left edges at 120 and 200, both cover 140 to 220, two cells
    // centred on column 4. Columns outside the two groups keep a plain one-cell box.
    const float w = std::nearbyint(width);
    std::array<float, 4> box{-0.5f, -0.5f, w - 0.5f, std::nearbyint(height) - 0.5f};
    int32_t centre = -1;
    if (column >= 3 && column <= 5) centre = 4;
    if (column >= 6 && column <= 8) centre = 7;
    if (centre >= 0) {
        const float g = float(centre - column) * w;
        box[0] = std::nearbyint(g - 0.5f - w / 2.0f);
        box[2] = std::nearbyint(w - 0.5f + g + w / 2.0f);
    }
    return box;
}

void distribute_menu_t::CCursorAppearance::Draw(menu2::SAppearanceParam& param) {
    if (cell_column != last_column || cell_row != last_row) {
        last_column = cell_column;
        last_row = cell_row;
    }
    std::array<float, 4> box;
    if (!whole_row) {
        box = cursor_box(last_column, width, height);
    } else {
        // The grid places the bar at the cursor's cell and makes it a row
        // wide: on the decide and back rows the cursor may stand on any
        // cell, and the bar starts at the row's first cell all the same.
        const float shift = std::nearbyint(float(std::max(last_column, 0)) * cell_width);
        // With the cursor in column 4 and 40-wide cells the shift is 160, so a 360-wide bar runs
        // from -160.5 to 199.5 relative to the cell, which is the full row.
        box = {-0.5f - shift, -0.5f, std::nearbyint(width) - 0.5f - shift, std::nearbyint(height) - 0.5f};
    }
    // The corners go clockwise from the top left and must be set before the base class draws,
    // since it is called last to draw the cursor.
    positions[0] = {box[0], box[1], 0.0f};
    positions[1] = {box[2], box[1], 0.0f};
    positions[2] = {box[2], box[3], 0.0f};
    positions[3] = {box[0], box[3], 0.0f};
    menu2::CStandardCursorAppearance::Draw(param);
}

// ---- the menu

distribute_menu_t::distribute_menu_t(const std::weak_ptr<camp::node_t>& self, system_t& system, const lineage_t& lineage,
                                     int32_t valet)
    : menu_node_t(self, system, lineage), valet(valet) {
    rebuild();
}

distribute_menu_t::~distribute_menu_t() = default;

// The menu joins the input handlers only when `own` is set. The pushed pointer shares ownership
// with the menu but points at its `inputter::node_t` base, so no second owner is created.
void distribute_menu_t::attach(bool own) {
    if (own) {
        if (auto self = std::dynamic_pointer_cast<distribute_menu_t>(shared_self()); self && system_alive())
            (void)system->inputters().push(std::shared_ptr<inputter::node_t>(self, static_cast<inputter::node_t*>(this)));
    }
    menu_node_t::attach(own);
}

// Builds the grid afresh and installs its callbacks, which hold the menu weakly and do nothing
// once it is gone. `pending` is not reset, so steps already made survive a rebuild.
void distribute_menu_t::rebuild() {
    std::shared_ptr<menu_widget_t> out;
    build(out, [this](menu_widget_t& w, store_t&) {
        std::weak_ptr<camp::node_t> weak = weak_from_this();
        const auto self_of = [weak]() -> distribute_menu_t* {
            const std::shared_ptr<camp::node_t> node = weak.lock();
            return dynamic_cast<distribute_menu_t*>(node.get());
        };
        menu2::CMenu2& list = w.list();
        w.set_caption(btText::text(1, valet).str(), dm_title_colour);
        (void)list.SetColumnCount(columns);
        // The valet's name starts at the grid's left edge: centred over the
        // first narrow column it would run out of the window on the left.
        if (menu2::CMenu2Item* title = list.columns.empty() ? nullptr : list.columns[0].header.get())
            title->state = int32_t(uint32_t(title->state) & ~0x30000u);
        list.state_flags |= menu2::CMenu2::F_LAYOUT;
        appearance = std::make_shared<CCursorAppearance>();
        list.SetCursorAppearance(appearance);
        // Old cell data is dropped first; a cell that gets no kind below then stays empty, and
        // `datum_at` returns null for it.
        for (auto& row : cells) row.fill(std::nullopt);

        // Adds one row across all nine columns and records what its cells do. Column 6 is right
        // aligned because `update_counters` writes the slot's value there. Column 0 is selected
        // again at the end, so the next row starts from the same column.
        const auto add = [&w, &list, this](int32_t r, std::array<std::string, columns> texts, datum_t (*datum)(int32_t, int32_t)) {
            w.add_row(cell_item(texts[0], r), nullptr, any::CAny(int64_t(r)));
            for (int32_t c = 1; c < columns; ++c) {
                list.SelectColumn(c);
                list.AddItem(cell_item(texts[size_t(c)], r, c == 6 ? right_aligned : 0));
            }
            list.SelectColumn(0);
            for (int32_t c = 0; c < columns; ++c) {
                const datum_t d = datum(r, c);
                if (d.kind != 0) cells[size_t(r)][size_t(c)] = d;
            }
        };
        for (int32_t r = 0; r < value_rows; ++r) {
            std::array<std::string, columns> texts;
            texts[0] = btText::text(0, 197 + r).str();
            texts[4] = btText::text(0, 9).str();
            texts[7] = btText::text(0, 12).str();
            // Columns 0 to 2 get kind 0 and therefore no datum. Columns 3 to 8 of a value row do
            // get one, which `update_counters` relies on when it dereferences them without a
            // check.
            add(r, texts, [](int32_t row, int32_t c) {
                if (c >= 3 && c <= 5) return datum_t{raise, row, -1};
                if (c >= 6) return datum_t{lower, row, -1};
                return datum_t{};
            });
        }
        std::array<std::string, columns> decide_texts, back_texts;
        decide_texts[4] = btText::text(0, 55).str();
        back_texts[4] = btText::text(0, 41).str();
        // All nine cells of the decide and back rows carry the same datum, so a press works
        // wherever the cursor stands in the row.
        add(decide_row, decide_texts, [](int32_t, int32_t) { return datum_t{decide_kind, -1, -1}; });
        add(back_row, back_texts, [](int32_t, int32_t) { return datum_t{back_kind, -1, -1}; });

        // The item and value passed in are ignored; the cursor's position alone decides which cell
        // was pressed.
        w.on_decide = [self_of](advance_info&, const menu2::CMenu2Item*, const any::CAny*, bool) {
            if (distribute_menu_t* m = self_of()) {
                const menu2::GridT at = m->cursor();
                m->on_grid_decide(true, &at, true);
            }
            return true;
        };
        w.on_cursor_moved = [self_of](menu2::CMenu2& l, menu2::GridT cell) {
            if (distribute_menu_t* m = self_of()) m->on_cell(distribute_cell_datum(*m, l, cell));
        };
        // Nine narrow cells two rows high apiece: the widget sizes one column
        // by its widest text, which would crowd nine into that width.
        w.layout_hook = [bar = std::weak_ptr<CCursorAppearance>(appearance)](menu2::CMenu2& m) {
            // A height of 18 gives cells 36 wide and a view 324 wide. The width is also passed to
            // the cursor appearance, which needs it to shift the whole-row bar back to the first
            // cell.
            const float h = m.fixed_cell_height;
            const float cell = std::nearbyint(h * 2.0f);
            m.SetFixedCellSize(cell, h);
            if (const auto held = bar.lock()) held->cell_width = cell;
            m.SetViewSize(cell * float(columns), m.view_height);
        };
        w.after_layout = [](menu2::CMenu2& m) { (void)pin_distribute_grid(m, double(interface_scale)); };
        // Must be set before `update_counters`, which places the starting cursor only while this
        // flag is up.
        first_display = 1;
        update_counters(false);
    });
}

// Arguments come column first, but `cells` is indexed row first. The pointer leads into `cells`,
// so it is good only until the next rebuild empties them.
const distribute_menu_t::datum_t* distribute_menu_t::datum_at(int32_t column, int32_t row) const {
    if (row < 0 || row >= int32_t(cells.size()) || column < 0 || column >= columns) return nullptr;
    const auto& cell = cells[size_t(row)][size_t(column)];
    return cell ? &*cell : nullptr;
}

menu2::GridT distribute_menu_t::cursor() const { return widget ? widget->list().cursor : menu2::GridT{0, 0}; }

void distribute_menu_t::set_cursor(int32_t column, int32_t row) {
    if (widget) (void)widget->list().SetCursor({column, row}, true);
}

// The price depends on the value a slot would end up with, not on the size of the step: a slot
// holding 10 with 5 pending is priced for 15. Unchanged slots cost nothing, and without a valet
// record the result is 0.
int64_t distribute_menu_t::cost(const std::array<int32_t, 4>& change) const {
    const data::valet_t* record = data::valet_record(valet);
    if (!record) return 0;
    int64_t total = 0;
    for (int32_t s = 1; s <= 3; ++s)
        if (change[size_t(s)] != 0)
            total += data::youkon_set_cost(*record, s, record->youkon[size_t(s)] + change[size_t(s)]);
    return total;
}

// Works everything out again from the game data and `pending`, so it has to run after any change
// to `pending`. The sheet is renewed even without a widget; the grid work is then skipped.
void distribute_menu_t::update_counters(bool hover_after) {
    views.clear();
    if (balloon_viewer_t* balloon = balloon_of(system)) {
        keep_sheet(views, balloon->show_status(valet, 2));
    }
    const bool has_record = data::valet_record(valet) != nullptr;
    const int32_t P = party_youkon();
    const int32_t D = sum_of(pending);
    const int32_t T = has_record ? data::valet_youkon(valet, 4) + D : 0;
    const int32_t L = data::valet_youkon_limit(valet, 4);
    if (!widget) return;
    menu_widget_t& w = *widget;
    menu2::CMenu2& list = w.list();
    char text[48];
    std::snprintf(text, sizeof text, "%d / %d", T, L);
    w.caption_right = text;

    // One state serves all raise cells, since the limits concern totals. With 15 in the party, 10
    // pending and a valet total of 45 of 50, one more step is allowed. After it both limits block,
    // and the party's shortage (1) is reported before the valet's limit (2).
    const int32_t raise_state = (T + step <= L && D + step <= P) ? -1 : (D + step > P ? 1 : 2);
    const auto paint = [&list](int32_t c, int32_t r, D3DCOLOR colour) {
        if (menu2::CMenu2Item* item = list.EditItem({c, r})) item->set_color(colour);
    };
    for (int32_t r = 0; r < value_rows; ++r) {
        const int32_t s = r + 1;
        const int32_t current = data::valet_youkon(valet, s);
        // Lowering only takes back steps still pending, so a pending amount never drops below zero
        // and a slot never falls under what it already held.
        const int32_t lower_state = pending[size_t(s)] >= step ? -1 : (current < 1 ? 4 : 3);
        for (int32_t c = 3; c <= 5; ++c) {
            cells[size_t(r)][size_t(c)]->state = raise_state;
            paint(c, r, raise_state == -1 ? dm_enabled_colour : dm_disabled_colour);
        }
        for (int32_t c = 6; c <= 8; ++c) {
            cells[size_t(r)][size_t(c)]->state = lower_state;
            paint(c, r, lower_state == -1 ? dm_enabled_colour : dm_disabled_colour);
        }
        // The trailing spaces keep the right-aligned number off the edge of its cell, next to the
        // text in column 7.
        std::snprintf(text, sizeof text, "%d  ", current + pending[size_t(s)]);
        if (menu2::CMenu2Item* item = list.EditItem({6, r})) item->text = text;
    }
    const int32_t decide_state = D > 0 ? -1 : 5;
    for (int32_t c = 0; c < columns; ++c) cells[decide_row][size_t(c)]->state = decide_state;
    paint(4, decide_row, decide_state == -1 ? dm_decide_colour : dm_disabled_colour);

    if (first_display) {
        first_display = 0;
        // The back row is the fallback. The first value row that can be raised wins, then the
        // first that can be lowered, and each loop stops once `row` has moved away from
        // `back_row`.
        int32_t column = 8, row = back_row;
        for (int32_t r = 0; r < value_rows && row == back_row; ++r)
            if (cells[size_t(r)][4]->state == -1) column = 4, row = r;
        for (int32_t r = 0; r < value_rows && row == back_row; ++r)
            if (cells[size_t(r)][7]->state == -1) column = 7, row = r;
        set_cursor(column, row);
        if (menu2::grid_menu_services().cursor_auto_move()) list.WarpMouseToCursor(false, false);
    }
    if (hover_after) hover();
}

void distribute_menu_t::preview(int64_t price, const std::array<int32_t, 4>* change, int32_t slot, int32_t amount,
                                int32_t help, int32_t panel_slot) {
    if (money_viewer_t* money = money_viewer_of(*system)) {
        // The price is negated because it is shown as a loss, and clamped because the sum is 64
        // bits wide while the viewer takes 32.
        hover_views.push_back(money->show_change(int32_t(std::clamp<int64_t>(-price, INT32_MIN, INT32_MAX))));
        if (auto* youkon = dynamic_cast<dynamic_youkon_viewer_t*>(money))
            hover_views.push_back(youkon->preview_youkon_change(change ? -sum_of(*change) : 0));
    }
    balloon_viewer_t* balloon = balloon_of(system);
    if (!balloon) return;
    if (help != 0) {
        // A help page replaces both the sheet and the panel, hence the early return.
        if (auto page = show_text_id(*balloon, help)) hover_views.push_back(std::move(page));
        return;
    }
    // The views below get a pointer to this copy instead of `pending`, which later steps modify.
    // Keeping it in `hover_views` holds it in memory until the previews are cleared.
    auto kept = std::make_shared<std::array<int32_t, 4>>(change ? *change : std::array<int32_t, 4>{});
    hover_views.push_back(kept);
    // Nothing pending, nothing to set beside the figures.
    const bool changes = std::any_of(kept->begin(), kept->end(), [](int32_t v) { return v != 0; });
    keep_sheet(hover_views, balloon->show_youkon_change(valet, changes ? kept.get() : nullptr, slot, amount));
    if (panel_slot != 0) {
        // The panel marks the ability the slot's pending change reaches or gives up.
        const int32_t pending_here = panel_slot <= 3 ? (*kept)[size_t(panel_slot)] : 0;
        // Panel 4 stands for all slots and has no entry in the four-element array, so it takes 0
        // and shows no direction.
        const int32_t direction = pending_here > 0 ? 1 : pending_here < 0 ? -1 : 0;
        if (auto panel = show_youkon_panel(valet, panel_slot, kept.get(), direction)) hover_views.push_back(std::move(panel));
    }
}

// Old previews are released before new ones are made. On a cell without a datum, such as the
// label, none replace them.
void distribute_menu_t::hover() {
    hover_views.clear();
    const menu2::GridT at = cursor();
    const datum_t* d = datum_at(at.column, at.row);
    const int32_t kind = d ? d->kind : 0;
    // The figures are those of the presses made, never of the press the
    // cursor offers: the slot's value beside the cell, the cost, the party's
    // youkon and the sheet all tell one state.
    if (kind == lower || kind == raise) {
        preview(cost(pending), &pending, 4, 0, 0, d->row + 1);
    } else if (kind == decide_kind) {
        preview(cost(pending), &pending, 4, 0, 0, 4);
    } else if (kind == back_kind) {
        preview(0, nullptr, 0, 0, 41, 0);
    }
    const bool whole = kind == decide_kind || kind == back_kind;
    // Switching between the two-cell box and the whole-row bar changes the cursor's size, so a new
    // layout is requested, but only when the shape really changes.
    if (appearance && appearance->whole_row != whole) {
        appearance->whole_row = whole;
        appearance->RestartPulse();
        if (widget) widget->list().state_flags |= menu2::CMenu2::F_LAYOUT;
    }
}

// The state is copied as it is now. `input` drops the rest of the queue after a step, so events
// judged before that step are not carried out on outdated states.
void distribute_menu_t::queue_cell(int32_t column, int32_t row, bool press) {
    if (const datum_t* d = datum_at(column, row)) events.push_back({d->kind, d->row, d->state, press});
}

// Anything other than a decision is queued as an always permitted back event, which is how cancel
// and the back row share one path. A cell without a datum only gives the refusal sound.
void distribute_menu_t::on_grid_decide(bool decided, const menu2::GridT* cell, bool press) {
    if (!decided) {
        events.push_back({back_kind, -1, -1, press});
        return;
    }
    if (cell && datum_at(cell->column, cell->row))
        queue_cell(cell->column, cell->row, press);
    else
        play("se003");
}

void distribute_menu_t::cancel(advance_info&, bool) { on_grid_decide(false, nullptr, true); }

// There is no limit check here: callers must first have seen state -1 for the cell, or `pending`
// could pass its bounds.
void distribute_menu_t::step_row(int32_t row, int32_t delta, bool hover_after) {
    pending[size_t(row + 1)] += delta;
    update_counters(hover_after);
}

// Left works the raise cells and right the lower cells: the first press moves into the group,
// further ones queue a step. -1 is returned where the key has been dealt with here or has nothing
// to do.
int32_t distribute_menu_t::filter_input(int32_t id, bool repeat, bool) {
    const menu2::GridT at = cursor();
    const bool on_value = value_row(at.row);
    // Snaps to the middle of the nearer group, 4 or 7. A cursor in column 8 of the decide row
    // moves to 7, so going up from there meets the middle of the lower cells.
    const auto column_change = [this, at]() { set_cursor(at.column <= 5 ? 4 : 7, at.row); };
    const auto queue_here = [this, at, repeat](int32_t no_datum) {
        if (!datum_at(at.column, at.row)) return no_datum;
        // A held key is queued with `press` false, which lets `input` stay silent when the repeat
        // runs into a limit.
        queue_cell(at.column, at.row, !repeat);
        return -1;
    };
    switch (id) {
    case menu2::INPUT_UP:
        if (at.row == decide_row) column_change();
        return 0;
    case menu2::INPUT_DOWN:
        if (!repeat && widget && widget->list().wrap_vertical && at.row == back_row) column_change();
        return 0;
    case menu2::INPUT_LEFT:
        if (!on_value) return -1;
        if (at.column < 3 || at.column > 5) {
            // The cursor is put one cell short of its goal and the left key is handed back, so the
            // move left ends on column 4. Right does the same through column 6 to reach 7.
            set_cursor(5, at.row);
            return menu2::INPUT_LEFT;
        }
        return queue_here(menu2::INPUT_DECIDE);
    case menu2::INPUT_RIGHT:
        if (!on_value) return -1;
        if (at.column < 6) {
            set_cursor(6, at.row);
            return menu2::INPUT_RIGHT;
        }
        return queue_here(menu2::INPUT_DECIDE);
    case menu2::INPUT_PAGE_UP:
    case menu2::INPUT_PAGE_LEFT:
        column_change();
        return menu2::INPUT_FIRST_ROW;
    case menu2::INPUT_PAGE_DOWN:
    case menu2::INPUT_PAGE_RIGHT: return menu2::INPUT_LAST_ROW;
    case menu2::INPUT_FIRST_ROW:
    case menu2::INPUT_FIRST_COLUMN:
        // Raises the slot as far as it goes. `step_row` refreshes the cell states, which ends the
        // loop: with 12 in the party and nothing pending it stops at 10, as 15 would be too much.
        // The previews are rebuilt once afterwards instead of at every step.
        if (!on_value || repeat) return -1;
        while (cells[size_t(at.row)][4]->state == -1) step_row(at.row, step, false);
        hover();
        play("se004");
        set_cursor(5, at.row);
        return menu2::INPUT_LEFT;
    case menu2::INPUT_LAST_ROW:
    case menu2::INPUT_LAST_COLUMN:
        // The mirror image of raising to the limit: it steps down until the slot has nothing
        // pending.
        if (!on_value || repeat) return -1;
        while (cells[size_t(at.row)][7]->state == -1) step_row(at.row, -step, false);
        hover();
        play("se004");
        set_cursor(6, at.row);
        return menu2::INPUT_RIGHT;
    case menu2::INPUT_DECIDE:
        if (!on_value) return 0;
        return queue_here(0);
    case menu2::INPUT_WHEEL_UP:
        // The wheel bypasses the queue and acts at once. Column 4 can speak for the whole raise
        // group because its three cells share one state; a blocked step passes without sound or
        // message.
        if (on_value && cells[size_t(at.row)][4]->state == -1) {
            step_row(at.row, step, true);
            play("se004");
        }
        return -1;
    case menu2::INPUT_WHEEL_DOWN:
        if (on_value && cells[size_t(at.row)][7]->state == -1) {
            step_row(at.row, -step, true);
            play("se004");
        }
        return -1;
    default: return 0;
    }
}

// While input is not accepted the events stay queued. Otherwise refused events are skipped until
// one can act; that one ends the call, clears the queue and clears `accept_input`.
void distribute_menu_t::input(advance_info& info) {
    if (!info.accept_input || events.empty()) return;
    int32_t reason = 0;
    bool row_event = false, held_value_event = false;
    while (!events.empty()) {
        const event e = events.front();
        events.pop_front();
        if ((e.kind == lower || e.kind == raise) && e.state == -1) {
            step_row(e.row, e.kind == raise ? step : -step, true);
            play("se004");
            events.clear();
            info.accept_input = 0;
            return;
        }
        if (e.kind == decide_kind && e.state == -1) {
            const int64_t price = cost(pending);
            const int32_t money = data::ivalue(3);
            // Money is checked before the question is asked, so the player is never asked to
            // confirm a change that cannot be paid for.
            if (money < price) {
                play("se003");
                (void)services().notice_msgbox(btText::text(0, 110), {});
            } else {
                std::weak_ptr<camp::node_t> weak = weak_from_this();
                confirm(*this, valet, 147, [weak, money, price]() {
                    const std::shared_ptr<camp::node_t> node = weak.lock();
                    auto* m = dynamic_cast<distribute_menu_t*>(node.get());
                    if (!m) return;
                    // `money` and `price` are the amounts from the moment of the question, while
                    // the party's youkon is read anew when yes is given.
                    m->commit(party_youkon(), money, price);
                    // The valet's commands and the souls list behind them show
                    // the new count at once, as they do after a take-back.
                    for (auto it = m->lineage.rbegin(); it != m->lineage.rend(); ++it)
                        if (const auto sub = std::dynamic_pointer_cast<youkon_sub_menu_t>(it->lock()); sub && sub->widget) {
                            sub->refresh();
                            break;
                        }
                }, true);
            }
            events.clear();
            info.accept_input = 0;
            return;
        }
        if (e.kind == back_kind && e.state == -1) {
            events.clear();
            // The base class version is called on purpose: this class's own `cancel` would only
            // queue another back event and the menu would never close.
            menu_node_t::cancel(info, false);
            return;
        }
        if (e.kind == decide_kind || e.kind == back_kind) row_event = true;
        else if (!e.press) held_value_event = true;
        // Only the first refusal's reason is kept, so several blocked events in one call give a
        // single message.
        if (reason == 0) reason = e.state;
    }
    // A held key that hits a limit in a value row stays quiet, so holding left does not raise a
    // message box at the top. Refusals on the decide row are reported even when repeated.
    if (row_event || !held_value_event) {
        play("se003");
        if (reason >= 1 && reason <= 5) (void)services().notice_msgbox(btText::text(0, 152 + reason), {});
    }
}

// Writes the pending amounts to the valet, then takes their sum from the party and the price from
// the money, neither going below zero. `pending` is cleared last because both the slots and the
// sum are read from it.
void distribute_menu_t::commit(int32_t party, int32_t money, int64_t price) {
    play_flourish(*system);
    for (int32_t s = 1; s <= 3; ++s)
        if (pending[size_t(s)] != 0) (void)data::add_valet_youkon(valet, s, pending[size_t(s)]);
    const int32_t D = sum_of(pending);
    if (D != 0) {
        const int64_t left = int64_t(party) - D;
        (void)data::set_youkon(int32_t(std::clamp<int64_t>(left, 0, std::numeric_limits<int32_t>::max())));
    }
    data::set_ivalue(3, int32_t(std::max<int64_t>(0, int64_t(money) - price)));
    pending.fill(0);
}

// Gives null when the parent's system is gone or the new menu ended up without a widget, so
// callers must check the result.
std::shared_ptr<distribute_menu_t> make_distribute_menu(system_t& system, menu_node_t& parent, int32_t valet) {
    if (!parent.system_alive()) return nullptr;
    auto menu = pre_shared::make_self<distribute_menu_t>(system, parent.lineage, valet);
    if (!menu || !menu->widget) return nullptr;
    return menu;
}

}  // namespace dunvel::camp
