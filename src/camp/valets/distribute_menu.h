// The distribute menu: the player moves the party's youkon into one valet's
// three youkon slots. A nine-column grid: per slot a label, three raise
// cells and three lower cells (steps of 5, the value shown beside them),
// then a decide row and a back row. Nothing changes until the decide row is
// confirmed: that costs money, adds the pending amounts to the valet, takes
// them from the party and plays the flourish. Every refusal says why:
//
// | reason | text | when |
// |---|---|---|
// | 1 | 153 | raising would take more youkon than the party has |
// | 2 | 154 | the valet is at its limit (btConfig 181, default 50) |
// | 3 | 155 | lowering below what the slot held before |
// | 4 | 156 | lowering a slot that holds nothing |
// | 5 | 157 | deciding with nothing pending |
//
// Presses on the grid are queued by its callbacks and worked off by the
// menu's own input node, one acting event per step.
//
// Main thread only.
#pragma once

#include "camp/camp_effects.h"
#include "camp/node.h"
#include "ui/appearances.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::camp {

class distribute_menu_t : public menu_node_t, public inputter::node_t, public buildup_effect_t {
public:
    static constexpr int32_t columns = 9, value_rows = 3, decide_row = 3, back_row = 4;
    static constexpr int32_t step = 5;
    enum kind_t : int32_t { lower = 1, raise = 2, decide_kind = 3, back_kind = 4 };

    // The value of a grid cell.
    struct datum_t {
        int32_t kind = 0;
        int32_t row = -1;   // value row 0-2; -1 for the decide and back rows
        int32_t state = -1;  // -1 can act, else the refusal reason 1-5
    };
    struct event {
        int32_t kind = 0;
        int32_t row = -1;
        int32_t state = -1;
        bool press = true;  // a new press, not a held key's repeat
    };

    // The standard cursor, two cells wide over the raise and lower groups
    // and across the whole row on the decide and back rows.
    class CCursorAppearance : public menu2::CStandardCursorAppearance {
    public:
        void Draw(menu2::SAppearanceParam& param) override;
        [[nodiscard]] bool IsFullRow() const override { return whole_row; }

        bool whole_row = false;
        int32_t last_column = 0, last_row = 0;
        float cell_width = 0.0f;  // one grid cell, as the grid laid it out
    };

    // The box of column c for a cell w wide and h high: {left, top, right, bottom}.
    [[nodiscard]] static std::array<float, 4> cursor_box(int32_t column, float width, float height);

    distribute_menu_t(const std::weak_ptr<camp::node_t>& self, system_t& system, const lineage_t& lineage, int32_t valet);
    ~distribute_menu_t() override;

    void attach(bool own) override;
    void rebuild() override;
    void decide(const menu2::CMenu2Item*, const any::CAny&, advance_info&, bool) override {}
    // Cancel acts as the back row.
    void cancel(advance_info& input, bool flag) override;
    int32_t filter_input(int32_t id, bool repeat, bool by_mouse) override;
    // Works off the queued presses.
    void input(advance_info& info) override;

    // The grid's decide callback: queues the cell's press.
    void on_grid_decide(bool decided, const menu2::GridT* cell, bool press);
    // Recomputes the states, texts and colours; with `hover` the cell under
    // the cursor previews again.
    void update_counters(bool hover);
    // The previews of the cell under the cursor.
    void hover();
    // The cursor came to a cell (its datum, or null): the previews follow.
    void on_cell(const datum_t* datum) {
        (void)datum;
        hover();
    }

    // The cell's datum, or null for a cell without one.
    [[nodiscard]] const datum_t* datum_at(int32_t column, int32_t row) const;
    [[nodiscard]] menu2::GridT cursor() const;
    void set_cursor(int32_t column, int32_t row);
    // The money cost of the pending change.
    [[nodiscard]] int64_t cost(const std::array<int32_t, 4>& change) const;
    // Adds the pending values to the valet, takes them from the party and
    // charges `price` out of `money`; plays the flourish first.
    void commit(int32_t party, int32_t money, int64_t price);

    // The yes/no step before a valet's youkon changes (this grid's decide and
    // the youkon submenu's take-back): the group-0 text `query_text` with the
    // valet's name filled in, and "se001". On yes the valet's state is taken,
    // `yes` runs, the valet's sheet shows and the growth is reported (the
    // sheet kept until the report closes); then, with `close_after_yes`, the
    // menu closes at once, otherwise it refreshes when the report closes. On
    // no the menu refreshes, or, with `close_after_yes`, stays as it is with
    // the pointer sent back to its cursor when the pointer follows the
    // cursor. The answer holds the menu weakly: a menu closed behind the
    // question (the camp ended) makes it do nothing.
    static void confirm(menu_node_t& menu, int32_t valet, int32_t query_text, std::function<void()> yes,
                        bool close_after_yes);

    std::deque<event> events;
    std::array<int32_t, 4> pending{};
    std::vector<std::shared_ptr<void>> views;
    std::vector<std::shared_ptr<void>> hover_views;
    uint8_t first_display = 0;
    int32_t valet;

    std::array<std::array<std::optional<datum_t>, columns>, 5> cells{};
    std::shared_ptr<CCursorAppearance> appearance;

private:
    void queue_cell(int32_t column, int32_t row, bool press);
    // The cost, the party's youkon and the valet's sheet of `change`
    // (`slot` and `amount` colour the sheet), or the help page `help`; the
    // youkon panel of `panel_slot` (1-3 one slot, 4 all, 0 none).
    void preview(int64_t price, const std::array<int32_t, 4>* change, int32_t slot, int32_t amount, int32_t help,
                 int32_t panel_slot);
    void step_row(int32_t row, int32_t delta, bool hover_after);
};

// A new distribute menu for `valet` over `parent`, attached; null when none was made.
std::shared_ptr<distribute_menu_t> make_distribute_menu(system_t& system, menu_node_t& parent, int32_t valet);

}  // namespace dunvel::camp
