/*
 * Lists the valets with their youkon totals and runs the submenu that distributes a valet's youkon
 * or takes it back. Choosing a valet makes the submenu beside the list; its rows open previews as
 * the cursor reaches them and act when chosen. Taking back asks for confirmation, then empties the
 * valet's three slots and adds their sum to the party's count. The list and the submenu both
 * depend on the valet's total, so refreshing the submenu refreshes the list as well.
 */
#include "camp/valets/youkon_menu.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_services.h"
#include "camp/valets/distribute_menu.h"
#include "camp/viewers/money_viewer.h"
#include "camp/viewers/unit_status.h"
#include "camp/valets/valet_changes.h"
#include "camp/valets/valet_panels.h"
#include "data/bt_text.h"
#include "data/game_services.h"
#include "data/sections.h"
#include "data/valets.h"

#include <algorithm>
#include <limits>
#include <cmath>

namespace dunvel::camp {

namespace youkon_menu_detail {

constexpr D3DCOLOR sub_yellow = 0xFFFFFF00, sub_white = 0xFFFFFFFF, sub_grey = 0xFF808080;

// The sheet whose points line shows the valet's youkon total.
void youkon_sheet(balloon_viewer_t& balloon, int32_t valet, std::vector<std::shared_ptr<void>>& extras) {
    keep_sheet(extras, balloon.show_youkon_reset(valet, &data::valet_youkon_slots(valet), 2));
}

}  // namespace youkon_menu_detail

using namespace youkon_menu_detail;

// ---- rows and list

std::optional<string_t> youkon_menu_t::data_t::value_text() const {
    // Index 4 is used throughout as the valet's total, while 1 to 3 are the single slots.
    return decimal_text(data::valet_youkon(youkon_valet, 4));
}

int32_t youkon_menu_t::data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                      bool) const {
    // The view is captured before the submenu is made but stored only once it exists, so a failed
    // opening leaves the menu's store untouched.
    const menu_node_t::store_t captured = menu_metrics(menu, menu.widget.get());
    std::shared_ptr<youkon_sub_menu_t> sub;
    if (menu.system_alive()) sub = make_youkon_sub_menu(*menu.system, menu, youkon_valet);
    if (!sub) {
        menu_node_t::play("se003");
        return -1;
    }
    menu.store = captured;
    input.accept_input = 0;
    if (menu.widget) highlight_cursor_row(*menu.widget);
    menu_node_t::play("se001");
    return menu_node_t::keep;
}

void youkon_menu_t::data_t::status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t* balloon) const {
    if (balloon) keep_sheet(extras, balloon->show_status(youkon_valet, 2));
    if (balloon_viewer_t* own = balloon_of(system)) youkon_sheet(*own, youkon_valet, extras);
    // Slot 4 is outside 1 to 3, so the panel lists all three slots; with no changes and direction
    // 0 nothing is coloured as a preview.
    if (auto panel = show_youkon_panel(youkon_valet, 4, nullptr, 0)) extras.push_back(std::move(panel));
}

youkon_menu_t::plugin_t::plugin_t(system_t* system) : base_valets_menu_t::plugin_t(system) {
    // With no system, or with a money viewer of another type, race stays empty and the list works
    // without it.
    auto* viewer = system ? dynamic_cast<dynamic_youkon_viewer_t*>(money_viewer_of(*system)) : nullptr;
    if (viewer) race = viewer->show_race(std::make_shared<int32_t>(dynamic_youkon_viewer_t::party_race), true);
}

// Released in the destructor's body, so the race display goes before the other members and the
// base class are destroyed.
youkon_menu_t::plugin_t::~plugin_t() { race.reset(); }

string_t youkon_menu_t::plugin_t::title() { return btText::text(0, 54); }

std::optional<string_t> youkon_menu_t::plugin_t::page_text() { return btText::text(0, 144); }

void youkon_menu_t::plugin_t::make_valet_row(std::unique_ptr<itemlike_data_t>& out, itemlike_menu_t&,
                                             int32_t valet) {
    out = std::make_unique<data_t>(system, race, valet);
}

// ---- the submenu

