// The option settings menu: its rows and active marks, what a change writes
// to a fresh registry store, the tidy choices' help bodies, and the refresh
// when the shell reports a settings change.
#include "camp/menus/option_menu.h"

#include "app/settings.h"
#include "engine/registry.h"
#include "itemlike_fixture.h"
#include "platform/testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dunvel::camp::testing {
namespace option_menu_test {

// Holds no texts for the tidy choices, so their rows fall back to the fixed Japanese ones that the
// tests expect.
inline constexpr const char* kOptionTexts = R"json({
  "0": {"41": "Back", "66": "Options", "68": "Always skip", "69": "Show texts", "70": "Exclaim",
        "173": "Tidying"}
})json";

// Gives each test its own registry folder, reset settings and a small text document, then drives
// the menu by row value. The checks compare three places that can differ: the settings in memory,
// the values in the store and the labels on the widget.
class fixture : public itemlike_fixture {
protected:
    // The store is switched before the settings are reset, so a test begins with nothing stored
    // and the settings at their defaults. The text document has to be in the folder before the
    // texts are reset and registered, since lookups after that read it.
    void SetUp() override {
        itemlike_fixture::SetUp();
        platform::testing::set_registry_folder(store.path().string());
        settings::ResetSettings();
        folder.write("btText", datatest::document(kOptionTexts));
        btText::reset();
        btText::register_with_data();
    }
    // The menu goes first, while the settings and the base fixture it was built on still stand.
    // The base is torn down last because it was set up first.
    void TearDown() override {
        menu.reset();
        settings::ResetSettings();
        platform::testing::set_registry_folder("");
        itemlike_fixture::TearDown();
    }
    // The dungeon flag is set before the launch, so the system is built with it already in place.
    // A failed launch is reported here but does not stop the test, as ASSERT macros need a void
    // function; the null result lets the caller's own ASSERT stop it.
    std::shared_ptr<any_config_menu_t> open(bool dungeon) {
        io->in_dungeon = dungeon;
        EXPECT_EQ(camp_process().launch([&] { return make_system(facility, io); }), 1);
        system_t* s = current_camp();
        if (!s) return nullptr;
        return make_any_config_menu(*s, {});
    }
    // Calls the menu's handler directly, past the widget and its cursor. This lets a test send
    // values that no row carries, such as 12345.
    void decide(int64_t value) {
        advance_info in;
        in.accept_input = 1;
        menu->decide(nullptr, any::CAny(value), in, false);
    }
    // Keeps a missing value apart from a stored zero: nullopt means nothing was written, 0 means a
    // zero was. The write rules below depend on that difference. The 4 is the size of the DWORD
    // being filled.
    static std::optional<DWORD> stored(const char* name) {
        if (!HasRegistryValue(u"main", name)) return std::nullopt;
        DWORD v = 0;
        if (!GetRegistryValue(HKEY_CURRENT_USER, u"main", name, &v, 4)) return std::nullopt;
        return v;
    }
    // A pair row's label without the widget menu's row prefix.
    std::string unprefixed(const std::string& text) const {
        const std::string& prefix = menu->widget->prefix;
        return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
    }
    static std::string u8(const string_t& engine) {
        const std::u16string w = to_wide(engine);
        std::string out;
        // Each 16-bit unit is encoded on its own in one to three bytes, so the text must stay
        // within the basic plane; surrogate pairs are not joined. For example U+6574 becomes E6 95
        // B4: the top four bits, the middle six, then the low six.
        for (const char16_t c : w) {
            if (c < 0x80) out += char(c);
            else if (c < 0x800) out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
            else out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        }
        return out;
    }

    testsupport::temp_folder store;
    std::shared_ptr<dungeon_io_t> io = std::make_shared<dungeon_io_t>();
    std::shared_ptr<any_config_menu_t> menu;
};

}  // namespace option_menu_test

using OptionMenu = option_menu_test::fixture;

