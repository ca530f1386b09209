/*
 * Lets the player rebind keys and pad buttons through three nested menus: a device choice, a list
 * of actions with their present keys, and a node that waits for the new key or button. Each opens
 * the next as a child and hands it the chosen device or action. They all change the one shared
 * KEYCFG instance, and a change is written out by save(). The waiting node does not take keys from
 * the menu's own events: its input() compares the present and previous device states each time it
 * runs.
 */
#include "camp/menus/key_config_menu.h"

#include "camp/menus/adapters.h"
#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_services.h"
#include "camp/valets/valet_lists.h"
#include "battle/main/bt_guide.h"
#include "battle/main/keycfg.h"
#include "data/bt_text.h"
#include "data/camp_io.h"
#include "data/text_format.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "ui/registry.h"
#include "ui/widget_menu.h"

#include <climits>
#include <string>

namespace dunvel::camp {

namespace key_config_detail {

constexpr D3DCOLOR heading_colour = 0xFF00FFFF, plain_colour = 0xFFFFFFFF, grey_colour = 0xFF808080;
// The first two menus use rows of 20, the waiting node rows of 25. The last two values size the
// action list only.
constexpr int32_t row_height = 20, default_row_height = 25, list_rows = 15, list_width = 380;
constexpr int escape = 0x1B, backspace = 0x08, space = 0x20;

// The high bit of a state byte means pressed, for keys and pad buttons alike.
bool down(BYTE state) { return (state & 0x80) != 0; }

string_t device_name(int32_t device) {
    return btText::text(0, device == key_config_base_t::keyboard ? key_config_menu_t::keyboard_id
                                                                : key_config_menu_t::pad_id);
}

bool dungeon_of(const menu_node_t& menu) { return menu.io_ref && menu.io_ref->is_in_dungeon(); }


// Closing can drop the last owner of the node, so callers hold a shared pointer to it and return
// without using the menu further. Clearing accept_input keeps the same input from acting again in
// handlers that check it.
void close_node(menu_node_t& node, advance_info& input, const char* sound) {
    menu_node_t::play(sound);
    input.accept_input = 0;
    (void)suicider::suicide(node);
}

}  // namespace key_config_detail

namespace kcd = key_config_detail;

// Folds a right-hand key onto its left-hand twin, so that a binding does not depend on the side:
// 0xA1, one of the Shift codes, becomes 0xA0. Other codes pass unchanged.
int32_t left_hand_key(int32_t key) {
    switch (key) {
    case 0xA1: return 0xA0;
    case 0xA3: return 0xA2;
    case 0xA5: return 0xA4;
    case 0x5C: return 0x5B;
    default: return key;
    }
}

// Builds the help for one action. The title falls back to the action's plain text when its variant
// 5 is empty. Returns null without a balloon viewer, and callers must allow for that.
std::shared_ptr<void> show_action_help(system_t* system, int32_t device, int32_t action) {
    balloon_viewer_t* balloon = balloon_of(system);
    if (!balloon) return nullptr;
    string_t title = btText::text_or(4, action, 5);
    if (title.empty()) title = btText::text(4, action);
    string_t body;
    // The help for action 1 depends on action 4: text 298 when action 4 has a key or button on
    // this device, 297 when it has none or no record exists.
    if (action == 1) {
        const data::KEYCFG::overlapable_t* fourth = data::KEYCFG::instance().binding(4);
        const bool bound = fourth && (device == key_config_base_t::keyboard ? fourth->key != 0 : fourth->button > 0);
        body = btText::text(0, bound ? 298 : 297);
    } else {
        body = btText::text_or(4, action, 1);
    }
    return show_text(*balloon, title, body, false, false);
}

// ---- the base

key_config_base_t::key_config_base_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
    : menu_node_t(self, system, lineage), config(&data::KEYCFG::instance()) {
    if (balloon_viewer_t* balloon = balloon_of(&system)) show_token = balloon->show_token();
}

key_config_base_t::~key_config_base_t() { show_token.reset(); }

// Changes the configuration in memory only; the caller has to call save(). A key of 0 unbinds the
// action. False means that the action has no record.
bool key_config_base_t::set_key(int32_t action, int32_t key) {
    // These eight actions live in an array of their own: action 53 goes to index 3. Their codes
    // are stored as given, without the left-hand folding used below.
    if (action >= 50 && action <= 57) {
        config->fixed_keys[size_t(action - 50)] = uint8_t(key);
        return true;
    }
    data::KEYCFG::overlapable_t* b = config->binding(action);
    if (!b) return false;
    b->key = uint8_t(left_hand_key(key));
    // Action 6 has a second record, which must carry the same key as the first; set_button() does
    // the same for the button.
    if (action == 6) config->binding(6, true)->key = b->key;
    return true;
}

// Takes a button counted from 0, or -1 to unbind, and stores it one higher so that 0 can mean
// none: button 4 is stored as 5, -1 as 0. Anything outside -1 to 31 is refused before the
// configuration is touched.
bool key_config_base_t::set_button(int32_t action, int32_t button) {
    if (button < -1 || button >= 32) return false;
    data::KEYCFG::overlapable_t* b = config->binding(action);
    if (!b) return false;
    b->button = int8_t(button < 0 ? 0 : button + 1);
    if (action == 6) config->binding(6, true)->button = b->button;
    return true;
}

// The overlaps are rebuilt from the changed bindings before they are written. A failed write is
// only logged, so the new bindings still hold in memory.
void key_config_base_t::save() {
    config->rebuild_overlaps();
    if (!config->save()) DV_LOG_WARNING << "the key configuration could not be written" << LOG::end_line;
}

// ---- the device choice

key_config_menu_t::key_config_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
    : key_config_base_t(self, system, lineage) {
    position = default_child_position();
    rebuild();
}

void key_config_menu_t::rebuild() {
    const bool dungeon = kcd::dungeon_of(*this);
    std::shared_ptr<menu_widget_t> out;
    build(out, kcd::row_height, position.first, position.second, -1, -1, 0, [dungeon](menu_widget_t& w, store_t&) {
        w.set_icon_strip("battle\\bt_icons16");
        w.add_text_row(btText::text(0, title_id).str(), any::CAny(), kcd::heading_colour,
                       menu2::CMenu2Item::state_unselectable);
        w.add_value_row(btText::text(0, keyboard_id).str(), std::string(), any::CAny(int64_t(keyboard)),
                        kcd::plain_colour);
        w.add_value_row(btText::text(0, pad_id).str(), std::string(), any::CAny(int64_t(pad)), kcd::plain_colour);
        // Both forms of the closing row carry close_value, so decide() and on_row() need not know
        // about the dungeon.
        if (dungeon)
            widget::menu::add_close_row(w, any::CAny(int64_t(close_value)));
        else
            w.add_value_row(btText::text(0, close_id).str(), std::string(), any::CAny(int64_t(close_value)),
                            kcd::plain_colour);
    });
}

void key_config_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    auto hold = shared_self();
    // A value that is no integer counts as close_value. Whatever is not one of the two devices
    // closes the menu.
    const int64_t v = value.kind() == any::CAny::kInt64 ? value.int64() : close_value;
    if (v == keyboard || v == pad) {
        // The view is measured before the child is made, so that it describes this menu as the
        // player left it.
        const store_t captured = menu_metrics(*this, widget.get());
        (void)opened_child(*this, captured, make_kc_targets_menu(*system, lineage, int32_t(v)), input);
        return;
    }
    kcd::close_node(*this, input, "se002");
}

