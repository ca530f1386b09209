// What the lower menu, belongings menu and target-list tests share: a unit
// table with an appraisal scroll, level-raising items of sub-kinds 3 and 4, a
// transfer scroll, a ring that needs identifying and a sword; the command
// texts with refusal variants; and an item-action interface whose answers
// the test sets and which notes the actions it was asked for.
#pragma once

#include "camp/menus/itemlike_menu.h"
#include "itemlike_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace dunvel::camp::testing {

// These ids are spelled in two ways below: kRaiser is 0x2000252 in the unit and skill rows but
// 33555026 in the texts, because JSON keys are decimal. A changed id has to be changed in each of
// them.
inline constexpr int32_t kAppraiser = 0x2000152, kRaiser = 0x2000252, kRaiser4 = 0x2000352, kMover = 0x2000452;
inline constexpr int32_t kRing = 0x2000030, kSealed = 0x2000031;

// A row gives one value for each of the 24 named columns and none for the pad. The columns are
// laid out in order, so 17 four-byte words put the byte a at offset 68, and moving a column would
// move what the program reads. The use_kind column holds 1 for kAppraiser, 3 for kRaiser, 4 for
// kRaiser4 and 6 for kMover; kRing has bit 0 of a clear, so it can be unidentified.
inline constexpr const char* kItemMenuUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x2000002  0    2 10 0 10   9    1 2 0 0 0  0 0 0 0 1 1 0 0 0 0 0 0\n"
    "0x2000004  0    3 6  0 10   1    1 0 0 0 0  0 0 0 0 2 1 0 0 0 0 0 0\n"
    "0x2000010  0    9 7  0 100  0x1f 0 0 0 0 0  0 0 0 0 8 1 0 0 0 0 0 0\n"
    "0x2000030  0    10 9 0 100  0    0 0 0 0 0  0 0 0 0 9 0 0 0 0 0 0 0\n"
    "0x2000031  0    8 10 0 10   9    1 0 0 0 0  0 0 0 0 7 3 0 0 0 0 0 0\n"
    "0x2000152  0    4 10 0 10   9    1 1 0 0 0  0 0 0 0 3 1 0 0 0 0 0 0\n"
    "0x2000252  0    5 10 0 10   9    1 3 0 0 0  0 0 0 0 4 1 0 0 0 0 0 0\n"
    "0x2000352  0    6 10 0 10   9    1 4 0 0 0  0 0 0 0 5 1 0 0 0 0 0 0\n"
    "0x2000452  0    7 10 0 10   9    1 6 0 0 0  0 0 0 0 6 1 0 0 0 0 0 0\n"
    "0x21100001 0x2a 0 1  0 0x01 0    0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21100002 0x2b 0 1  0 0x01 0    0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n";

// Kind 14 raises type 7 by 5.
inline constexpr const char* kItemMenuSkills =
    "id:i32 :pad[24] kind:i32 p0:i32 p1:i32 :pad[48]\n"
    "0x2000252 14 5 7\n"
    "0x2000352 14 5 7\n";

// Keys under "0" are the command values. A negative key holds the refused form of the same
// command, so -81 goes with 81, and its fourth string is the reason shown in a notice when the
// refused row is chosen.
inline constexpr const char* kItemMenuTexts = R"json({
  "0": {"33": "Items", "41": "Back", "49": "Organise", "127": "Empty", "191": "%d of %d", "192": "Page %d of %d",
        "81": ["Use", "Use it."], "82": "Equip", "83": "Unequip", "84": "Throw", "85": "Throw far",
        "86": "Throw near", "87": "Put down", "88": "Pick up", "89": "Swap", "93": "Touch",
        "-81": ["", "", "", "Cannot use here"], "-84": ["", "", "", "Cannot throw here"]},
  "1": {"33554434": "Potion", "33554436": "Stone", "33554770": "Appraisal scroll", "33555026": "Whetstone",
        "33555282": "Charm stone", "33555538": "Courier scroll", "33554448": "Sword", "33554480": "Ring",
        "33554481": "Seal", "777": "Pit trap"}
})json";

