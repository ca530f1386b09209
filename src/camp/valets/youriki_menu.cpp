/*
 * Lists valets by youriki value and lets the player raise or reset the youriki rank of the chosen
 * one. Deciding a list row makes a submenu whose constructor runs rebuild, which plans each rank
 * from the current one and packs state, steps and cost into the row's value; decide and on_row
 * later read that value back. Raising and resetting go through the data functions, while boxes
 * answer later through a weak pointer, since the submenu may have closed by then. Two
 * function-local statics carry the outcome of rebuild back to the list row that opened the
 * submenu.
 */
#include "camp/valets/youriki_menu.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/factories.h"
#include "camp/camp_services.h"
#include "camp/viewers/money_viewer.h"
#include "camp/valets/valet_changes.h"
#include "camp/valets/valet_panels.h"
#include "data/bt_text.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/text_format.h"
#include "data/unit_table.h"
#include "data/valets.h"

#include <algorithm>
#include <climits>

namespace dunvel::camp {

namespace youriki_menu_detail {

constexpr D3DCOLOR yr_title = 0xFF00FFFF, yr_white = 0xFFFFFFFF, yr_grey = 0xFF808080, yr_yellow = 0xFFFFFF00;

// A price outside the 32-bit range is pinned to the nearest bound instead of wrapping:
// 3,000,000,000 becomes 2,147,483,647.
int32_t clamp_cost(int64_t cost) { return int32_t(std::clamp<int64_t>(cost, INT32_MIN, INT32_MAX)); }

// Null without a system and also when the camp's money viewer is of another type, so callers test
// the result before they ask for a preview.
dynamic_youkon_viewer_t* youkon_viewer_of(system_t* system) {
    return system ? dynamic_cast<dynamic_youkon_viewer_t*>(money_viewer_of(*system)) : nullptr;
}

string_t format_with_name(int32_t text_id, int32_t valet) {
    return btText::fill_text(btText::text(0, text_id), {std::string(btText::text(1, valet).str())});
}

}  // namespace youriki_menu_detail

using namespace youriki_menu_detail;

// The rows are fetched for the level cap and the rank limit rather than the valet's present level
// and rank, so a rank still out of reach finds its skill too. On a rank-gated entry to_level() is
// compared as a rank, not as a level.
int32_t youriki_rank_skill(int32_t valet, int32_t rank) {
    const data::skill_list_t rows =
        data::skill_rows_for(valet, data::valet_max_level(), data::valet_youriki_rank_limit(valet));
    for (const data::skill_list_item_t& row : rows)
        if (row.entry.rank_gated() && row.entry.to_level() == rank) return row.entry.skill_id();
    return 0;
}

// ---- the list

std::optional<string_t> youriki_menu_t::data_t::value_text() const {
    return decimal_text(data::valet_youriki(youriki_valet));
}

uint32_t youriki_menu_t::data_t::colour(bool is_enabled) const {
    if (!is_enabled) return yr_grey;
    const int32_t rank = data::valet_youriki_rank(youriki_valet);
    const int32_t limit = data::valet_youriki_rank_limit(youriki_valet);
    // Tested before the rank itself, so a valet whose limit is 0 is yellow at rank 0 and does not
    // reach the tests below.
    if (rank >= limit) return yr_yellow;
    if (rank > 0) return yr_white;
    return data::valet_youriki(youriki_valet) >= data::youriki_rank_config(1) ? yr_white : yr_grey;
}

int32_t youriki_menu_t::data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                       bool) const {
    // Taken before the submenu is made but stored only once it exists, so a failed attempt leaves
    // menu.store as it was.
    const menu_node_t::store_t captured = menu_metrics(menu, menu.widget.get());
    std::shared_ptr<youriki_menu_t> sub;
    if (menu.system_alive()) sub = make_youriki_menu(*menu.system, menu, *this);
    if (!sub) {
        menu_node_t::play("se003");
        return -1;
    }
    menu.store = captured;
    input.accept_input = 0;
    if (menu.widget) highlight_cursor_row(*menu.widget);
    // The submenu's constructor has already run rebuild, so the flag tells here whether the new
    // rows were filled.
    if (rows_built()) {
        menu_node_t::play("se001");
        return menu_node_t::keep;
    }
    // The submenu exists but its rows were not filled. It stays open, and this valet's status
    // views go into its own list so that they last as long as it does.
    menu_node_t::play("se003");
    if (const std::shared_ptr<youriki_menu_t> last = last_built().lock())
        status_view(last->views, balloon_of(system));
    return menu_node_t::keep;
}

