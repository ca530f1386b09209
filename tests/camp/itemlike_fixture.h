// What the item-like list tests share: a camp fixture with a data folder
// holding a small unit table (a party member with icon 0x2a, a stackable
// potion, a single-unit stone, a sword, an armour and a level-raising scroll)
// and the menu texts, the recording camp services, and helpers that fill the
// belongings and read a widget's rows back.
#pragma once

#include "app/settings.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "camp/menus/itemlike.h"
#include "camp/menus/itemlike_menu.h"
#include "camp_fixture.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "data/unit_table.h"
#include "dungeon_io.h"
#include "fake_camp_services.h"
#include "support/data_folder.h"

#include <string>
#include <vector>

namespace dunvel::camp::testing {

// The two members differ in their info word, 0x2a and 0x2b, and in this fixture's table also in
// the byte d, which is 0x40 for kWideMember. Tests use them as two different owners of equipment.
inline constexpr int32_t kMember = 0x21100001, kWideMember = 0x21100002;
inline constexpr int32_t kPotion = 0x2000002, kStone = 0x2000004, kScroll = 0x2000005;
inline constexpr int32_t kSword = 0x2000010, kMail = 0x2000020;

// The unit table: info is the word at 4 (a member's icon), a the flag byte at
// 68 (bit 0: always identified).
inline constexpr const char* kUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "# id       info group type spawn price stack init use uval growth p0 p1 p2 p3 p4 order a b c f d e g\n"
    "0x21100001 0x2a 0    1    0     0x01  0     0    0   0    0      50 0  0  0  0  0     0 0 0 0 0 0 0\n"
    "0x21100002 0x2b 0    1    0     0x01  0     0    0   0    0      50 0  0  0  0  0     0 0 0 0 0x40 0 0\n"
    "0x2000002  0    0    10   0     10    9     1    0   0    0      0  0  0  0  0  0     1 0 0 0 0 0 0\n"
    "0x2000004  0    0    6    0     10    1     1    0   0    0      0  0  0  0  0  0     1 0 0 0 0 0 0\n"
    "0x2000005  0    0    10   0     10    9     1    0   0    0      0  0  0  0  0  0     1 0 0 0 0 0 0\n"
    "0x2000010  0    0    7    0     100   0x1f  0    0   0    0      0  0  0  0  0  0     1 0 0 0 0 0 0\n"
    "0x2000020  0    0    8    0     100   0     0    0   0    0      0  0  0  0  0  0     1 0 0 0 0 0 0\n";

// Names under "1" are keyed by the decimal item id: 33554434 is 0x2000002, the potion. Where an
// entry under "0" is an array, the first string is the label and the fourth the refusal.
inline constexpr const char* kTexts = R"json({
  "0": {"19": "Nowhere", "30": "Suspend?", "31": "Yes, suspend", "32": "Saved.",
        "33": ["Items", "", "", "Items refused"], "34": "Use",
        "38": ["Load", "", "", "Load refused"], "39": ["Save", "", "", "Save refused"],
        "40": ["Suspend", "", "", "Suspend refused"], "41": ["Leave", "", "", "Leave refused"],
        "43": "Buy", "49": "Organise", "67": "Settings", "100": "Left in %s (100%)",
        "127": "Empty", "191": "%d of %d", "192": "Page %d of %d"},
  "1": {"33554434": "Potion", "33554436": "Stone", "33554437": "Scroll", "33554448": "Sword",
        "33554464": "Mail", "34603009": "Hina", "1234": "Moss Cave"}
})json";