void key_config_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    if (!value) return;
    balloon_viewer_t* balloon = balloon_of(system);
    if (!balloon) return;
    const int64_t v = value->kind() == any::CAny::kInt64 ? value->int64() : close_value;
    // The row's value is a device or close_value, not a text id, so it is translated here. 0
    // stands for a value without help.
    const int32_t id = v == keyboard ? keyboard_id : v == pad ? pad_id : v == close_value ? close_id : 0;
    if (id == 0) return;
    if (auto page = show_text_id(*balloon, id)) extras.push_back(std::move(page));
}

// ---- the action list

const std::array<kc_targets_menu_t::target_t, 32> kc_targets_menu_t::targets{{
    {2, -1},  {3, -1},  {4, -1},  {51, 2},  {50, 2},  {53, 2},  {52, 2},  {54, 2},  {57, 2},  {56, 2},  {55, 2},
    {1, -1},  {5, -1},  {6, -1},  {7, -1},  {8, -1},  {9, -1},  {10, -1}, {11, -1}, {12, -1}, {13, -1}, {14, -1},
    {100, 2}, {101, 2}, {102, 2}, {103, 2}, {104, 2}, {105, 2}, {106, 2}, {107, 2}, {108, 2}, {109, 2},
}};

kc_targets_menu_t::kc_targets_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                                     int32_t device)
    : key_config_base_t(self, system, lineage), device(device) {
    position = default_child_position();
    rebuild();
}

