// The battle's developer console: every keyword typed with the console key
// held (its echo, sound, the battle result it writes and whether it takes
// the frame), the floor jump and its refusals, the level keys without the
// console key, the floor lines' suffixes and the report's slicing.
#include "rule_floor.h"

#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "data/floor_tables.h"
#include "data/save_permit.h"
#include "data/sections.h"
#include "engine/hook_slot.h"
#include "support/battle_test_util.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruletest {
namespace debug_console_test {

// Pressed in SetUp and so held in every test, except where the level keys are tried without it.
constexpr int kConsoleKey = 0x5D;

// The lines the console has logged. They live in a function's static because the log hook is a
// plain function, so SetUp and type() have to empty them.
std::vector<std::string>& echoes() {
    static std::vector<std::string> lines;
    return lines;
}
void capture(const std::string& line) { echoes().push_back(line); }

class DebugConsole : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        std::string floors = datatest::kFloorFields;
        // The serial is written again as the floor number, and the level is 3. Serials 1 and 12
        // share a block while 1001 lies in another, which the refused jump to 13 relies on.
        for (const int32_t serial : {1, 12, 1001})
            floors += std::to_string(serial) + " 3 0 " + std::to_string(serial) +
                      " 0 0 \"F\" 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
        data.write("btFloor", datatest::fld_file(floors));
        // Makes the table read the rows just written. TearDown asks for it again so that these
        // three floors do not stay for later tests.
        info::floor_table().request_reload();
        (void)floor({"....", "....", "...."});
        unit_init_t init =
            make_unit_init(&battle(), counter, info::find_unitinf(kSmall), 1, 1, 4, kPlayerSide, {1, 2, 3, 4});
        player = std::make_shared<unit::player_unit_t>(init);
        battle().units[static_cast<int32_t>(player->id())] = player;
        *battle().floor_record = floor_record_t{};
        battle().floor_record->serial = 1;
        battle().floor_record->floor_no = 1;
        // Only after the floor record is filled, so that the main object starts on floor 1.
        restart();
        echoes().clear();
        // The earlier log function is kept here and put back in TearDown, since the hook outlives
        // the fixture.
        previous_log = set_console_log(&capture);
        keys.press(kConsoleKey);
    }
    void TearDown() override {
        (void)set_console_log(previous_log);
        main.reset();
        // The result and the save permit are shared data outside the fixture, so they are set back
        // for the tests that follow.
        data::latest_result().value = {};
        data::save_permit() = 0;
        info::floor_table().request_reload();
        RuleFloorFixture::TearDown();
    }
    // A fresh main object on the floor, no result, no switches.
    void restart() {
        main = pre_shared::make_self<main_t>(system.get(), 0, &system->main_state.saved_turns);
        system->driver = main;
        // Needed for each new main object, and set again by hand where a test goes on after a
        // floor jump without a restart.
        main->turn.active_flag = true;
        data::latest_result().value = {};
        data::save_permit() = 0;
        system->switches.reveal_flags = 0;
        // A zero in the first place makes the typed text empty.
        shell.typed[0] = 0;
    }
    // Types the text and runs the console once.
    bool type(const std::string& text) {
        shell.type(text);
        // Sounds and echoes are emptied before the run, so the checks after type() see this word
        // alone.
        sound.played.clear();
        echoes().clear();
        advance_info info;
        info.accept_input = 1;
        // True when the console takes the frame.
        return main->debug_console(info);
    }

    dunvel::testing::fake_core_shell shell;
    dunvel::testing::fake_input_devices keys;
    dunvel::testing::fake_sound sound;
    console_log_fn previous_log = nullptr;
    std::shared_ptr<unit::player_unit_t> player;
    std::shared_ptr<main_t> main;
};

