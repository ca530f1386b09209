// The party's ten shortcut slots as the camp menus use them, the shortcut
// key index, and the two things a list opens when a shortcut key is pressed
// on one of its rows: the register menu, which puts the row's entry into a
// slot or empties the slot, and the shortcut viewer beside it, a balloon
// listing the ten slots whose edited line previews what the menu's cursor
// row would do.
//
// Slot table: the saved section "shortcut", ten 64-bit words, each the entry
// id in the low half and its extra (an equipment's level, or the valet of a
// summon shortcut) in the high half. Slot i is labelled (i + 1) mod 10, so
// the labels read 1 to 9 and then 0. Shortcuts belong to one player
// character, unit 10.
//
// Register menu: the title "<label> <entry name>", a register row {76, 10}
// (white when the entry may go in), a remove row {77, 10} (white when the
// slot already holds exactly this entry), then the back row 41 (in the
// dungeon the close button, which carries 41 too and so acts as back). A
// register or remove flags the section changed, so that the next save
// encodes it again. While it has the focus, another shortcut key moves the
// editing to that key's slot; the edited slot's own key does nothing.
//
// Main thread only.
#pragma once

#include "camp/viewers/balloon_viewer.h"
#include "camp/node.h"
#include "engine/node.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace dunvel::camp {

inline constexpr int32_t shortcut_owner = 10;
inline constexpr int32_t shortcut_slot_count = 10;

using shortcut_entry_t = std::pair<int32_t, int32_t>;  // {id, extra}

// The label digit of slot i: (i + 1) mod 10.
[[nodiscard]] constexpr int32_t shortcut_label(int32_t slot) { return (slot + 1) % 10; }
// The entry of a slot ({0, 0} outside 0 to 9).
[[nodiscard]] shortcut_entry_t shortcut_slot(int32_t slot);
// Stores an entry and flags the section changed; false outside 0 to 9.
bool set_shortcut_slot(int32_t slot, shortcut_entry_t entry);

// The slot whose shortcut key was pressed this frame (0 to 9), or -1: the
// ten shortcut actions of the key configuration first (the pad only while
// no pad modifier is held), then the pad chords: with the first modifier
// alone the first six buttons give 0, 1, 2, 3, 4, 4, with the second alone
// 5, 6, 7, 8, 9, 9.
[[nodiscard]] int32_t shortcut_key_index();

// Whether an entry may be put into a slot for the owner: an item whose kind
// the owner can use (or one without a unit row), the basic-skill ids and
// skills of the owner's master record (or any skill when it has none), and
// every other kind of id.
[[nodiscard]] bool shortcut_registrable(shortcut_entry_t entry);

class shortcut_viewer_t final : public base_viewer_t {
public:
    static constexpr draw::priority_id layer = 0x7FFF8014;
    static constexpr uint32_t title_colour = 0xFF3F7F3F, line_colour = 0xFF000000, preview_colour = 0xFFEB9358;
    static constexpr int32_t title_id = 189, empty_id = 102;

    shortcut_viewer_t(system_t& system, int32_t x, int32_t y, int32_t unit, int32_t slot, shortcut_entry_t entry);

    // The edited slot's line for a register (76, 78) or remove (77, 79)
    // choice, or showing the slot as it is for anything else; the line lives
    // while the handle does. Empty for a viewer not made for the owner.
    [[nodiscard]] std::shared_ptr<void> preview(int32_t choice);

    // The font text of line n (0 the title) as it was added; tests read them.
    std::shared_ptr<draw::node_t> add_line(int32_t line, const string_t& text, uint32_t colour);

    int32_t unit;
    int32_t slot;
    shortcut_entry_t entry;
};

class register_shortcut_menu_t final : public menu_node_t, public inputter::node_t {
public:
    static constexpr int32_t register_id = 76, remove_id = 77, back_id = 41;
    static constexpr int32_t menu_x = 272, menu_y = 240, viewer_x = 621, viewer_y = 360;
    static constexpr uint32_t title_colour = 0xFF00FFFF, grey = 0xFF808080, white = 0xFFFFFFFF;

    enum class choice_t { none, back, add, remove };

    register_shortcut_menu_t(const std::weak_ptr<camp::node_t>& self, system_t& system, const lineage_t& lineage,
                             int32_t slot, shortcut_entry_t entry, std::weak_ptr<camp::node_t> caller);
    ~register_shortcut_menu_t() override;

    void attach(bool own) override;
    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;
    // The key switch while the menu has the focus; the press is consumed.
    void input(advance_info& info) override;
    // The grid menu's per-frame update: the same key switch while the grid
    // menu is shown, enabled and in front.
    void tick(menu2::CMenu2& list, double time);

    [[nodiscard]] choice_t choice_of(const any::CAny* value) const;

    int32_t slot;
    shortcut_entry_t entry;
    std::weak_ptr<camp::node_t> caller;
    std::shared_ptr<shortcut_viewer_t> viewer;
    bool registrable = false;
    bool here = false;
    double last_tick = 0.0;

private:
    // Moves the editing to the slot of a newly pressed shortcut key; false
    // when no other slot's key was pressed.
    bool switch_on_key();
};

// The register menu for `slot` over `caller`'s lineage, under the shared
// construction; it opens only when it could build its widget.
std::shared_ptr<register_shortcut_menu_t> make_register_shortcut_menu(system_t& system,
                                                                      const node_t::lineage_t& lineage, int32_t slot,
                                                                      shortcut_entry_t entry,
                                                                      std::weak_ptr<camp::node_t> caller);

// Opens the register menu for `slot` over the caller list with the row's
// entry; null when it did not open. The caller's view is kept and the input
// consumed when it opened.
std::shared_ptr<register_shortcut_menu_t> open_register_shortcut_menu(menu_node_t& caller, int32_t slot,
                                                                      shortcut_entry_t entry);

}  // namespace dunvel::camp