void kc_targets_menu_t::rebuild() {
    const bool dungeon = kcd::dungeon_of(*this);
    const uint32_t row_flags = device == keyboard ? keyboard_row_flags : 0;
    std::shared_ptr<menu_widget_t> out;
    build(out, kcd::row_height, position.first, position.second, kcd::list_rows, kcd::list_width, 1,
          [this, dungeon, row_flags](menu_widget_t& w, store_t&) {
              w.set_icon_strip("battle\\bt_icons16");
              // The heading is a pair whose right-hand item is empty, so each
              // key below stays on the row of its action. The cursor passes
              // it by, as it passes every caption row.
              auto heading = std::make_unique<menu2::CMenu2Item>(0, kcd::device_name(device).str(),
                                                                 kcd::heading_colour, any::CAny());
              heading->state |= menu2::CMenu2Item::state_unselectable;
              auto blank = std::make_unique<menu2::CMenu2Item>(0, std::string(), kcd::heading_colour, any::CAny());
              blank->state = 0x20000 | menu2::CMenu2Item::state_unselectable;
              w.add_row(std::move(heading), std::move(blank), any::CAny());
              const auto every_key = [](uint32_t) { return true; };
              for (const target_t& t : targets) {
                  // `excluded` names the device whose list leaves the action out: {51, 2} is
                  // skipped when device is 2, while {2, -1} stays for a device of 2. The rows
                  // follow the order of the table.
                  if (t.excluded == device) continue;
                  std::string keys_text = config->action_key_text(device, t.action, every_key);
                  // An action without a key shows a text for that, so its right-hand column is not
                  // left blank.
                  if (keys_text.empty()) keys_text = btText::text(0, unbound_id).str();
                  // The action's number is the row's value; on_row() and decide() read it back to
                  // find the action.
                  w.add_rich_row({btText::text(4, t.action).str(), keys_text, any::CAny(int64_t(t.action)),
                                  kcd::plain_colour, 0, row_flags});
              }
              w.add_rich_row({btText::text(0, reset_id).str(), std::string(), any::CAny(reset_value),
                              kcd::plain_colour, 0, 0});
              if (dungeon)
                  widget::menu::add_close_row(w, any::CAny(close_value));
              else
                  w.add_rich_row({btText::text(0, close_id).str(), std::string(), any::CAny(close_value),
                                  kcd::plain_colour, 0, 0});
          });
}

void kc_targets_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    if (!value) return;
    balloon_viewer_t* balloon = balloon_of(system);
    if (!balloon) return;
    // A value that is neither reset_value nor close_value is taken as an action's number.
    const int64_t v = value->kind() == any::CAny::kInt64 ? value->int64() : close_value;
    std::shared_ptr<void> page;
    if (v == reset_value)
        page = show_text_id(*balloon, reset_id);
    else if (v == close_value)
        page = show_text_id(*balloon, close_id);
    else
        page = show_action_help(system, device, int32_t(v));
    if (page) extras.push_back(std::move(page));
}