std::pair<int32_t, int32_t> position_beside_cursor(const node_t::lineage_t& lineage, int32_t dx, int32_t rows) {
    // Searches from the nearest ancestor outwards and takes the first live menu that has a widget;
    // expired nodes and nodes that are not menus are passed over.
    for (auto it = lineage.rbegin(); it != lineage.rend(); ++it) {
        const std::shared_ptr<node_t> node = it->lock();
        auto* menu = dynamic_cast<menu_node_t*>(node.get());
        if (!menu || !menu->widget) continue;
        menu_widget_t& w = *menu->widget;
        // For a list at x 100 and 200 wide, dx 23 gives 100 + 200 - 7 + 23 = 316. With its rows
        // starting at y 133, a row height of 24 and the cursor on the third visible row, y is 133
        // + 48 = 181.
        const double x = double(w.x()) + double(w.width()) - 7.0 + dx;
        const double y = double(w.list().position[1]) + double(w.cursor_row_on_screen() + rows) * double(w.row_height);
        return {int32_t(std::nearbyint(x)), int32_t(std::nearbyint(y))};
    }
    // Both values at INT_MIN mean that no menu was found to stand beside.
    return {INT_MIN, INT_MIN};
}

youkon_sub_menu_t::youkon_sub_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                                     int32_t valet)
    : menu_node_t(self, system, lineage), valet(valet) {
    // Just right of the list, as a child menu stands, so that neither the
    // list's souls column nor its title reads through the valet's commands.
    position = position_beside_cursor(this->lineage, 23, 0);
    // Must follow the assignment above, because rebuild passes position on to build.
    rebuild();
}

youkon_sub_menu_t::~youkon_sub_menu_t() = default;

void youkon_sub_menu_t::rebuild() {
    std::shared_ptr<menu_widget_t> out;
    build(out, 25, position.first, position.second, -1, -1, 0, [this](menu_widget_t& w, store_t&) {
        // Each row carries its text id as its value, and on_row and decide tell the rows apart by
        // that number.
        const auto row = [&w](int32_t id, D3DCOLOR colour) {
            w.add_text_row(btText::text(0, id).str(), any::CAny(int64_t(id)), colour);
        };
        row(distribute_id, sub_yellow);
        // Grey is only a colour here: the row can still be chosen, and decide then answers with a
        // notice.
        row(take_back_id, data::valet_youkon(valet, 4) > 0 ? sub_white : sub_grey);
        row(back_id, sub_white);
    });
}

void youkon_sub_menu_t::refresh() {
    // The list is the entry before the last in the lineage; the size check keeps the index from
    // wrapping below 0. It is refreshed first, and only while it is alive and has a widget,
    // because its number column shows the total this submenu can change.
    if (lineage.size() >= 2)
        if (const auto list = std::dynamic_pointer_cast<menu_node_t>(lineage[lineage.size() - 2].lock());
            list && list.get() != this && list->widget)
            list->refresh();
    menu_node_t::refresh();
}

void youkon_sub_menu_t::take_back_views(std::vector<std::shared_ptr<void>>& extras) {
    // The sheet gets a raw pointer to this array, so the array goes into extras to live alongside
    // the sheet's handle. Slots of 3, 0 and 2 become -3, 0 and -2, while the party's preview is
    // given the total as a gain of 5.
    auto negated = std::make_shared<std::array<int32_t, 4>>(data::valet_youkon_slots(valet));
    for (int32_t& v : *negated) v = -v;
    extras.push_back(negated);
    if (auto* money = dynamic_cast<dynamic_money_viewer_t*>(money_viewer_of(*system))) {
        extras.push_back(money->preview_change(0));
        if (auto* youkon = dynamic_cast<dynamic_youkon_viewer_t*>(money))
            extras.push_back(youkon->preview_youkon_change(data::valet_youkon(valet, 4)));
    }
    // A valet with nothing left to take back shows its sheet as it stands.
    const bool holds = std::any_of(negated->begin(), negated->end(), [](int32_t v) { return v != 0; });
    if (balloon_viewer_t* balloon = balloon_of(system)) {
        keep_sheet(extras, balloon->show_youkon_change(valet, holds ? negated.get() : nullptr, 4, 0));
    }
}