void youriki_menu_t::data_t::status_view(std::vector<std::shared_ptr<void>>& extras,
                                         balloon_viewer_t* balloon) const {
    if (balloon) keep_sheet(extras, balloon->show_status(youriki_valet, sheet_mode));
    if (balloon_viewer_t* own = balloon_of(system))
        keep_sheet(extras, own->show_status(youriki_valet, sheet_mode));
    // The viewer takes a change, not a price, so the price is negated: 500 is previewed as -500.
    if (dynamic_youkon_viewer_t* viewer = youkon_viewer_of(system))
        extras.push_back(viewer->preview_change(-clamp_cost(data::youriki_rank_info(youriki_valet, 1).price)));
    if (auto panel = show_youriki_panel(youriki_valet, 0)) extras.push_back(std::move(panel));
}

youriki_menu_t::plugin_t::plugin_t(system_t* system)
    : titled_valets_plugin_t(system, 59, 158, [](system_t* camp, int32_t valet) -> std::unique_ptr<itemlike_data_t> {
          return make_youriki_row(camp, std::weak_ptr<void>(), valet);
      }) {}

// ---- the rank submenu

bool& youriki_menu_t::rows_built() {
    // One flag for all submenus, describing the latest rebuild. Read it right after making a
    // submenu, before another one is built.
    static bool built = false;
    return built;
}

std::weak_ptr<youriki_menu_t>& youriki_menu_t::last_built() {
    // Weak, so that remembering the submenu does not keep it alive; lock() gives null once it is
    // gone.
    static std::weak_ptr<youriki_menu_t> last;
    return last;
}

// The row is cloned so that the submenu does not depend on the list row that opened it, and valet
// is just a typed pointer into that clone. rebuild must come last because it reads both valet and
// self_.
youriki_menu_t::youriki_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                               const data_t& row)
    : menu_node_t(self, system, lineage), valet_row(row.clone()), self_(self) {
    valet = static_cast<const data_t*>(valet_row.get());
    if (balloon_viewer_t* balloon = balloon_of(&system))
        status_sheet = balloon->show_status(valet->youriki_valet, 3);
    rebuild();
}

youriki_menu_t::~youriki_menu_t() {
    status_sheet = {};
    // From here on valet dangles, so nothing that reads it may be added below.
    valet_row.reset();
    rows.clear();
    views.clear();
}