void kc_targets_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    auto hold = shared_self();
    const int64_t v = value.kind() == any::CAny::kInt64 ? value.int64() : close_value;
    if (v == close_value) {
        kcd::close_node(*this, input, "se002");
        return;
    }
    // Nothing is reset yet: the question opens over the list, and only its answer changes the
    // configuration.
    if (v == reset_value) {
        play("se001");
        ask_reset();
        return;
    }
    const store_t captured = menu_metrics(*this, widget.get());
    (void)opened_child(*this, captured, make_kc_reception_node(*system, lineage, device, int32_t(v)), input);
}

// Asks before resetting one device. The answer runs later, so it captures a shared pointer to the
// menu and does not rely on the caller's `hold`.
void kc_targets_menu_t::ask_reset() {
    const string_t name = kcd::device_name(device);
    // The help page moves into the answer's captures, so it lives as long as the answer does.
    std::vector<std::shared_ptr<void>> entries;
    if (balloon_viewer_t* balloon = balloon_of(system))
        if (auto page = show_text_id(*balloon, reset_id)) entries.push_back(std::move(page));
    auto self = std::static_pointer_cast<kc_targets_menu_t>(shared_self());
    // "No", and the notice after "yes": the cursor's row speaks again.
    const auto settle = [self] {
        // The system may have gone by the time the box is answered, so it is checked again before
        // the menu is used.
        if (self->system_alive()) self->announce_cursor();
    };
    auto answer = [self, entries = std::move(entries), name, settle](bool yes) {
        if (!yes) {
            settle();
            return;
        }
        if (self->device != keyboard && self->device != pad) {
            play("se003");
            return;
        }
        // The reset is saved before the list is rebuilt from it. The notice comes last, and
        // `settle` runs once it is done.
        self->config->reset_defaults(self->device);
        self->save();
        if (self->system_alive()) self->refresh();
        (void)services().notice_msgbox(btText::fill_text(btText::text(0, reset_done_id), {name.str()}), settle);
    };
    (void)services().query_msgbox(btText::fill_text(btText::text(0, reset_query_id), {name.str()}), string_t(),
                                  std::move(answer));
}

// ---- the reception node

kc_reception_node_t::kc_reception_node_t(const std::weak_ptr<camp::node_t>& self, system_t& system,
                                         const lineage_t& lineage, int32_t device, int32_t action)
    : key_config_base_t(self, system, lineage), inputter::node_t(input_order), device(device), action(action) {
    // Kept in a member so that the action's help stays up while the node waits.
    action_entry = show_action_help(&system, device, action);
    // Every key and button starts as held. The entries for Backspace, Space and buttons 1 and 2
    // are cleared once each is seen up, so the press that opened this node is not taken as the new
    // binding.
    held_keys.fill(1);
    held_buttons.fill(1);
    rebuild();
}

kc_reception_node_t::~kc_reception_node_t() { action_entry.reset(); }

void kc_reception_node_t::attach(bool own) {
    if (own)
        if (auto self = std::dynamic_pointer_cast<kc_reception_node_t>(shared_self()); self && system_alive())
            (void)system->inputters().push(std::shared_ptr<inputter::node_t>(self, static_cast<inputter::node_t*>(this)));
    key_config_base_t::attach(own);
}

// Tells whether the action has anything to clear on this device. 0 means unbound for keys, and
// buttons count from 1. The separate array of actions 50 to 57 is looked at for the keyboard only.
bool kc_reception_node_t::bound() const {
    if (device == keyboard && action >= 50 && action <= 57) return config->fixed_keys[size_t(action - 50)] != 0;
    const data::KEYCFG::overlapable_t* b = config->binding(action);
    if (!b) return false;
    return device == keyboard ? b->key != 0 : b->button > 0;
}