TEST_F(DebugConsole, EveryKeywordEchoesSoundsAndAnswers) {
    struct case_t {
        const char* typed;
        const char* echo;  // the first line; "" none
        const char* sound;
        int32_t result;
        bool consumed;
    };
    // Letter case does not matter, as LOSE beside esc shows, and characters before the word do not
    // hinder the match, as in xxlog. The words that write a result are also the ones that take the
    // frame. A refused word such as win plays se003 but is still emptied.
    const case_t cases[] = {
        {"xxlog", "@LOG", "se001", -1, false},      {"LOSE", "@LOSE", "se001", 3, true},
        {"esc", "@ESC", "se001", 1, true},          {"out", "@OUT", "se001", 2, true},
        {"next", "@NEXT", "se001", 4, true},        {"win", "", "se003", -1, false},
        {"save", "@SAVE on ", "se001", -1, false},  {"opm", "@opm on ", "se001", -1, false},
        {"rmap", "@rmap on ", "se001", -1, false},  {"runit", "@runit on ", "se001", -1, false},
        {"rportal", "@rportal on ", "se001", -1, false}, {"rtrap", "@rtrap on ", "se001", -1, false},
        {"rfount", "@rfount on ", "se001", -1, false},   {"ritem", "@ritem on ", "se001", -1, false},
        {"cure", "@CURE", "se001", -1, false},      {"full", "@FULL", "se001", -1, false},
        {"dying", "@DYING", "se001", -1, false},    {"barely", "@BARELY", "se001", -1, false},
        {"flabby", "@FLABBY", "se001", -1, false},  {"denied", "@DENIED", "se001", -1, false},
        {"hungry", "@HUNGRY", "se001", -1, false},  {"spup", "@SPUP", "se001", -1, false},
        {"spdn", "@SPDN", "se001", -1, false},      {"sweetfruit", "@SWEETFRUIT", "se003", -1, false},
        {"route", "@ROUTE", "se001", -1, false},    {"lvu", "@LVU", "se001", -1, false},
        {"lvd", "@LVD", "se001", -1, false},        {"itm", "@ITM", "se001", -1, false},
        {"trp", "@TRP", "se001", -1, false},        {"12f", "@12F", "se001", 4, true},
    };
    for (const case_t& c : cases) {
        // A case may leave a result or a switch behind, which would change the outcome of the next
        // one.
        restart();
        const bool consumed = type(c.typed);
        EXPECT_EQ(consumed, c.consumed) << c.typed;
        // Only the first line is compared, because a word may log more: 12f adds a before and an
        // after line.
        const std::string first = echoes().empty() ? "" : echoes().front();
        if (std::string(c.typed) == "xxlog") {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test and the rest of the report is free to vary.
            EXPECT_EQ(first.rfind("@LOG\tserial:1 floor:1", 0), 0u) << first;
        } else {
            EXPECT_EQ(first, std::string(c.echo)) << c.typed;
        }
        EXPECT_EQ(sound.played, std::vector<std::string>{c.sound}) << c.typed;
        EXPECT_EQ(data::latest_result().value.latest, c.result) << c.typed;
        EXPECT_STREQ(shell.typed, "") << c.typed << ": a match empties the text";
    }
}

TEST_F(DebugConsole, TheFloorJumpAndItsRefusals) {
    EXPECT_TRUE(type("12f"));
    EXPECT_EQ(data::latest_result().value.value, static_cast<int32_t>(0x80000001u));
    // The jump leaves the target serial in value 33.
    EXPECT_EQ(data::ivalue(33), 12);
    ASSERT_EQ(echoes().size(), 3u);
    EXPECT_EQ(echoes()[1].rfind("before\tserial:1 floor:1", 0), 0u) << echoes()[1];
    EXPECT_EQ(echoes()[2], "after \tserial:12 floor:12 level:3 type:normal");
    // The jump wrote a result, so it is cleared and the turn made active again before the next
    // word is typed.
    data::latest_result().value = {};
    main->turn.active_flag = true;

    EXPECT_FALSE(type("13f")) << "the next serial above 12 lies in another block";
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
    EXPECT_EQ(data::latest_result().value.latest, -1);

    // Unlike a refusal this is no match at all: there is no sound and the text remains, so it is
    // emptied by hand below.
    EXPECT_FALSE(type("0f"));
    EXPECT_TRUE(sound.played.empty());
    EXPECT_STREQ(shell.typed, "0f") << "the text is kept";
    shell.typed[0] = 0;

    // With this floor type even the jump to 12, which worked above, is refused.
    battle().floor_record->floor_type = 0x8000;
    EXPECT_FALSE(type("12f"));
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
}