// The dungeon's interface with the answers a test sets; actions are noted
// as "name index" and answer `result`.
class scripted_io_t : public dungeon_io_t {
public:
    // Each question about the thing underfoot answers from a flag of its own and ignores its
    // argument, so a test can refuse one action and leave the others on.
    bool item_record_ready(int32_t) override { return feet_use; }
    bool can_take_underfoot(int32_t) override { return feet_equip; }
    bool can_throw_record(int32_t) override { return feet_act; }
    bool can_pick_up(int32_t) override { return feet_pick; }
    bool item_kind_ok(int32_t) override { return feet_swap; }
    bool trap_underfoot(int32_t) override { return feet_touch; }
    result_id use_underfoot_item(int32_t slot, int32_t, int32_t, int32_t) override { return note("feet use", slot); }
    result_id equip_underfoot_item(int32_t slot, int32_t, int32_t) override { return note("feet equip", slot); }
    // Unlike its neighbours this one notes the mode instead of the slot: "feet throw 2" means mode
    // 2.
    result_id throw_underfoot_item(int32_t, int32_t, int32_t, int32_t mode) override { return note("feet throw", mode); }
    result_id pick_up_item(int32_t slot, int32_t) override { return note("feet pick", slot); }
    result_id set_off_trap(int32_t slot) override { return note("feet touch", slot); }

    bool can_use_belonging(int32_t) override { return usable; }
    // Both equipping and unequipping are allowed here, so which of the two a menu offers comes
    // from the record's owner and not from this interface.
    bool can_equip_belonging(int32_t, bool) override { return true; }
    bool can_unequip_belonging(int32_t, bool) override { return true; }
    bool can_throw_item(int32_t, int32_t) override { return true; }
    bool can_put_down(int32_t) override { return true; }
    result_id equip_belonging(int32_t index, int32_t) override { return note("equip", index); }
    result_id unequip_belonging(int32_t index) override { return note("unequip", index); }
    // The mode becomes part of the name and the index is the number, so mode 2 on record 0 reads
    // "throw 2 0".
    result_id throw_item(int32_t index, int32_t, int32_t mode) override { return note("throw " + std::to_string(mode), index); }
    result_id put_down_item(int32_t index, int32_t) override { return note("put down", index); }
    // One unit of the stack goes.
    result_id use(int32_t index, int32_t, const void* a, const void* b) override {
        // Noted before the range check, so a refused use shows up in calls as well. For the two
        // pointers just their presence is kept, as " a" and " b".
        calls.push_back("use " + std::to_string(index) + (a ? " a" : "") + (b ? " b" : ""));
        data::item_list_t& list = data::items_mut();
        if (index < 0 || size_t(index) >= list.records.size()) return refused;
        data::item_t& record = list.records[size_t(index)];
        // A stack of 3 becomes 2, while a single unit takes its record out of the list. Every
        // later record then moves down one index, so an index or reference taken before the call
        // may no longer fit.
        if (record.count_or_owner > 1) --record.count_or_owner;
        else list.records.erase(list.records.begin() + index);
        return result;
    }
    // Clears both identification bits before setting the known one, leaving the other flags alone:
    // 0x09 becomes 0x11.
    void identify(data::item_t& record) override { record.flags = (record.flags & ~0x18u) | 0x10u; }
    bool can_raise_level(data::container_id, int32_t index, int32_t delta) override {
        const auto& records = data::items().value.records;
        (void)delta;
        // The container argument is ignored and the belongings are looked at in each case. A bad
        // index gives false, and otherwise the current level alone is compared with the limit.
        return index >= 0 && size_t(index) < records.size() && records[size_t(index)].level_int() < level_limit();
    }
    result_pair_t raise_level(data::container_id, int32_t index, int32_t delta) override {
        // The index is not checked here, so it must be one that can_raise_level has accepted.
        data::item_t& record = data::items_mut().records[size_t(index)];
        record.set_level_int(record.level_int() + delta);
        return {lists_changed, delta};
    }
    // Notices go into the same log as the actions, so an exact comparison of calls also proves
    // that no notice was given.
    void notice(int32_t id, int32_t) override { calls.push_back("notice " + std::to_string(id)); }