void kc_reception_node_t::rebuild() {
    const bool is_bound = bound();
    std::shared_ptr<menu_widget_t> out;
    build(out, kcd::default_row_height, INT_MIN, INT_MIN, -1, -1, 0, [this, is_bound](menu_widget_t& w, store_t& s) {
        w.set_icon_strip("battle\\bt_icons16");
        const int32_t heading = device == keyboard ? keyboard_heading_id : pad_heading_id;
        w.add_text_row(btText::fill_text(btText::text(0, heading), {btText::text(4, action).str()}).str(), any::CAny(),
                       kcd::heading_colour, menu2::CMenu2Item::state_unselectable);
        // An unbound action gets the negated value and a grey row. decide() does not match that
        // value and refuses it with "se003", while on_row() drops the sign and still shows the
        // help.
        w.add_value_row(btText::text(0, clear_id).str(), std::string(),
                        any::CAny(is_bound ? clear_value : -clear_value),
                        is_bound ? kcd::plain_colour : kcd::grey_colour);
        w.add_value_row(btText::text(0, cancel_id).str(), std::string(), any::CAny(cancel_value), kcd::plain_colour);
        // Row 0 is the unselectable heading, so the cursor starts on the clear row.
        s.cursor = 1;
    });
    // The key state is refreshed once the menu stands, before input() starts to compare states.
    input_services::devices().RefreshKeyState();
    // on_row() stays silent until this is set, so the cursor's first placement during the build
    // does not bring up a help page over the action's own.
    built = 1;
}

int32_t kc_reception_node_t::filter_input(int32_t id, bool, bool b) {
    if (device != keyboard) return 0;
    // Only the mouse reaches the menu; the keyboard's keys are the candidates.
    return b || key_reception_passes(id) ? id : -1;
}

void kc_reception_node_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool flag) {
    // While the keyboard is being bound, a choice without `flag` is dropped, so a key meant as the
    // new binding cannot also choose a row.
    if (device == keyboard && !flag) return;
    auto hold = shared_self();
    const int64_t v = value.kind() == any::CAny::kInt64 ? value.int64() : 0;
    if (v == cancel_value) {
        kcd::close_node(*this, input, "se002");
        return;
    }
    // The binding is cleared inside the condition itself, and only when the clear row was chosen.
    // If the setter refuses, nothing is saved and the node stays open.
    if (v == clear_value && (device == keyboard ? set_key(action, 0) : set_button(action, -1))) {
        save();
        kcd::close_node(*this, input, "se001");
        return;
    }
    play("se003");
}

void kc_reception_node_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    if (!value || !built || value->kind() != any::CAny::kInt64) return;
    // A cursor the pointer's automatic move put there is no choice of the player's.
    if (menu2::registry_services().auto_move_running()) return;
    balloon_viewer_t* balloon = balloon_of(system);
    if (!balloon) return;
    const int64_t v = value->int64() < 0 ? -value->int64() : value->int64();
    // While held_back is set the cancel row brings no help. A visit to the clear row lifts that.
    if (v == cancel_value && !held_back) {
        if (auto page = show_text_id(*balloon, int32_t(cancel_value))) extras.push_back(std::move(page));
    } else if (v == clear_value) {
        held_back = 0;
        if (auto page = show_text_id(*balloon, int32_t(clear_value))) extras.push_back(std::move(page));
    }
}

void kc_reception_node_t::input(advance_info& info) {
    if (!info.accept_input || !widget) return;
    // Either step can close this node, so it is kept alive until the step returns.
    auto hold = shared_self();
    if (device == keyboard)
        keyboard_step(info);
    else
        pad_step(info);
}

// Saves first, because closing can end the node.
void kc_reception_node_t::finish(advance_info& info) {
    save();
    kcd::close_node(*this, info, "se001");
}

