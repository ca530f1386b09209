// The save and load menus' editing: the copy, move and delete states, their
// questions and what they do to the slots (system/save_load_menu.h).
#include "system/save_load_menu.h"
#include "system/save_load_parts.h"
#include "engine/system.h"
#include "system/messagebox.h"
#include "system/save_flows.h"
#include "system/slot_files.h"
#include "system/system_words.h"
#include <algorithm>

#include <algorithm>
#include <functional>
#include <string>

namespace dunvel::system_menu {

using namespace save_load_parts;

// ---- editing ----

bool save_load_menu_t::set_action_state(int state, bool rebuild, int source) {
    // Returns false when there is nothing to do, which on_action_decide answers with the refusal
    // sound. A source other than -1 goes through even in the same state.
    if (state == action_ && !rebuild && source == -1) return false;
    action_ = state;
    source_ = source;
    pending_ = -1;
    pending_load_ = -1;
    guide_ = state == 0 ? guide_text() : guide_of(state);
    colour_action_items();
    // Needed after the slots themselves have changed. The newest slots must be found before
    // select_page below, because make_slot_menu marks cells by newest_. Without rebuild the menus
    // are still made anew, as which cells can be chosen depends on action_.
    if (rebuild) {
        cache_.clear();
        (void)find_newest_slots();
    }
    // Cursor and page are read before the menus go, as slot_cursor looks into the current one.
    const menu2::GridT kept = slot_cursor();
    const int page = page_;
    drop_slot_menus();
    // select_page returns early for the page already shown; -1 makes it build and show a new menu
    // for the same page.
    page_ = -1;
    if (page >= 0)
        if (menu2::CMenu2* shown = select_page(page)) (void)shown->SetCursor(kept, false);
    return true;
}

void save_load_menu_t::colour_action_items() {
    if (!action_menu_) return;
    for (int32_t row = 0; row < 3; ++row) {
        menu2::CMenu2Item* item = action_menu_->EditItem({0, row});
        if (!item) continue;
        const int id = row + 1;
        const bool active = id == action_ || (id == 1 && action_ == 4) || (id == 2 && action_ == 5);
        item->set_color(active ? kCurrent : kWhite);
    }
}

void save_load_menu_t::confirm(const std::string& text, std::function<void(int)> answer) {
    auto box = std::make_shared<messagebox_t>(system_menu_flag_, text.c_str(), GetFileDescription(), kQuestionType,
                                              std::move(answer));
    push_toplevel_menu(std::move(box));
}

// Carries out the current state on a slot. An after of 0 or more is the state to restore when the
// action ends, as used by a drag or the Delete key; -1 stays within the action, so that the player
// can go on with the next slot.
void save_load_menu_t::action_on_slot(int slot, int after) {
    if (drag_.slot >= 0) {
        play("se003");
        return;
    }
    const bool keep = after >= 0;
    std::weak_ptr<toplevel_menu_t> self = weak_from_this();
    const auto& slots = SaveSlots();
    const auto used = [&](int s) { return s >= 0 && s < kSaveSlotCount && slots[size_t(s)].used; };
    const auto title = [&](int s) { return used(s) ? field_text(slots[size_t(s)].header.title) : std::string(); };
    // A copy or a move needs a used source and a Normal slot other than it.
    const auto refuses_target = [&](int source) {
        // An unused source leaves the state as it is.
        if (!used(source)) {
            play("se003");
            return true;
        }
        // Choosing the source again calls the action off and sounds like a normal choice; a slot
        // from kFirstAutoSlot on is refused. Both go back to state 0, whatever after says.
        if (slot >= kFirstAutoSlot || slot == source) {
            (void)set_action_state(0, true, -1);
            play(slot == source && slot < kFirstAutoSlot ? "se001" : "se003");
            return true;
        }
        return false;
    };
    // Slots count from 0 but are shown from 1: slot 0 reads "001".
    const auto number = [](int s) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", s + 1);
        return std::string(digits);
    };
    switch (action_) {
    // The slot becomes the source and the state moves on to choosing a target. Whether the source
    // is used is checked then, in refuses_target.
    case 1:
    case 2:
        if (set_action_state(action_ == 1 ? 4 : 5, false, slot)) play("se001");
        return;
    case 3: {
        if (!used(slot) || !is_normal(slot)) {
            play("se003");
            return;
        }
        play("se001");
        pending_ = slot;
        confirm(word(fixed_word::delete_question, u"{0}『{1}』を\r\n削除します。よろしいですか？",
                     {number(slot), title(slot)}), [self, slot, after, keep](int answer) {
            const auto live = std::dynamic_pointer_cast<save_load_menu_t>(self.lock());
            // The answer comes later, when the menu may be gone. In that case nothing is deleted.
            if (!live) return;
            if (answer == kYes) {
                const bool done = delete_save_slot(slot);
                (void)live->set_action_state(keep ? after : 3, true, -1);
                play(done ? "se001" : "se003");
                return;
            }
            if (keep) (void)live->set_action_state(after, true, -1);
            live->pending_ = -1;
            play("se002");
        });
        return;
    }
    case 4: {
        const int source = source_;
        if (refuses_target(source)) return;
        // One function serves both ways: called at once with kYes for an empty target, or handed
        // to the question when data would be overwritten.
        auto copy = [self, slot, source, after, keep](int answer) {
            const auto live = std::dynamic_pointer_cast<save_load_menu_t>(self.lock());
            if (!live) return;
            if (answer != kYes) {
                if (keep) (void)live->set_action_state(after, true, -1);
                live->pending_ = -1;
                play("se002");
                return;
            }
            if (copy_save_slot(slot, source)) {
                (void)live->set_action_state(keep ? after : 1, true, -1);
                play("se001");
            } else {
                // After a failed copy without a state to restore, the source is kept, so that
                // another target can be chosen straight away.
                if (keep) (void)live->set_action_state(after, true, -1);
                else (void)live->set_action_state(4, true, source);
                play("se003");
            }
        };
        if (!used(slot)) {
            copy(kYes);
            return;
        }
        play("se001");
        pending_ = slot;
        confirm(word(fixed_word::copy_question, u"{0}『{1}』を\r\n{2}『{3}』に\r\n上書きコピーします。よろしいですか？",
                     {number(source), title(source), number(slot), title(slot)}),
                std::move(copy));
        return;
    }
    case 5: {
        const int source = source_;
        if (refuses_target(source)) return;
        // Unlike a copy, this asks no question even when the target is used, since the two slots
        // are exchanged.
        if (swap_save_slots(slot, source)) {
            (void)set_action_state(keep ? after : 2, true, -1);
            play("se001");
        } else {
            if (keep) (void)set_action_state(after, true, -1);
            else (void)set_action_state(5, true, source);
            play("se003");
        }
        return;
    }
    default: play("se003"); return;
    }
}

void save_load_menu_t::on_delete_key() {
    const auto& current = slot_menu(page_);
    const bool ready = drag_.slot < 0 && current && current->enabled;
    const int slot = ready ? slot_of(page_, current->cursor) : -1;
    // slot is -1 when the page is not ready, and testing ready first keeps it from being used as
    // an index.
    if (!ready || !is_normal(slot) || !SaveSlots()[size_t(slot)].used) {
        play("se003");
        return;
    }
    // The second steps fall back to their first: from 4 the menu returns to 1, from 5 to 2. The
    // source chosen so far is given up below.
    int after = 0;
    if (action_ == 1 || action_ == 4) after = 1;
    else if (action_ == 2 || action_ == 5) after = 2;
    else if (action_ == 3) after = 3;
    // Set directly, so that action_on_slot finds the delete state without a rebuild of the menus
    // before its question.
    action_ = 3;
    source_ = -1;
    guide_.clear();
    action_on_slot(slot, after);
}

}  // namespace dunvel::system_menu
