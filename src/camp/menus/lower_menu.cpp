/*
 * Builds the menu for the first item at the feet, or for the first other object when there is no
 * item, and carries out the chosen row. The constructor copies that item or object id and
 * rebuild() lets fill() turn it into rows, asking the feet_can_ functions which are enabled.
 * decide() maps a row's value to a feet operation on slot 0 and hands the result to refuse(),
 * while on_row() collects the balloon pages for the row under the cursor. The sign of a row's
 * value ties these together: decide() acts on positive ids only, whereas on_row() describes both
 * signs.
 */
#include "camp/menus/lower_menu.h"

#include "battle/main/battle_run.h"
#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_services.h"
#include "camp/facility.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/items/storage_menus.h"
#include "camp/items/target_menus.h"
#include "data/bt_text.h"
#include "data/skill_tables.h"

#include <cstdlib>
#include <utility>

namespace dunvel::camp {

namespace {

constexpr int32_t lower_row_height = 25;
// D3DCOLOR is alpha, red, green, blue from the top byte down, so these are opaque cyan, white and
// grey.
constexpr D3DCOLOR lower_title_colour = 0xFF00FFFF;
constexpr D3DCOLOR lower_enabled_colour = 0xFFFFFFFF;
constexpr D3DCOLOR lower_disabled_colour = 0xFF808080;
// The feet operations name the first item or object at the feet.
constexpr int32_t feet_slot = 0;

// The sign carries the enabled state to decide(): row 84 holds 84 when enabled and -84 when not,
// and -84 matches no case there.
void add_row(menu_widget_t& w, int32_t id, bool enabled) {
    w.add_text_row(btText::text(0, id).str(), any::CAny(int64_t(enabled ? id : -id)),
                   enabled ? lower_enabled_colour : lower_disabled_colour, 0);
}

bool has_text(int32_t id, int32_t variant) { return !btText::text_or(0, id, variant).empty(); }

}  // namespace

// feet_can_use: the item's skill is ready for the leader.
bool feet_can_use(io_t& io) { return io.item_record_ready(feet_slot); }
// feet_can_equip: it can be taken up and put on.
bool feet_can_equip(io_t& io) { return io.can_take_underfoot(feet_slot); }
// feet_can_act: it may be thrown.
bool feet_can_act(io_t& io) { return io.can_throw_record(feet_slot); }
// feet_can_pick: it fits the belongings.
bool feet_can_pick(io_t& io) { return io.can_pick_up(feet_slot); }
// feet_can_swap: a kind that can change places with a belonging.
bool feet_can_swap(io_t& io) { return io.item_kind_ok(feet_slot); }
// feet_can_touch: a trap lies there.
bool feet_can_touch(io_t& io) { return io.trap_underfoot(feet_slot); }

// Both item parameters are ignored.
io_t::result_id feet_use(io_t& io, const data::item_t*, const data::item_t*) {
    return io.use_underfoot_item(feet_slot, 0, 0, 0);
}

io_t::result_id feet_equip(io_t& io, bool&) { return io.equip_underfoot_item(feet_slot, 0, 0); }

io_t::result_id feet_act(io_t& io, bool&, int32_t mode) { return io.throw_underfoot_item(feet_slot, 0, 0, mode); }

// A refused pick-up leaves keep_open as the caller set it, so decide() still plays the refusal
// sound.
io_t::result_id feet_pick(io_t& io, bool& keep_open) {
    const io_t::result_id result = io.pick_up_item(feet_slot, 0);
    if (result != io_t::refused) keep_open = false;
    return result;
}

io_t::result_id feet_touch(io_t& io) { return io.set_off_trap(feet_slot); }

data::item_t::name_options_t title_name_options() {
    data::item_t::name_options_t options;
    options.a = 0;
    options.b = 5;
    options.c = 10;
    options.d = 3;
    options.e = 8;
    options.icon = true;
    options.level = true;
    options.full = false;
    return options;
}

// The 0 for other commands doubles as a test: on_row() and describe_action() use it to tell throw
// rows from the rest.
int32_t throw_action_skill(int32_t command) {
    switch (command) {
    case lower_menu_t::throw_id: return 0x10000020;
    case lower_menu_t::throw_far_id: return 0x10000029;
    case lower_menu_t::throw_near_id: return 0x1000002a;
    default: return 0;
    }
}

// Adds nothing without a balloon viewer or for a command that is not a throw. The item's own skill
// page is held back until the item is identified, so the help does not give away what it is.
void describe_action(system_t& system, int32_t command, const data::item_t& item,
                     std::vector<std::shared_ptr<void>>& extras) {
    balloon_viewer_t* balloon = balloon_of(&system);
    const int32_t skill = throw_action_skill(command);
    if (!balloon || skill == 0) return;
    if (auto page = show_skill_status(*balloon, skill, nullptr)) extras.push_back(std::move(page));
    if (!item.is_equipment() && item.is_identified() && info::find_skillinf(item.id))
        if (auto page = show_skill_status(*balloon, item.id, nullptr)) extras.push_back(std::move(page));
}

lower_menu_t::lower_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                           const feet_record_t& feet)
    : menu_node_t(self, system, lineage) {
    if (!feet.items.empty())
        item = std::make_shared<data::item_t>(feet.items.front());
    else if (!feet.objects.empty())
        object = feet.objects.front();
    // The tokens stay in viewers for the life of the menu; an object gets none.
    if (item && system.balloon_viewer) {
        balloon_view_t& balloon = *system.balloon_viewer;
        viewers.push_back(balloon.show_token());
        viewers.push_back(balloon.blur_token(0));
        viewers.push_back(balloon.item_status(*item, 0, 0));
    }
    // Must come before rebuild(), which reads position.
    position = default_child_position();
    rebuild();
}