    // Shared ending of the noted actions: one result field decides what they all answer, and a
    // test sets it to -1 to have the next action refused after it is logged.
    result_id note(const std::string& what, int32_t value) {
        calls.push_back(what + " " + std::to_string(value));
        return result;
    }

    bool feet_use = true, feet_equip = true, feet_act = true, feet_pick = true, feet_swap = true, feet_touch = true;
    bool usable = true;
    result_id result = 1;
    std::vector<std::string> calls;
};

class item_menus_fixture : public itemlike_fixture {
protected:
    void SetUp() override {
        // The base writes its own btUnit and btText first; the files below replace them. Since
        // tables and texts may already have been read, they are then reloaded and registered anew.
        itemlike_fixture::SetUp();
        folder.write("btUnit", datatest::fld_file(kItemMenuUnits));
        folder.write("btSkill", datatest::fld_file(kItemMenuSkills));
        folder.write("btText", datatest::document(kItemMenuTexts));
        info::unit_table().request_reload();
        info::skill_table().request_reload();
        btText::reset();
        btText::register_with_data();
        // The title shows this limit, so two records read as "2/20".
        data::items_mut().limit = 20;
    }
    void TearDown() override {
        // The base asks for a reload of the unit table but knows nothing of the skills, which
        // would otherwise stay loaded for the next test.
        info::skill_table().request_reload();
        itemlike_fixture::TearDown();
    }

    // A record with the identification bits given (0x10 known, 0x08 not).
    static data::item_t with_identification(data::item_t r, uint32_t bits) {
        // Both bits are cleared first, so a record made as known can be turned into an unknown one
        // and does not end up with both set.
        r.flags = (r.flags & ~0x18u) | bits;
        return r;
    }
    static void set_belongings(std::vector<data::item_t> records) {
        data::item_list_t& list = data::items_mut();
        list.records = std::move(records);
        // Set again with each new list because fill_belongings leaves the limit at -1.
        list.limit = 20;
    }
    // Opens a camp over `io` (the camp's own when null) with the fixture's facility.
    system_t* open_over(std::shared_ptr<io_t> io) {
        // A camp still open from an earlier call is let go first, so one test can open several in
        // turn. Pointers from the earlier call are dead after this line.
        camp_process().release_body();
        if (!io) io = make_camp_io();
        EXPECT_EQ(camp_process().launch([&] { return make_system(facility, io); }), 1);
        return current_camp();
    }
    // The rows' integer values.
    static std::vector<int64_t> values(menu_widget_t& w) {
        std::vector<int64_t> out;
        w.for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            // Rows with another kind of value give 0 and are not skipped, so positions in the
            // result match the rows.
            out.push_back(v.kind() == any::CAny::kInt64 ? v.int64() : 0);
            return true;
        });
        return out;
    }
    static std::vector<D3DCOLOR> colours(menu_widget_t& w) {
        std::vector<D3DCOLOR> out;
        w.for_each_row([&](const any::CAny&, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
            out.push_back(label.colour_of(0));
            return true;
        });
        return out;
    }
    // The title's text.
    static std::string caption(menu_widget_t& w) {
        const auto& columns = w.list().columns;
        // A widget without columns, or whose first column has no header, gives an empty string, so
        // the caller's comparison fails cleanly instead of reading through null.
        return columns.empty() || !columns[0].header ? std::string() : columns[0].header->text;
    }
    // Hands the value straight to decide, with input accepted, as if its row had been chosen. It
    // does not check that such a row exists; tests compare values() for that.
    static void choose(menu_node_t& menu, int64_t value) {
        advance_info in;
        in.accept_input = 1;
        menu.decide(nullptr, any::CAny(value), in, false);
    }
    // The live menu on top of the focus stack.
    template <class Menu> static Menu* top_menu() {
        auto& stack = menu_focus_stack();
        // The stack holds weak pointers. An empty stack, a menu already gone and a menu of another
        // type all give null, and the plain pointer returned is good just as long as that menu
        // lives.
        return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
    }
};

}  // namespace dunvel::camp::testing
