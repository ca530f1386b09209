/*
 * Shows the configuration menu and routes its rows to key settings, options, the settings dialog,
 * leaving or closing. Rows carry their text id as an integer value, and that one number selects
 * the caption, the balloon help and the branch in `decide`. Child menus replace this one through
 * `opened_child`, which receives the view captured beforehand. Leaving ends in `apply_result`,
 * either with a result the script's camp picks up or with the one the game side answers.
 */
#include "camp/menus/config_menu.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/facilities.h"
#include "camp/menus/key_config_menu.h"
#include "camp/menus/option_menu.h"
#include "camp/valets/valet_lists.h"
#include "data/bt_text.h"
#include "data/camp_io.h"
#include "engine/core_services.h"
#include "engine/input_services.h"
#include "platform/win32.h"
#include "ui/widget_menu.h"

namespace dunvel::camp {

namespace config_menu_detail {
constexpr D3DCOLOR heading_colour = 0xFF00FFFF, plain_colour = 0xFFFFFFFF;
constexpr int32_t row_height = 20;
}  // namespace config_menu_detail

namespace cfd = config_menu_detail;

// The position must be set before `rebuild`, which reads it; later rebuilds reuse it, so the menu
// stays in place.
config_menu_t::config_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
    : menu_node_t(self, system, lineage) {
    if (balloon_viewer_t* balloon = balloon_of(&system)) show_token = balloon->show_token();
    position = default_child_position();
    rebuild();
}

config_menu_t::~config_menu_t() { show_token.reset(); }

void config_menu_t::rebuild() {
    const bool dungeon = io_ref && io_ref->is_in_dungeon();
    std::shared_ptr<menu_widget_t> out;
    build(out, cfd::row_height, position.first, position.second, -1, -1, 0, [dungeon](menu_widget_t& w, store_t&) {
        w.set_icon_strip("battle\\bt_icons16");
        // The heading has an empty value and cannot be selected, so the cursor skips it and
        // `decide` gets no id from it.
        w.add_text_row(btText::text(0, title_id).str(), any::CAny(), cfd::heading_colour,
                       menu2::CMenu2Item::state_unselectable);
        for (const int32_t id : {keys_id, options_id, dialog_id, leave_id})
            w.add_value_row(btText::text(0, id).str(), std::string(), any::CAny(int64_t(id)), cfd::plain_colour);
        // In the dungeon closing is offered as the close row, elsewhere as an ordinary last row.
        // Both carry `close_id`, so `decide` needs no distinction.
        if (dungeon)
            widget::menu::add_close_row(w, any::CAny(int64_t(close_id)));
        else
            w.add_value_row(btText::text(0, close_id).str(), std::string(), any::CAny(int64_t(close_id)),
                            cfd::plain_colour);
    });
}

void config_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    // The heading's empty value stops here, before its kind could be misread as a text id.
    if (!value || value->kind() != any::CAny::kInt64 || value->int64() == 0) return;
    if (balloon_viewer_t* balloon = balloon_of(system))
        if (auto page = show_text_id(*balloon, int32_t(value->int64()))) extras.push_back(std::move(page));
}

void config_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool flag) {
    auto hold = shared_self();
    // A value that is not an integer becomes 0 and falls to the default branch with the refusal
    // sound.
    const int64_t v = value.kind() == any::CAny::kInt64 ? value.int64() : 0;
    switch (v) {
    case close_id:
        play("se002");
        input.accept_input = 0;
        (void)suicider::suicide(*this);
        return;
    case keys_id:
    case options_id: open(int32_t(v), input); return;
    // Posting returns at once, and the window handles the command later from its message queue,
    // outside this input step.
    case dialog_id: core_services::shell().PostMainWindowMessage(WM_COMMAND, settings_dialog_command, 0); return;
    case leave_id: leave(input, flag); return;
    default: play("se003"); return;
    }
}

// With a pad ready the key menu opens; without one that step is skipped and the keyboard's targets
// open directly. A null child is passed on for `opened_child` to deal with.
void config_menu_t::open(int32_t id, advance_info& input) {
    const store_t captured = menu_metrics(*this, widget.get());
    std::shared_ptr<menu_node_t> child;
    if (id == options_id)
        child = make_any_config_menu(*system, lineage);
    else if (input_services::devices().PadDeviceReady())
        child = make_key_config_menu(*system, lineage);
    else
        child = make_kc_targets_menu(*system, lineage, key_config_base_t::keyboard);
    (void)opened_child(*this, captured, child, input);
}

void config_menu_t::leave(advance_info& input, bool flag) {
    auto* camp = dynamic_cast<camp_t*>(facilitator_ref);
    if (camp && camp->from_script) {
        // Written before the menus close, so the result is already there when the camp ends.
        camp->result = left_result;
        play("se001");
        input.accept_input = 0;
        (void)apply_result(close_all_menus, input);
        return;
    }
    // Without a game side to ask, leaving counts as refused: the sound plays, the input stays
    // unconsumed and the menu remains.
    const io_t::result_id result = io_ref ? io_ref->leave(input, flag) : io_t::refused;
    if (result == io_t::refused) {
        play("se003");
        return;
    }
    input.accept_input = 0;
    (void)apply_result(result, input);
}

std::shared_ptr<config_menu_t> make_config_menu(system_t& system, const node_t::lineage_t& lineage) {
    auto menu = pre_shared::make_self<config_menu_t>(system, lineage);
    // A menu whose rows could not be built has no widget, so callers get null instead of a menu
    // that shows nothing.
    if (!menu || !menu->widget) return nullptr;
    return menu;
}

}  // namespace dunvel::camp