TEST_F(OptionMenu, RowsMarkTheActiveSettings) {
    menu = open(false);
    ASSERT_TRUE(menu && menu->widget);
    std::vector<std::string> labels;
    std::vector<int64_t> values;
    menu->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
        labels.push_back(u8(string_t(unprefixed(label.text))));
        values.push_back(v.kind() == any::CAny::kInt64 ? v.int64() : 0);
        return true;
    });
    // The four tidy choices carry the bitwise complement of their mode, so modes 0 to 3 appear as
    // -1 to -4 and cannot collide with the positive text ids. A zero stands for a row without an
    // integer value, or with zero itself, such as the "Tidying" heading.
    EXPECT_EQ(values, (std::vector<int64_t>{0, 68, 69, 70, 0, -1, -2, -3, -4, 41}));
    // Guards the indexing below. The mark for an active setting is the `{20} at the end of a
    // label: text visibility (index 2) and tidy mode 2 (index 7) have it by default, while always
    // skip and mode 0 do not.
    ASSERT_EQ(labels.size(), 10u);
    EXPECT_EQ(labels[1], "{00} Always skip");
    EXPECT_EQ(labels[2], "{00} Show texts`{20}");
    EXPECT_EQ(labels[4], "{00} Tidying");
    EXPECT_EQ(labels[5], "{00}{00} 整頓しない");
    EXPECT_EQ(labels[7], "{00}{00} 整頓できる`{00}{20}");
    EXPECT_EQ(labels[9], "{00} Back");
    EXPECT_EQ(menu->widget->visible_rows, 9);
}

TEST_F(OptionMenu, TheDungeonShowsEightRowsAndACloseButton) {
    menu = open(true);
    ASSERT_TRUE(menu && menu->widget);
    EXPECT_EQ(menu->widget->visible_rows, 8);
    std::vector<int64_t> values;
    menu->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        values.push_back(v.kind() == any::CAny::kInt64 ? v.int64() : 0);
        return true;
    });
    EXPECT_EQ(values.back(), -4) << "the close entry is a button, not a row";
}

// The rule under test: a value other than the default is written each time, but the default is
// written only where the store already has an entry. Choosing 68 twice shows both halves, as 1 is
// stored first and 0 then replaces it.
TEST_F(OptionMenu, DefaultsAreWrittenOnlyOverAStoredValue) {
    menu = open(false);
    ASSERT_TRUE(menu);
    decide(68);
    EXPECT_EQ(settings::Settings().BtlSkipEnable, 1u);
    EXPECT_EQ(stored("BtlSkipEnable"), std::optional<DWORD>(1));
    decide(68);
    EXPECT_EQ(stored("BtlSkipEnable"), std::optional<DWORD>(0)) << "present, so the default is written";

    // Text visibility starts at its default 1: off writes 0.
    decide(69);
    EXPECT_EQ(stored("BtlTextVisible"), std::optional<DWORD>(0));

    // The tidy mode's default on a fresh store writes nothing; another mode does.
    decide(~int64_t(2));
    EXPECT_EQ(settings::Settings().BtlSortMode, 2u);
    EXPECT_FALSE(stored("BtlSortMode"));
    // ~0 is -1, the row of mode 0. That is not the default, so it reaches the store even though
    // its value is zero.
    decide(~int64_t(0));
    EXPECT_EQ(settings::Settings().BtlSortMode, 0u);
    EXPECT_EQ(stored("BtlSortMode"), std::optional<DWORD>(0));
    // Five accepted choices give five sounds, including the one that wrote nothing to the store.
    EXPECT_EQ(sound.played, (std::vector<std::string>(5, "se001")));

    // Back at the default with nothing stored (the setting came from elsewhere): nothing written.
    sound.played.clear();
    // Assigning the setting directly leaves the store untouched. The toggle then returns to the
    // default 1 with no entry to overwrite, which is the case where nothing may be written.
    settings::Settings().BtlExclamation = 0;
    decide(70);
    EXPECT_EQ(settings::Settings().BtlExclamation, 1u);
    EXPECT_FALSE(stored("BtlExclamation"));
    // Neither an unknown value nor the zero of a heading is a choice, so both are answered with
    // the refusal sound.
    decide(12345);
    decide(0);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001", "se003", "se003"}));
}

