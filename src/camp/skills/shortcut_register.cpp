/*
 * Packs and unpacks the saved shortcut words, finds which slot's key was pressed, judges whether
 * an entry may go into a slot, and runs the menu and balloon that edit one slot. A row's value
 * passes through choice_of, and the resulting choice drives both the preview in on_row and the
 * write in decide, so what the balloon shows and what a decision stores follow the same test. That
 * test reads the two flags that rebuild computes, which must therefore be set before a row is
 * judged. Pressing another slot's key does not alter the open menu: a new one is opened over the
 * same caller and the old one removes itself.
 */
#include "camp/skills/shortcut_register.h"

#include "battle/main/keycfg.h"
#include "camp/viewers/balloon_texts.h"
#include "camp/camp_services.h"
#include "camp/viewers/viewer_makers.h"
#include "data/bt_text.h"
#include "data/item.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/text_format.h"
#include "engine/input.h"
#include "engine/input_services.h"
#include "ui/font_text.h"
#include "ui/widget.h"
#include "ui/widget_boxes.h"

#include <cstdio>

namespace dunvel::camp {

namespace shortcut_register_detail {

string_t entry_name(int32_t id) { return btText::text(1, id); }

// Label 3 and the name "X" give "3 X". Sixteen bytes are enough for any 32-bit label: at most 11
// characters, the space and the terminator.
string_t numbered(int32_t label, const string_t& name) {
    char head[16];
    std::snprintf(head, sizeof head, "%d ", int(label));
    return string_t(std::string(head) + std::string(name.view()));
}

}  // namespace shortcut_register_detail

namespace srd = shortcut_register_detail;

// ---- the slot table

shortcut_entry_t shortcut_slot(int32_t slot) {
    if (slot < 0 || slot >= shortcut_slot_count) return {0, 0};
    // Going through uint64_t makes the right shift fill with zeros, so both halves come back as
    // the exact 32 bits stored, negative values included.
    const uint64_t v = uint64_t(data::kdl_shortcuts_get().value[size_t(slot)]);
    return {int32_t(uint32_t(v)), int32_t(uint32_t(v >> 32))};
}

bool set_shortcut_slot(int32_t slot, shortcut_entry_t entry) {
    if (slot < 0 || slot >= shortcut_slot_count) return false;
    auto& table = data::kdl_shortcuts_get();
    // Each half is narrowed to uint32_t before widening. Without that, a negative id would
    // sign-extend and overwrite the extra in the high half. The entry {0x10000001, 3} becomes
    // 0x0000000310000001.
    table.value[size_t(slot)] = int64_t((uint64_t(uint32_t(entry.second)) << 32) | uint32_t(entry.first));
    table.blob_valid = 0;
    return true;
}

// The lowest slot wins when several keys hit at once, and a hit in the key configuration ends the
// search before the pad chords are looked at.
int32_t shortcut_key_index() {
    data::KEYCFG& keys = data::KEYCFG::instance();
    const data::KEYCFG::enables_t enables = data::KEYCFG::device_enables(true);
    for (int32_t i = 0; i < data::KEYCFG::kShortcutCount; ++i)
        if (keys.shortcuts[i].test_action(enables, false).hit) return i;
    const int state = input_info::pad_state();
    // In any other pad state the plain buttons must not count as shortcuts.
    if (state != 1 && state != 2) return -1;
    const auto& devices = input_services::devices();
    // In state 2, button 3 gives 5 + 3 = 8, the slot labelled 9.
    const int32_t base = state == 1 ? 0 : 5;
    for (unsigned button = 0; button < 4; ++button)
        if (devices.IsPadTriggered(button)) return base + int32_t(button);
    if (devices.IsPadTriggered(4) || devices.IsPadTriggered(5)) return base + 4;
    return -1;
}

// The top byte of the id selects the rule; an empty entry is refused before that. Missing data
// rows count as permission, so a refusal always rests on a row that was found.
bool shortcut_registrable(shortcut_entry_t entry) {
    const int32_t id = entry.first;
    if (id == 0) return false;
    switch (uint32_t(id) >> 24) {
    case 0x02: {
        const info::unitinf_t row = info::find_unitinf(id);
        if (!row) return true;
        // The item is made from the row alone. The entry's extra is not read, so the same
        // equipment id gets the same answer whatever its extra. A result of 0 from can_use_with is
        // the one that permits.
        const data::item_t made(row, 0);
        // Goods are for everyone; equipment only for an owner who can wear it.
        return !made.is_equipment() || made.can_use_with(shortcut_owner) == 0;
    }
    case 0x10: {
        // These four ids pass without a look at the owner's master record.
        if (id == 0x10000001 || id == 0x10000050 || id == 0x10000051 || id == 0x10000052) return true;
        const info::masterinf_t master = info::find_masterinf(shortcut_owner);
        if (!master) return true;
        for (size_t i = 0; i < info::masterinf_t::skill_count; ++i)
            if (master.skill(i).skill_id() == id) return true;
        return false;
    }
    default: return true;
    }
}

// ---- the viewer

shortcut_viewer_t::shortcut_viewer_t(system_t& system, int32_t x, int32_t y, int32_t unit, int32_t slot,
                                     shortcut_entry_t entry)
    : base_viewer_t(system, layer), unit(unit), slot(slot), entry(entry) {
    root->transform = draw::make_translation(float(x), float(y - 143));
    auto box = std::make_shared<widget::balloon_box_t>(widget::rect_t{0.0f, 0.0f, 240.0f, 260.0f});
    nodes.push_back(box);
    (void)root->push(box);
    nodes.push_back(add_line(0, btText::text(0, title_id), title_colour));
    // For any other unit the balloon keeps just its box and title, and preview adds nothing
    // either.
    if (unit != shortcut_owner) return;
    for (int32_t i = 0; i < shortcut_slot_count; ++i) {
        // The edited slot's line is left out here because preview supplies it; drawing both would
        // put two texts on the same spot.
        if (i == slot) continue;
        const int32_t id = shortcut_slot(i).first;
        const string_t name = id != 0 ? srd::entry_name(id) : btText::text(0, empty_id);
        nodes.push_back(add_line(i + 1, srd::numbered(shortcut_label(i), name), line_colour));
    }
}

std::shared_ptr<draw::node_t> shortcut_viewer_t::add_line(int32_t line, const string_t& text, uint32_t colour) {
    auto w = std::make_shared<widget::font_text_t>(20u, D3DXVECTOR2(0.0f, float(24 * line + 20)), colour, 1.0);
    w->set_text_copy(text);
    w->set_align(-1, -1);
    (void)root->push(w);
    return w;
}

// The returned line is not added to nodes, unlike the fixed lines, so the caller's handle decides
// how long it is shown. Dropping the old handle is what lets a new preview take its place.
std::shared_ptr<void> shortcut_viewer_t::preview(int32_t choice) {
    if (unit != shortcut_owner) return nullptr;
    string_t name;
    uint32_t colour = preview_colour;
    if (choice == 76 || choice == 78) {
        name = entry.first != 0 ? srd::entry_name(entry.first) : btText::text(0, empty_id);
    } else if (choice == 77 || choice == 79) {
        name = btText::text(0, empty_id);
    } else {
        // Reads the table at the time of the call, so the line shows what is stored now, in the
        // colour of the other slots.
        const int32_t id = shortcut_slot(slot).first;
        name = id != 0 ? srd::entry_name(id) : btText::text(0, empty_id);
        colour = line_colour;
    }
    return add_line(slot + 1, srd::numbered(shortcut_label(slot), name), colour);
}

// ---- the register menu

register_shortcut_menu_t::register_shortcut_menu_t(const std::weak_ptr<camp::node_t>& self, system_t& system,
                                                   const lineage_t& lineage, int32_t slot, shortcut_entry_t entry,
                                                   std::weak_ptr<camp::node_t> caller)
    : menu_node_t(self, system, lineage), slot(slot), entry(entry), caller(std::move(caller)) {
    // The initialisers must have set slot and entry by now, since rebuild reads both.
    rebuild();
}

register_shortcut_menu_t::~register_shortcut_menu_t() = default;

void register_shortcut_menu_t::attach(bool own) {
    if (own) {
        // The pointer shares ownership with the menu but points at its inputter base, which is the
        // interface the input list takes.
        if (auto self = std::dynamic_pointer_cast<register_shortcut_menu_t>(shared_self()); self && system_alive())
            (void)system->inputters().push(std::shared_ptr<inputter::node_t>(self, static_cast<inputter::node_t*>(this)));
    }
    menu_node_t::attach(own);
}

void register_shortcut_menu_t::rebuild() {
    // At most one of the two flags ends up true, so at most one of the register and remove rows is
    // white. The comparison covers id and extra: if the slot holds {id, 2} and the entry is {id,
    // 3}, the slot does not count as holding it, and registering replaces the extra.
    if (entry.first == 0) {
        registrable = here = false;
    } else if (shortcut_slot(slot) == entry) {
        registrable = false;
        here = true;
    } else {
        here = false;
        registrable = shortcut_registrable(entry);
    }
    const bool row_registrable = registrable, row_here = here;
    std::shared_ptr<menu_widget_t> out;
    build(out, 25, menu_x, menu_y, -1, -1, 0, [this, row_registrable, row_here](menu_widget_t& w, store_t& copy) {
        // The close button first: the title then keeps clear of it.
        const bool close_button = io_ref && io_ref->is_in_dungeon();
        if (close_button) widget::menu::add_close_row(w, any::CAny(int64_t(back_id)));
        w.set_title(std::string(srd::numbered(shortcut_label(slot), srd::entry_name(entry.first)).view()),
                    std::string(), title_colour);
        const string_t owner = srd::entry_name(shortcut_owner);
        const auto row = [&](int32_t id, bool white) {
            // The value carries the owner next to the id, and choice_of rejects a pair with
            // another unit.
            w.add_text_row(btText::fill_text(btText::text(0, id), {std::string(owner.view())}).str(),
                           any::CAny::boxed(std::pair<int32_t, int32_t>{id, shortcut_owner}), white ? this->white : grey);
        };
        row(register_id, row_registrable);
        row(remove_id, row_here);
        if (!close_button)
            w.add_text_row(btText::text(0, back_id).str(), any::CAny(int64_t(back_id)), white);
        // Made once and kept through later rebuilds. Its slot and entry stay right because a key
        // switch makes a new menu instead of changing this one.
        if (!viewer && system_alive()) viewer = make_shortcut_viewer(*system, shortcut_owner, slot, entry);
        register_shortcut_menu_t* menu = this;
        w.list().OnAdvance = [menu](menu2::CMenu2& list, double time) { menu->tick(list, time); };
        // The cursor starts on the row that can act, overriding a remembered one. A NaN scroll
        // stands for no remembered view, so it is replaced by 0, while a real scroll is kept. With
        // both rows grey the store is left as it was.
        if (row_registrable) {
            copy.cursor = 0;
            if (std::isnan(copy.scroll)) copy.scroll = 0.0f;
        } else if (row_here) {
            copy.cursor = 1;
            if (std::isnan(copy.scroll)) copy.scroll = 0.0f;
        }
    });
}

// Grey rows yield none, because the id alone is not enough: the matching flag must be set too. A
// null value, another type or another unit also yields none. The back row is told apart by its
// plain integer value.
register_shortcut_menu_t::choice_t register_shortcut_menu_t::choice_of(const any::CAny* value) const {
    if (!value) return choice_t::none;
    if (value->kind() == any::CAny::kInt64) return value->int64() == back_id ? choice_t::back : choice_t::none;
    if (!value->holds<std::pair<int32_t, int32_t>>()) return choice_t::none;
    const auto [id, unit] = *value->get<std::pair<int32_t, int32_t>>();
    if (unit != shortcut_owner) return choice_t::none;
    if ((id == 76 || id == 78) && registrable) return choice_t::add;
    if ((id == 77 || id == 79) && here) return choice_t::remove;
    return choice_t::none;
}

void register_shortcut_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    // Closing may drop the last outside reference to this menu, so this one keeps it alive until
    // the handler returns.
    auto hold = shared_self();
    switch (choice_of(&value)) {
    case choice_t::back:
        play("se002");
        (void)apply_result(close_menu, input);
        return;
    case choice_t::add:
    case choice_t::remove:
        (void)set_shortcut_slot(slot, choice_of(&value) == choice_t::add ? entry : shortcut_entry_t{0, 0});
        play("se001");
        (void)apply_result(close_menu, input);
        return;
    // A refused row leaves the slot and the menu untouched.
    case choice_t::none: play("se003"); return;
    }
}