void kc_reception_node_t::keyboard_step(advance_info& info) {
    const DIApplication& d = input_services::devices();
    // Escape cancels when it is released, so it is already up when the menu below takes over.
    if (kcd::down(d.keys_previous[kcd::escape]) && !kcd::down(d.keys[kcd::escape])) {
        kcd::close_node(*this, info, "se002");
        return;
    }
    // Starts at 1 because 0 is stored for an unbound key. Escape is left out and so cannot be
    // bound here.
    for (int k = 1; k < 256; ++k) {
        if (k == kcd::escape) continue;
        const bool now = kcd::down(d.keys[k]), before = kcd::down(d.keys_previous[k]);
        bool counted;
        // These two count on release. If Space is down when the node opens, its first release only
        // clears the held entry; the next press and release then bind it. Other keys count at
        // once, on the step from up to down.
        if (k == kcd::backspace || k == kcd::space) {
            if (held_keys[size_t(k)]) {
                if (!now) held_keys[size_t(k)] = 0;
                continue;
            }
            counted = before && !now;
        } else {
            counted = !before && now;
        }
        if (!counted) continue;
        // Status 1 accepts the key and lists the actions that must give it up, status 0 refuses it
        // with a notice naming the key, and any other status only plays "se003".
        const data::KEYCFG::check_t check = config->check_key(action, k);
        if (check.status == 1) {
            if (set_key(action, k)) {
                for (const int id : check.ids) (void)set_key(id, 0);
                // Actions 3 and 4 do not keep a key side by side: binding one here clears the
                // other.
                if (action == 3) (void)set_key(4, 0);
                if (action == 4) (void)set_key(3, 0);
                // Set a second time, so that the new key stands even if one of the clears above
                // touched this action.
                if (set_key(action, k)) {
                    finish(info);
                    return;
                }
            }
            // The loop goes on after a refusal, so another key pressed in the same step can still
            // be accepted.
            play("se003");
        } else if (check.status == 0) {
            (void)services().notice_msgbox(
                btText::fill_text(btText::text(0, refused_id), {btText::expand_key_guide(uint32_t(k))}), nullptr);
            play("se003");
        } else {
            play("se003");
        }
    }
}

void kc_reception_node_t::pad_step(advance_info& info) {
    const DIApplication& d = input_services::devices();
    for (int b = 0; b < 32; ++b) {
        const bool now = kcd::down(d.pad_buttons[b]), before = kcd::down(d.pad_buttons_previous[b]);
        bool counted;
        // Buttons 1 and 2, counted from 0, follow the rule of Backspace and Space: they must be
        // seen up once and then count on release.
        if (b == 1 || b == 2) {
            if (held_buttons[size_t(b)]) {
                if (!now) held_buttons[size_t(b)] = 0;
                continue;
            }
            counted = before && !now;
        } else {
            counted = !before && now;
        }
        // Conflicts are gathered before the new button is written. find_conflicts() is given the
        // stored form, so b = 4 is asked for as 5, while set_button() takes b itself and adds the
        // one.
        if (!counted) continue;
        std::vector<int> clashing;
        (void)config->find_conflicts(clashing, pad, action, b + 1);
        if (set_button(action, b)) {
            for (const int id : clashing) (void)set_button(id, -1);
            if (action == 3) (void)set_key(4, 0);
            if (action == 4) (void)set_key(3, 0);
            // Repeated after the clears for the same reason as with keys; only then is the result
            // saved and the node closed.
            if (set_button(action, b)) {
                finish(info);
                return;
            }
        }
        play("se003");
    }
}

// ---- factories

std::shared_ptr<key_config_menu_t> make_key_config_menu(system_t& system, const node_t::lineage_t& lineage) {
    auto menu = pre_shared::make_self<key_config_menu_t>(system, lineage);
    // A menu whose build left it without a widget is given up, so the caller gets either a menu
    // that can be shown or null. The other two factories keep the same rule.
    if (!menu || !menu->widget) return nullptr;
    return menu;
}

std::shared_ptr<kc_targets_menu_t> make_kc_targets_menu(system_t& system, const node_t::lineage_t& lineage,
                                                        int32_t device) {
    auto menu = pre_shared::make_self<kc_targets_menu_t>(system, lineage, device);
    if (!menu || !menu->widget) return nullptr;
    return menu;
}

std::shared_ptr<kc_reception_node_t> make_kc_reception_node(system_t& system, const node_t::lineage_t& lineage,
                                                            int32_t device, int32_t action) {
    auto node = pre_shared::make_self<kc_reception_node_t>(system, lineage, device, action);
    if (!node || !node->widget) return nullptr;
    return node;
}

}  // namespace dunvel::camp