TEST_F(DebugConsole, SwitchesToggleAndTheLevelKeysWorkAfterLvu) {
    (void)type("opm");
    // Switching on sets every bit and switching off clears them all, with se002 as the sound for
    // off.
    EXPECT_EQ(system->switches.reveal_flags, 0xFFFFFFFFu);
    (void)type("OPM");
    EXPECT_EQ(system->switches.reveal_flags, 0u);
    EXPECT_EQ(echoes().front(), "@opm off");
    EXPECT_EQ(sound.played, std::vector<std::string>{"se002"});

    // Two steps down from 3 give 2 and then 2 again, so spdn stops at 2.
    data::set_ivalue(14, 3);
    (void)type("spdn");
    EXPECT_EQ(data::ivalue(14), 2);
    (void)type("spdn");
    EXPECT_EQ(data::ivalue(14), 2);

    const int32_t level = data::player_record().value.level;
    // The level keys are typed without the console key. Before lvu the word uu does nothing;
    // afterwards it adds two levels. The key is pressed again in between because lvu is itself a
    // console word.
    keys.release(kConsoleKey);
    EXPECT_FALSE(type("uu"));
    EXPECT_EQ(data::player_record().value.level, level) << "the level keys are not enabled yet";
    keys.press(kConsoleKey);
    (void)type("lvu");
    keys.release(kConsoleKey);
    (void)type("uu");
    EXPECT_EQ(echoes().front(), "@UU");
    EXPECT_EQ(data::player_record().value.level, level + 2);
}

TEST_F(DebugConsole, FloorLinesNameTheTypeAndFlags) {
    struct case_t {
        uint16_t type;
        const char* text;
    };
    // The low byte is the type: 3 and 5 have names, 9 is printed as a number. The bits above it
    // add the suffixes, in an order that is not that of the bits: 0x0900 sets two of them and
    // gives last and all_last.
    const case_t cases[] = {{0x0000, "type:normal"},
                            {0x0003, "type:boss"},
                            {0x0009, "type:(9)"},
                            {0x1F05, "type:rescue:no_rest:pre_rest:pre_boss:last:all_last"},
                            {0x0900, "type:normal:last:all_last"}};
    for (const case_t& c : cases) {
        std::string line;
        // The arguments go serial, level, floor, while the line prints the floor before the level.
        // 65535 shows that the floor is not printed as a negative number.
        main_t::dump_floor(line, nullptr, 7, 2, 65535, c.type);
        EXPECT_EQ(line, "serial:7 floor:65535 level:2 " + std::string(c.text)) << c.type;
    }
}

TEST_F(DebugConsole, TheReportGoesOutInSlicesCutAfterLineEnds) {
    // Forty of these make 40000 characters. Position 16383 falls inside the seventeenth line, so
    // the first slice runs to 17000, the second to 34000, and 6000 remain.
    const std::string line = std::string(998, 'x') + "\r\n";  // 1000 characters
    std::string report;
    for (int i = 0; i < 40; ++i) report += line;
    main_t::log_report(report);
    ASSERT_EQ(echoes().size(), 3u);
    EXPECT_EQ(echoes()[0].size(), 17000u) << "the first line end past 16383";
    EXPECT_EQ(echoes()[1].size(), 17000u);
    EXPECT_EQ(echoes()[2].size(), 6000u);
}

}  // namespace debug_console_test
}  // namespace ruletest

namespace ruletest::debug_console_test {

// Counts the calls in a static, since the registered opener is a plain function without arguments.
int& showcases_opened() {
    static int opened = 0;
    return opened;
}
void open_showcase() { ++showcases_opened(); }

// "showcase" opens what the program registers over the floor and keeps the
// battle going; with nothing registered the word is refused.
TEST_F(DebugConsole, TheShowcaseWordOpensTheRegisteredShowcaseOrIsRefused) {
    showcases_opened() = 0;
    {
        // Lives only in this block, so nothing is registered for the first try and the hook is
        // undone before the opener is set.
        const dunvel::scoped_hook none(&set_open_showcase, nullptr);
        EXPECT_FALSE(type("showcase"));
        EXPECT_TRUE(echoes().empty());
        EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
        EXPECT_EQ(showcases_opened(), 0);
    }
    const dunvel::scoped_hook opener(&set_open_showcase, &open_showcase);
    restart();
    // False although the word was accepted: the showcase opens without taking the frame, and no
    // result is written.
    EXPECT_FALSE(type("showcase"));
    EXPECT_EQ(echoes(), std::vector<std::string>{"@SHOWCASE"});
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    EXPECT_EQ(showcases_opened(), 1);
    EXPECT_EQ(data::latest_result().value.latest, -1) << "the floor goes on";
    EXPECT_STREQ(shell.typed, "");
}

}  // namespace ruletest::debug_console_test