lower_menu_t::~lower_menu_t() {
    // The balloon entries were made from *item, so they go first.
    viewers.clear();
    item.reset();
}

void lower_menu_t::rebuild() {
    // Reset before fill(), which clears it again when it adds an equip row.
    keep_rows = 1;
    std::shared_ptr<menu_widget_t> out;
    build(out, lower_row_height, position.first, position.second, -1, -1, 0,
          [this](menu_widget_t& w, store_t&) { fill(w); });
}

void lower_menu_t::fill(menu_widget_t& w) {
    io_t* io = io_ref;
    if (item) {
        w.set_caption(item->long_name(title_name_options()).str(), lower_title_colour);
        // An item of type 6 gets neither a use nor an equip row. Without an item-action interface
        // the rows are still added, all disabled.
        if (!(item->info && item->info.type() == 6)) {
            if (item->is_equipment()) {
                add_row(w, equip_id, io && feet_can_equip(*io));
                keep_rows = 0;
            } else {
                add_row(w, use_id, io && feet_can_use(*io));
            }
        }
        const bool act = io && feet_can_act(*io);
        add_row(w, throw_id, act);
        add_row(w, throw_near_id, act);
        add_row(w, throw_far_id, act);
        add_row(w, pick_id, io && feet_can_pick(*io));
        add_row(w, swap_id, io && feet_can_swap(*io));
    } else if (object) {
        w.set_caption(btText::text(1, *object).str(), lower_title_colour);
        add_row(w, touch_id, io && feet_can_touch(*io));
    }
    // Added directly with a positive value, so it can be chosen even when io is null or nothing
    // lies at the feet.
    w.add_text_row(btText::text(0, back_id).str(), any::CAny(int64_t(back_id)), lower_enabled_colour, 0);
}

// Called for successes too: apply_result() gets the result first, and the notice with text variant
// 3 appears only when it returns false.
void lower_menu_t::refuse(int32_t value, int32_t result, advance_info& input) {
    if (!apply_result(result, input)) (void)services().notice_msgbox(btText::text_or(0, value, 3), {});
}