// The handles put into out keep the balloon page and the preview line alive while the row is
// current.
void register_shortcut_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& out) {
    const choice_t choice = choice_of(value);
    if (choice == choice_t::back) {
        if (balloon_viewer_t* balloon = balloon_of(system))
            if (auto page = show_text_id(*balloon, back_id)) out.push_back(std::move(page));
    }
    if (!viewer) return;
    // Back and grey rows pass 0, which makes the preview show the slot as it is stored.
    const int32_t id = choice == choice_t::add ? register_id : choice == choice_t::remove ? remove_id : 0;
    if (auto line = viewer->preview(id)) out.push_back(std::move(line));
}

void register_shortcut_menu_t::input(advance_info& info) {
    if (!info.accept_input || !widget) return;
    const auto& focus = menu_focus_stack();
    // Only the menu activated last may react, so a menu beneath another one ignores the key.
    if (focus.empty() || focus.back().lock().get() != static_cast<camp::node_t*>(this)) return;
    // A refused switch also returns true, so its key press is consumed as well.
    if (switch_on_key()) info.accept_input = 0;
}

void register_shortcut_menu_t::tick(menu2::CMenu2& list, double time) {
    last_tick = time;
    // A rebuild can replace the widget, so a list that is no longer the current one is ignored.
    if (!widget || &widget->list() != &list) return;
    if (!list.visible || !list.enabled || !list.IsGroupActive() || list.IsCovered()) return;
    (void)switch_on_key();
}