void youkon_sub_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    if (!value || value->kind() != any::CAny::kInt64) return;
    const auto id = int32_t(value->int64());
    if (id == take_back_id) {
        take_back_views(extras);
    } else if (id == distribute_id) {
        if (balloon_viewer_t* balloon = balloon_of(system)) youkon_sheet(*balloon, valet, extras);
        if (auto panel = show_youkon_panel(valet, 4, nullptr, 0)) extras.push_back(std::move(panel));
    } else if (balloon_viewer_t* balloon = balloon_of(system)) {
        if (auto page = show_text_id(*balloon, id)) extras.push_back(std::move(page));
    }
}

void youkon_sub_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    const int32_t id = value.kind() == any::CAny::kInt64 ? int32_t(value.int64()) : 0;
    if (id == back_id) {
        play("se002");
        input.accept_input = 0;
        // Keeps this node alive until the return, as removing it from the tree may drop the last
        // other reference.
        auto hold = shared_self();
        (void)suicider::suicide(*this);
        return;
    }
    if (id == distribute_id) {
        // Taken before the child is made, and stored below only if that succeeds.
        const store_t captured = menu_metrics(*this, widget.get());
        if (make_distribute_menu(*system, *this, valet)) {
            store = captured;
            if (widget) highlight_cursor_row(*widget);
            play("se001");
            input.accept_input = 0;
        } else {
            play("se003");
        }
        return;
    }
    if (id == take_back_id) {
        // The previews live in a shared list that the callbacks below hold, so they stay open
        // while the message or question is up, even if the menu drops its own extras.
        auto views = std::make_shared<std::vector<std::shared_ptr<void>>>();
        take_back_views(*views);
        if (data::valet_youkon(valet, 4) < 1) {
            // The box holds the menu weakly: it does not keep a closed menu alive, and the refresh
            // is skipped if the menu has gone.
            std::weak_ptr<node_t> weak = weak_from_this();
            (void)services().notice_msgbox(btText::text(0, 152), [weak, views]() mutable {
                if (const std::shared_ptr<node_t> n = weak.lock())
                    if (auto* m = dynamic_cast<menu_node_t*>(n.get())) m->refresh();
                // Lets the previews go after the refresh, even if the callback object itself is
                // kept longer.
                views.reset();
            });
            play("se003");
            return;
        }
        if (widget) highlight_cursor_row(*widget);
        const int32_t target = valet;
        // The callback uses a copy of the valet's number and not this, so it does not depend on
        // the submenu being alive. It holds views only to keep the previews open.
        distribute_menu_t::confirm(*this, valet, 148, [target, views]() { take_back_youkon(target); }, false);
        return;
    }
    play("se003");
}

std::shared_ptr<youkon_sub_menu_t> make_youkon_sub_menu(system_t& system, menu_node_t& parent, int32_t valet) {
    if (!parent.system_alive()) return nullptr;
    auto sub = pre_shared::make_self<youkon_sub_menu_t>(system, parent.lineage, valet);
    // A submenu without a widget counts as not made, and the list's decide then plays the failure
    // sound.
    if (!sub || !sub->widget) return nullptr;
    return sub;
}

// ---- taking back

int32_t party_youkon() { return data::ivalue(4); }

void take_back_youkon(int32_t valet) {
    // The sound comes before the checks, so it also plays for a valet without a record or with
    // empty slots.
    menu_node_t::play("ef098");
    data::valet_t* record = data::valet_record(valet);
    if (!record) return;
    data::valets_mut();
    // Summed in 64 bits and cut to the largest int32_t when stored: a party count of 2147483000
    // plus 1000 ends at 2147483647 instead of wrapping to a negative number.
    int64_t sum = 0;
    for (int32_t s = 1; s <= 3; ++s) {
        sum += record->youkon[size_t(s)];
        record->youkon[size_t(s)] = 0;
    }
    // With nothing taken back, the party's count is not written.
    if (sum == 0) return;
    const int64_t raised = int64_t(party_youkon()) + sum;
    (void)data::set_youkon(int32_t(std::min<int64_t>(raised, std::numeric_limits<int32_t>::max())));
}

}  // namespace dunvel::camp