void youriki_menu_t::rebuild() {
    // Lowered first and raised as the builder's last step, so a build that does not get that far
    // leaves it false.
    rows_built() = false;
    last_built() = std::static_pointer_cast<youriki_menu_t>(self_.lock());

    const int32_t id = valet->youriki_valet;
    const info::unitinf_t unit = info::find_unitinf(id);
    const bool blocked = !unit || (unit.flags_e() & 0x04) != 0;
    const int32_t limit = data::valet_youriki_rank_limit(id);
    current_rank = data::valet_youriki_rank(id);
    const int32_t youriki = data::valet_youriki(id);
    // The money the rank table charges (integer variable 3).
    const int64_t money = data::ivalue(3);
    const bool has_record = data::valet_record(id) != nullptr;

    rows.clear();
    for (int32_t n = 1; n <= limit; ++n) {
        const data::youriki_plan_t step = data::youriki_rank_plan(id, current_rank, n);
        skill_t row;
        row.rank = n;
        // Steps are relative, as raise passes them to the rank-up: at current rank 2 the row for
        // rank 4 carries 2.
        row.steps = n - current_rank;
        row.requirement = step.needed;
        row.cost = step.price;
        if (current_rank < step.rank) {
            // The requirement is checked before the money, and both before the block. With 300
            // needed, a youriki value of 200 and too little money, the row gets state 3, not 4;
            // state 1 appears only when requirement and money are both met. A requirement or price
            // of 0 or less counts as met.
            if (step.needed > 0 && step.needed > youriki) row.state = 3;
            else if (step.price > 0 && step.price > money) row.state = 4;
            else row.state = blocked ? 1 : 0;
        } else {
            row.state = 2;
        }
        // Done after the state was chosen, so the replaced figure has no say in whether the rank
        // can be raised to. The test is on the cost, so a free step gets the total from rank 0 as
        // well.
        if (row.cost < 1) row.cost = data::youriki_rank_plan(id, 0, n).price;
        // Without a valet record the skill id stays 0 and the skill record empty, but the row is
        // still added.
        if (has_record) {
            row.skill_id = youriki_rank_skill(id, n);
            if (row.skill_id != 0) row.record = info::find_skillinf(row.skill_id);
        }
        rows.push_back(row);
    }

    std::shared_ptr<menu_widget_t> out;
    build(out, [this, id](menu_widget_t& w, store_t&) {
        w.set_caption(btText::text(1, id).str(), yr_title);
        int32_t cursor = -1;
        for (const skill_t& row : rows) {
            const int32_t format = row.state == 0 ? 184 : row.state == 2 ? 186 : 185;
            const string_t text =
                btText::fill_text(btText::text(0, format), {std::string(btText::text(1, row.skill_id).str())});
            // The row count before the add is the index of the new row. Later rows overwrite it,
            // so the cursor ends on the highest rank that can be raised to now.
            if (row.state == 0) cursor = w.row_count();
            w.add_text_row(text.str(), any::CAny::boxed(row), row.state == 0 ? yr_white : yr_grey);
        }
        // At rank 0 the row keeps its caption but carries another id, so decide answers with a
        // refusal instead of asking for confirmation.
        if (current_rank > 0)
            w.add_text_row(btText::text(0, reset_id).str(), any::CAny(int64_t(reset_id)), yr_white);
        else
            w.add_text_row(btText::text(0, reset_id).str(), any::CAny(int64_t(reset_refused_id)), yr_grey);
        w.add_text_row(btText::text(0, back_id).str(), any::CAny(int64_t(back_id)), yr_white);
        // With no rank to raise to, the cursor goes to the back row, which was added last.
        w.pending_cursor_row = cursor >= 0 ? cursor : w.row_count() - 1;
        rows_built() = true;
    });
}

void youriki_menu_t::close_self() {
    // Keeps this object alive until the method returns, in case the removal drops the last other
    // reference.
    auto hold = shared_self();
    (void)suicider::suicide(*this);
}

void youriki_menu_t::notice(const string_t& text, std::function<void(youriki_menu_t&)> then) {
    // Copies the handles, so the previews outlast a change of the menu's own list while the box is
    // open.
    auto kept = std::make_shared<std::vector<std::shared_ptr<void>>>(extras);
    std::weak_ptr<node_t> weak = weak_from_this();
    (void)services().notice_msgbox(text, [weak, kept, then = std::move(then)]() {
        const std::shared_ptr<node_t> node = weak.lock();
        auto* menu = dynamic_cast<youriki_menu_t*>(node.get());
        if (!menu) return;
        menu->defer_release(*kept);
        menu->announce_cursor();
        // Runs last because it may close the menu, as the one from reset_answer does; node keeps
        // the menu alive until the callback ends.
        if (then) then(*menu);
    });
}

void youriki_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    auto hold = shared_self();
    if (value.holds<skill_t>()) {
        const skill_t row = *value.get<skill_t>();
        switch (row.state) {
        // raise plays its own sound, so this case returns instead of reaching the refusal sound
        // below. State 1 falls to the default and gets that sound without a notice.
        case 0: raise(row, input); return;
        case 2: notice(btText::text(0, 159)); break;
        case 3: notice(btText::text(0, 160)); break;
        case 4: notice(btText::text(0, 110)); break;
        default: break;
        }
        play("se003");
        return;
    }
    // A value of another kind becomes 0, which matches none of the ids below and ends in the
    // refusal sound.
    const int64_t id = value.kind() == any::CAny::kInt64 ? value.int64() : 0;
    if (id == back_id) {
        play("se002");
        input.accept_input = 0;
        close_self();
    } else if (id == reset_refused_id) {
        notice(btText::text(0, reset_refused_id));
        play("se003");
    } else if (id == reset_id) {
        play("se001");
        std::weak_ptr<node_t> weak = weak_from_this();
        (void)services().query_msgbox(format_with_name(181, valet->youriki_valet), string_t(), [weak](bool yes) {
            const std::shared_ptr<node_t> node = weak.lock();
            if (auto* menu = dynamic_cast<youriki_menu_t*>(node.get())) menu->reset_answer(yes);
        });
    } else {
        play("se003");
    }
}