// In mode 2 the command is already shown, so holding Shift changes nothing and the note is left
// out. The other three modes carry it as a second part after the slash.
TEST_F(OptionMenu, OnlyTheTidyChoiceWithoutTheShiftNoteStandsAlone) {
    const std::string note = "Shiftキーを押しながら道具一覧を開いたときは この設定を無視し、整頓コマンドを表示します。";
    EXPECT_EQ(u8(tidy_mode_help(2)), "{00}整頓コマンドが表示されます。");
    EXPECT_EQ(u8(tidy_mode_help(0)), "{00}整頓コマンドが表示されません。/{00}" + note);
    EXPECT_EQ(u8(tidy_mode_help(1)), "{00}ダンジョン内では整頓コマンドが表示されません。/{00}" + note);
    EXPECT_EQ(u8(tidy_mode_help(3)), "{00}道具一覧を開くたびに自動で整頓します。/{00}" + note);
    EXPECT_EQ(u8(tidy_mode_text(1)), "ダンジョンでは整頓しない");
}

// Content in another language rewords the fixed tidy texts and their help,
// and the help splits into the same parts; a mode it leaves out keeps its
// fixed text.
TEST_F(OptionMenu, ContentRewordsTheTidyTexts) {
    folder.write("btText", datatest::document(R"json({
  "0": {"173": "Tidying"},
  "11": {"4": "Never tidy", "5": "Not in dungeons", "6": "Tidy on request",
         "8": "Decide whether items are tidied.\n\nNever tidy\t\tNo Tidy command.\nNot in dungeons\tNo Tidy command in a dungeon.\nTidy on request\t\tThe Tidy command shows.\nTidy automatically\t\tTidied on every opening.\n\nWith Shift held the Tidy command always shows."}
})json"));
    // Drops the texts already loaded so that the next lookup reads the document just written; the
    // registration made in SetUp is still in force.
    btText::reset();
    // Entries 4, 5 and 6 of group 11 name modes 0, 1 and 2. There is no entry 7, so mode 3 keeps
    // its fixed text.
    EXPECT_EQ(u8(tidy_mode_text(0)), "Never tidy");
    EXPECT_EQ(u8(tidy_mode_text(2)), "Tidy on request");
    EXPECT_EQ(u8(tidy_mode_text(3)), "自動で整頓する");
    // The help is cut out of the single text in entry 8: the part after the tabs on the line of
    // that mode's label, and the last paragraph as the Shift note. One tab or two makes no
    // difference to the result.
    EXPECT_EQ(u8(tidy_mode_help(2)), "{00}The Tidy command shows.");
    EXPECT_EQ(u8(tidy_mode_help(1)), "{00}No Tidy command in a dungeon./{00}With Shift held the Tidy command always shows.");
}

TEST_F(OptionMenu, ASettingsMessageRefreshesTheOpenMenuAndTheBackRowClosesIt) {
    menu = open(false);
    ASSERT_TRUE(menu && menu->widget && menu->listener);
    // Goes through menu->widget on each call, so it reads the current widget even if the refresh
    // has replaced it.
    const auto skip_label = [&] {
        std::string out;
        menu->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
            if (v.kind() == any::CAny::kInt64 && v.int64() == 68) out = unprefixed(label.text);
            return true;
        });
        return out;
    };
    EXPECT_EQ(skip_label(), "{00} Always skip");
    // The shell's dialog changed the setting and posted its message.
    settings::Settings().BtlSkipEnable = 1;
    EXPECT_TRUE(current_camp()->message(nullptr, 0x416, 0, nullptr));
    EXPECT_EQ(skip_label(), "{00} Always skip`{20}");

    // The fixture still holds the menu at this point, so an expired listener shows that closing
    // released it and not the menu's destruction.
    std::weak_ptr<int> listener = menu->listener;
    decide(41);
    EXPECT_TRUE(listener.expired());
    EXPECT_EQ(sound.played.back(), "se002");
}

}  // namespace dunvel::camp::testing