// True means the press was dealt with, whether the switch worked or was refused. With slot 2 open,
// the key for slot 4 opens a menu for slot 4 with the same entry.
bool register_shortcut_menu_t::switch_on_key() {
    const int32_t k = services().pressed_shortcut_key();
    if (k < 0 || k >= shortcut_slot_count || k == slot) return false;
    // Needed because the menu removes itself below while this method is still running.
    auto hold = shared_self();
    const std::shared_ptr<camp::node_t> list = caller.lock();
    auto* list_menu = list ? dynamic_cast<menu_node_t*>(list.get()) : nullptr;
    // The new menu is opened before this one goes, so a closed caller or a failed opening leaves
    // the present menu in place. It is opened over the caller, which keeps this menu out of the
    // new one's lineage.
    if (!list_menu || !open_register_shortcut_menu(*list_menu, k, entry)) {
        play("se003");
        return true;
    }
    play("se001");
    (void)suicider::suicide(*this);
    return true;
}

std::shared_ptr<register_shortcut_menu_t> make_register_shortcut_menu(system_t& system,
                                                                      const node_t::lineage_t& lineage, int32_t slot,
                                                                      shortcut_entry_t entry,
                                                                      std::weak_ptr<camp::node_t> caller) {
    // make_self supplies the constructor's leading weak self pointer, which is why it is not among
    // these arguments.
    return pre_shared::make_self<register_shortcut_menu_t>(system, lineage, slot, entry, std::move(caller));
}

std::shared_ptr<register_shortcut_menu_t> open_register_shortcut_menu(menu_node_t& caller, int32_t slot,
                                                                      shortcut_entry_t entry) {
    if (!caller.system_alive() || slot < 0 || slot >= shortcut_slot_count) return nullptr;
    // Kept weak so that the menu does not hold its caller alive; switch_on_key locks it again to
    // open the next menu.
    std::weak_ptr<camp::node_t> weak_caller = caller.weak_from_this();
    auto menu = make_register_shortcut_menu(*caller.system, caller.lineage, slot, entry, weak_caller);
    // A menu object can exist without having opened: lacking a widget or an owner, it is reported
    // to the caller as null.
    if (!menu || !menu->widget || !menu->suicider::node_t::owner()) return nullptr;
    return menu;
}

}  // namespace dunvel::camp