void lower_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool flag) {
    // Keeps this node alive until decide() returns, even if the action closes the menu.
    auto hold = shared_self();
    const bool integer = value.kind() == any::CAny::kInt64;
    // A value that is not an integer becomes 0, which is no row's id and ends in the refusal
    // below.
    const int32_t v = integer ? int32_t(value.int64()) : 0;
    // Handled before io is looked at, so leaving works without an interface.
    if (v == back_id) {
        cancel(input, flag);
        return;
    }
    io_t* io = io_ref;
    bool keep_open = true;
    bool matched = io != nullptr;
    io_t::result_id result = io_t::refused;
    if (matched && item) {
        switch (v) {
        case use_id: {
            // Sub-kinds 1, 3 and 6 need a target first: a further menu opens and nothing is used
            // yet. Other items are used at once.
            const int32_t sub_kind = special_sub_kind(*item);
            if (sub_kind == 1 || sub_kind == 3 || sub_kind == 6) {
                (void)open_itemlike_menu(*this, make_target_plugin(*system, sub_kind, 0, -1, item), input);
                return;
            }
            result = feet_use(*io, nullptr, nullptr);
            break;
        }
        case equip_id: result = feet_equip(*io, keep_open); break;
        case throw_id: result = feet_act(*io, keep_open, 0); break;
        case throw_far_id: result = feet_act(*io, keep_open, 1); break;
        case throw_near_id: result = feet_act(*io, keep_open, 2); break;
        case pick_id: result = feet_pick(*io, keep_open); break;
        case swap_id: {
            // The title's options, except that b is 3 instead of 5.
            data::item_t::name_options_t options = title_name_options();
            options.b = 3;
            // The storage's swap list.
            (void)open_itemlike_menu(*this, make_swap_plugin(*system, *item, item->long_name(options)), input);
            return;
        }
        // Disabled rows land here, for example -84 for a throw.
        default: matched = false; break;
        }
    } else if (matched && object && v == touch_id) {
        result = feet_touch(*io);
        // Keeps the sound below from playing, whatever the result.
        keep_open = false;
    } else {
        matched = false;
    }
    if (!matched) {
        play("se003");
        refuse(v, io_t::refused, input);
        return;
    }
    if (result >= 0) battle::refresh_status_window(false, false, false);
    // Here keep_open decides only whether a sound is played; a successful pick-up and a touched
    // trap stay silent.
    if (keep_open) play(result != io_t::refused ? "se001" : "se003");
    refuse(v, result, input);
}

void lower_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& out) {
    if (!value || value->kind() != any::CAny::kInt64) return;
    const int32_t v = int32_t(value->int64());
    balloon_view_t* balloon = system->balloon_viewer.get();
    auto* commands = dynamic_cast<command_facilitator_t*>(facilitator_ref);
    if (commands && commands->shows_balloon_help() && balloon)
        if (auto help = balloon->help(v)) out.push_back(std::move(help));
    // Drops the sign, so a disabled row is described like an enabled one: -84 and 84 both give 84.
    const int32_t command = std::abs(v);
    if (item) {
        // Use and equip details are shown for identified items only; the throw rows have no such
        // condition here, as describe_action() checks it for the item's own skill.
        if (command == use_id && !item->is_equipment() && item->is_identified()) {
            const belongings_item_data_t row(system, *item, -1);
            row.show_item(out, 0);
        } else if (command == equip_id && system->status_viewer && item->is_identified()) {
            if (auto preview = system->status_viewer->preview_equipment(*item, 1, 0)) out.push_back(std::move(preview));
        } else if (throw_action_skill(command) != 0) {
            describe_action(*system, command, *item, out);
        }
    }
    // Commands without a text variant 1 get no further page.
    if (!has_text(command, 1) || !balloon) return;
    balloon_viewer_t* real = balloon_of(system);
    if (item && real) {
        if (auto page = show_item_action_status(*real, command, *item)) out.push_back(std::move(page));
    } else if (!item) {
        if (auto page = balloon->help(command)) out.push_back(std::move(page));
    }
}

void lower_menu_t::switch_player(int32_t member) {
    // keep_rows is 0 only while an equip row is listed, so only equipment takes the refresh()
    // path.
    if (keep_rows)
        menu_node_t::switch_player(member);
    else
        refresh();
}

}  // namespace dunvel::camp