void youriki_menu_t::raise(const skill_t& row, advance_info& input) {
    const int32_t id = valet->youriki_valet;
    // Taken before the rank changes, because report_valet_changes needs the old figures to compare
    // with.
    valet_snapshot_t before;
    valet_snapshot(before, id);
    if (!data::youriki_rank_up(id, row.steps).second) {
        play("se003");
        return;
    }
    if (auto* money = dynamic_cast<dynamic_money_viewer_t*>(money_viewer_of(*system))) money->refresh();
    play_flourish(*system);
    // The menu closes at the end of this method, so the new sheet and panel are held by the
    // callback of the change report, which lets them go when it runs.
    auto kept = std::make_shared<std::vector<std::shared_ptr<void>>>();
    if (balloon_viewer_t* balloon = balloon_of(system))
        keep_sheet(*kept, balloon->show_status(id, 3));
    if (auto panel = show_youriki_panel(id, 0)) kept->push_back(std::move(panel));
    (void)report_valet_changes(before, *system, [kept]() mutable { kept.reset(); });
    input.accept_input = 0;
    close_self();
}

void youriki_menu_t::reset_answer(bool yes) {
    const int32_t id = valet->youriki_valet;
    if (yes) {
        (void)data::set_valet_youriki_rank(id, 0);
        // The setter's result is dropped and the rank read back, so a reset that did not take hold
        // is treated like a no.
        if (data::valet_youriki_rank(id) == 0) {
            // The previews are built again before notice copies them, so the box keeps ones made
            // after the reset.
            announce_cursor();
            play("ef098");
            notice(format_with_name(182, id), [](youriki_menu_t& menu) { menu.close_self(); });
            return;
        }
    }
    announce_cursor();
}

void youriki_menu_t::preview(int32_t target, std::vector<std::shared_ptr<void>>& extras) {
    const int32_t id = valet->youriki_valet;
    if (balloon_viewer_t* balloon = balloon_of(system)) {
        keep_sheet(extras, balloon->show_status(id, 3));
        // The target is an absolute rank, the preview wants the difference: from rank 2 a target
        // of 5 gives 3, and the reset row's target of 0 gives -2.
        const int32_t gain = target - data::valet_youriki_rank(id);
        keep_sheet(extras, balloon->show_rank_preview(id, &gain, 3));
    }
    if (dynamic_youkon_viewer_t* viewer = youkon_viewer_of(system))
        extras.push_back(viewer->preview_change(-clamp_cost(data::youriki_rank_plan(id, current_rank, target).price)));
    if (auto panel = show_youriki_panel(id, target - data::valet_youriki_rank(id))) extras.push_back(std::move(panel));
}

void youriki_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    if (!value) return;
    if (value->holds<skill_t>()) {
        // A rank already reached previews as no change: at current rank 3 the row for rank 1 gives
        // target 3 and a difference of 0.
        preview(std::max(current_rank, value->get<skill_t>()->rank), extras);
        return;
    }
    const int64_t id = value->kind() == any::CAny::kInt64 ? value->int64() : 0;
    if (id == reset_id) {
        preview(0, extras);
        return;
    }
    // The back row and the refused reset cost nothing, so the viewer is asked for a change of 0.
    if (dynamic_youkon_viewer_t* viewer = youkon_viewer_of(system)) extras.push_back(viewer->preview_change(0));
    if (id == back_id)
        if (balloon_viewer_t* balloon = balloon_of(system))
            if (auto page = show_text_id(*balloon, back_id)) extras.push_back(std::move(page));
    if (id == back_id)
        if (auto panel = show_youriki_panel(valet->youriki_valet, 0)) extras.push_back(std::move(panel));
}

std::shared_ptr<youriki_menu_t> make_youriki_menu(system_t& system, menu_node_t& parent,
                                                  const youriki_menu_t::data_t& row) {
    if (!parent.system_alive()) return nullptr;
    auto sub = pre_shared::make_self<youriki_menu_t>(system, parent.lineage, row);
    // Without a widget there is nothing to show, so the submenu is dropped and the list row's
    // decide takes its failure path.
    if (!sub || !sub->widget) return nullptr;
    return sub;
}

}  // namespace dunvel::camp