class itemlike_fixture : public camp_fixture {
protected:
    void SetUp() override {
        // The data folder and camp come from the base, so it runs before any file is written. The
        // files must be in place before the reloads are requested and the texts registered, or
        // older contents could be read.
        camp_fixture::SetUp();
        folder.write("btUnit", datatest::fld_file(kUnits));
        folder.write("btText", datatest::document(kTexts));
        info::unit_table().request_reload();
        btText::reset();
        btConfig::unload();
        btText::register_with_data();
        data::reset_game_data();
        // Follows the reset, which would otherwise undo it. It makes kMember the player, so a
        // sword owned by kMember counts as the player's own.
        data::set_ivalue(0, kMember);
        // The settings object outlives the test, so the mode is kept here and put back in
        // TearDown.
        sort_mode = settings::Settings().BtlSortMode;
        settings::Settings().BtlSortMode = 2;
    }
    void TearDown() override {
        settings::Settings().BtlSortMode = sort_mode;
        // The camp goes before the data its menus were built on is reset.
        camp_process().release_body();
        data::reset_game_data();
        (void)data::set_text_source(nullptr);
        btText::reset();
        info::unit_table().request_reload();
        camp_fixture::TearDown();
    }

    static data::item_t record(int32_t id, int32_t count = 1) {
        data::item_t r(info::find_unitinf(id), 2);
        // For equipment the same field holds the owner, so a count given for a sword is ignored.
        // The id must be in the loaded unit table, because the record is built from what
        // find_unitinf returns.
        if (!r.is_equipment()) r.count_or_owner = count;
        return r;
    }
    static data::item_t owned(int32_t id, int32_t owner, int32_t level = 0) {
        data::item_t r = record(id);
        // Replaces whatever record() put in the shared field. An owner of 0 stands for equipment
        // that nobody wears.
        r.count_or_owner = owner;
        r.set_level_int(level);
        return r;
    }
    // n potions stacks of counts 1..n into the belongings.
    static void fill_belongings(int32_t n) {
        data::item_list_t& list = data::items_mut();
        list.records.clear();
        list.limit = -1;
        // Different counts make the rows tell themselves apart: n = 3 gives stacks of 1, 2 and 3,
        // and n = 0 leaves the list empty.
        for (int32_t i = 0; i < n; ++i) list.records.push_back(record(kPotion, i + 1));
    }

    // The texts of the widget's rows, label|value.
    static std::vector<std::string> row_texts(menu_widget_t& w) {
        std::vector<std::string> out;
        w.for_each_row([&](const any::CAny&, menu2::CMenu2Item& label, menu2::CMenu2Item* value) {
            // A missing or blank value adds no bar, so a row reads "Potion|3" or just "Organise".
            out.push_back(trim(label.text) + (value && !trim(value->text).empty() ? "|" + trim(value->text) : ""));
            return true;
        });
        return out;
    }
    static std::string trim(const std::string& s) {
        const size_t b = s.find_first_not_of(' ');
        const size_t e = s.find_last_not_of(' ');
        // A string of spaces alone has no first character to keep, and substr would throw on npos.
        // Tabs are not trimmed.
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }
    // The own rows' integer values and data rows as 'd', in order.
    static std::string row_kinds(menu_widget_t& w) {
        std::string out;
        w.for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (!out.empty()) out += ",";
            // Gives one mark per row: two data rows, a command whose first number is 49 and the
            // integer 41 read "d,d,c49,41". Any other value shows as "-", so a row of unexpected
            // kind still appears.
            if (v.holds<data_value_t>()) out += "d";
            else if (v.holds<command_value_t>()) out += "c" + std::to_string(v.get<command_value_t>()->first);
            else if (v.kind() == any::CAny::kInt64) out += std::to_string(v.int64());
            else out += "-";
            return true;
        });
        return out;
    }

    system_t* open_in(bool dungeon) {
        std::shared_ptr<io_t> io;
        if (dungeon) io = std::make_shared<dungeon_io_t>();
        else io = make_camp_io();
        // Unlike open_over in the derived fixture, this does not release an earlier camp first.
        EXPECT_EQ(camp_process().launch([&] { return make_system(facility, io); }), 1);
        return current_camp();
    }

    testsupport::data_folder folder;
    // As a member it is in force from the fixture's construction until after TearDown, so menus
    // closed during teardown still find it.
    fake_camp_services fakes;
    DWORD sort_mode = 2;
};

}  // namespace dunvel::camp::testing
