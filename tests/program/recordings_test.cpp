// Recorded plays of the demo, replayed: each recording in
// tests/program/recordings/ must give the save document whose fingerprint
// hashes.txt keeps beside it. The CTest test
// program.recordings_in_their_own_processes plays each with tools/recplay in
// a process of its own; this suite plays two, one after the other, in its
// process, and each at twice the frame rate it was recorded at; the
// RecordingRates suite plays them at the other rates they play at.
//
// The recordings are made by the plays below (a player's moves chosen from
// the game's state, as in the end-to-end test), with the events they press
// written down frame by frame and a second of frames after the last. To make
// them again after a change that alters an outcome on purpose (all, or one
// by its name):
//   DV_WRITE_RECORDINGS=1 program_tests --gtest_filter=Recordings.Write*
// then write each one's fingerprint, as `recplay <recording>` prints it, into
// hashes.txt ("<name> <fingerprint>" a line).
#include "demo_steps.h"
#include "play_driver.h"
#include "play_log.h"

#include "app/start/startup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/system/system_floor.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/node.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "device/d3d_app.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "replay/replay.h"
#include "script/host/script_vars.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "system/save_data.h"
#include "system/toplevel_menu.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace recordings_test {

using namespace playtest;
using namespace demo_steps;
using dunvel::program::recording_event_t;
using dunvel::program::recording_t;

const std::string kFolder = std::string(DV_SOURCE_DIR) + "/tests/program/recordings/";
const std::string kContentRoot = DV_BINARY_DIR;

// Drives a play like play_driver.h's driver, writing down every event it
// delivers with the frame it goes in after.
//
// A held key goes down a few frames after the play asks for it: the floor
// then waits for input at any frame rate by the time it comes, though the
// presentation before may end a frame or two apart at another rate. Every
// other event keeps the order of the play's calls.
class recorder_t {
public:
    explicit recorder_t(std::function<play_t(recorder_t&)> play) : make_(std::move(play)) {}

    // The run's after-frame step: false once the play has ended and the
    // settling frames after it have run.
    bool after_frame(uint64_t frame) {
        frame_ = frame;
        for (const int usage : tapped_) key(usage, false, frame_);
        tapped_.clear();
        for (const auto& [x, y] : clicked_) queue({frame_, recording_event_t::device_t::mouse, 1, false, x, y});
        clicked_.clear();
        deliver_due();
        if (!play_) play_.emplace(make_(*this));
        if (!play_->done()) play_->step();
        deliver_due();
        return !play_->done() || settled_++ < kEndFrames;
    }
    [[nodiscard]] driver_t::frame_t frame() const { return {}; }
    void tap(int usage) {
        key(usage, true, frame_);
        tapped_.push_back(usage);
    }
    void press(int usage) { key(usage, true, frame_ + kSettleFrames); }
    void release(int usage) { key(usage, false, frame_); }
    // The left button at a point of the window, let go a frame later.
    void click(int32_t x, int32_t y) {
        queue({frame_, recording_event_t::device_t::mouse, 1, true, x, y});
        clicked_.emplace_back(x, y);
    }
    // The next popup menu picks the command.
    void menu(int command) { queue({frame_, recording_event_t::device_t::menu, command, false, 0, 0}); }

    recording_t recording;

private:
    static constexpr uint64_t kSettleFrames = 4;
    // The recording runs on for a second after the play's last step: a play
    // at another rate takes the last events and what they start a frame or
    // two apart, and must not end before the game has come to rest.
    static constexpr uint64_t kEndFrames = 60;
    uint64_t settled_ = 0;
    // A key's event goes in no sooner than two frames after its last one, so
    // that every change of a key is seen by a frame at half the rate too.
    static constexpr uint64_t kKeyGap = 2;
    void key(int usage, bool down, uint64_t due) {
        uint64_t& last = key_frames_[usage];
        queue({std::max(due, last ? last + kKeyGap : 0), recording_event_t::device_t::key, usage, down, 0, 0});
        last = pending_.back().frame;
    }
    void queue(recording_event_t e) {
        e.frame = std::max(e.frame, pending_.empty() ? last_due_ : std::max(last_due_, pending_.back().frame));
        pending_.push_back(e);
    }
    void deliver_due() {
        while (!pending_.empty() && pending_.front().frame <= frame_) {
            recording_event_t e = pending_.front();
            pending_.erase(pending_.begin());
            e.frame = frame_;
            last_due_ = frame_;
            recording.events.push_back(e);
            dunvel::program::deliver_event(e);
        }
    }
    std::function<play_t(recorder_t&)> make_;
    std::optional<play_t> play_;
    std::vector<int> tapped_;
    std::vector<std::pair<int32_t, int32_t>> clicked_;
    std::vector<recording_event_t> pending_;
    std::map<int, uint64_t> key_frames_;
    uint64_t frame_ = 0, last_due_ = 0;
};

// The file menu's quick save and quick load, picked from the menu Alt opens.
constexpr int kQuickSave = 41001, kQuickLoad = 41000;

// From the first page to the first floor, the right road taken.
#define PLAY_INTO_THE_HALL(d)                                               \
    READ_PAGES_UNTIL(d, FramedMenus().active);                      \
    for (const int key_ : {kDown, kEnter}) {                                \
        for (int i_ = 0; i_ < 10; ++i_) co_await (d).frame();               \
        (d).tap(key_);                                                      \
    }                                                                       \
    PLAY_UNTIL(d, !FramedMenus().active, 120);                      \
    READ_PAGES_UNTIL(d, battle::running_system() != nullptr);               \
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900)

// Onto the floor's stairs, answering their question yes. The question comes
// once the turn the step began has run, which may take some seconds.
#define PLAY_DOWN_THE_STAIRS(d)                                                   \
    do {                                                                          \
        const cell_t stairs_ = stairs_of_floor();                                 \
        WALK_FIGHTING_ONTO(d, stairs_);                                           \
        PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 600);   \
        for (int i_ = 0; i_ < 10; ++i_) co_await (d).frame();                     \
        (d).tap(kEnter);                                                          \
    } while (false)

// The story into the hall, down the three floors' stairs with the camp
// between them (each visit left with Escape) and back into the story, whose
// won ending runs the staff roll and returns to the title.
play_t story_to_the_floors_and_back(recorder_t& d) {
    PLAY_INTO_THE_HALL(d);
    for (int32_t floor = 2; floor <= 3; ++floor) {
        PLAY_DOWN_THE_STAIRS(d);
        PLAY_UNTIL(d, GetScriptVar("Floor") == floor, 600);
        PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    }
    PLAY_DOWN_THE_STAIRS(d);
    PLAY_UNTIL(d, battle::running_system() == nullptr, 600);
    PLAY_ASSERT(GetScriptVar("Won") == 1);
    READ_PAGES_UNTIL(d, CProcess::FindProcess("Staffroll") != nullptr);
    PLAY_UNTIL(d, title_on_top(), 60 * 60);
}

// Into the hall and at the nearest slime until it falls: stepping up to it,
// turning to it (Tab held with its arrows) and striking (Enter). The party
// itself does not fall to the slimes' blows: they stop at the enemy's defeat.
play_t fight_to_a_defeat(recorder_t& d) {
    PLAY_INTO_THE_HALL(d);
    const auto target = nearest_enemy();
    PLAY_ASSERT(target != nullptr);
    for (int turn = 0; turn < 60 && target->alive(); ++turn) {
        STEP_TOWARD_OR_STRIKE(d, target);
    }
    PLAY_ASSERT(!target->alive());
}

// Into the hall, three steps, a quick save, three steps, a quick load that
// rebuilds the floor as saved (after its question and the story's chapter
// box on the way), and three steps more.
play_t save_and_load_midway(recorder_t& d) {
    PLAY_INTO_THE_HALL(d);
    for (int step = 0; step < 3; ++step) {
        const arrow_t* arrow = arrow_toward(cell_of(*nearest_enemy()));
        PLAY_ASSERT(arrow != nullptr);
        STEP(d, *arrow);
    }
    d.menu(kQuickSave);
    d.tap(kAlt);
    PLAY_UNTIL(d, SaveSlots()[0].used, 120);
    const cell_t saved = cell_of(*player());
    const uint32_t saved_turn = player_turn();
    for (int step = 0; step < 3; ++step) {
        const arrow_t* arrow = arrow_toward({saved.x + 5, saved.z});
        PLAY_ASSERT(arrow != nullptr);
        STEP(d, *arrow);
    }
    d.menu(kQuickLoad);
    d.tap(kAlt);
    // A quick load asks first; Y answers yes.
    PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 120);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, battle::running_system() == nullptr || player_turn() != saved_turn + 3, 120);
    // The story runs up to the floor again; its chapter box is closed on the way.
    READ_PAGES_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    PLAY_ASSERT(cell_of(*player()) == saved);
    for (int step = 0; step < 3; ++step) {
        const arrow_t* arrow = arrow_toward(cell_of(*nearest_enemy()));
        PLAY_ASSERT(arrow != nullptr);
        STEP(d, *arrow);
    }
}

// Into the hall and up to the nearest slime, where the traveller turns away
// from it (Tab held with the arrows) and swings at the empty air (Enter),
// turn after turn, until the slimes' blows fell the party; the floor asks
// its lose question, answered with Escape, and the story takes the lost
// ending, whose first pages end the play.
bool party_defeated() { return dunvel::data::latest_result().value.latest == 3; }
play_t the_party_falls(recorder_t& d) {
    PLAY_INTO_THE_HALL(d);
    for (int turn = 0; turn < 200 && !party_defeated(); ++turn) {
        const auto slime = nearest_enemy();
        PLAY_ASSERT(slime != nullptr);
        if (distance(cell_of(*slime), cell_of(*player())) > 1) {
            const arrow_t* arrow = arrow_toward(cell_of(*slime));
            PLAY_ASSERT(arrow != nullptr);
            STEP(d, *arrow);
            continue;
        }
        // Away from every enemy: the first direction whose cell holds none.
        const arrow_t* away = nullptr;
        for (const arrow_t& a : kArrows) {
            bool held = false;
            for (const auto& enemy : enemies()) held = held || cell_of(*enemy) == after(a);
            if (!held) {
                away = &a;
                break;
            }
        }
        PLAY_ASSERT(away != nullptr);
        TURN_TO(d, *away);
        const uint32_t started = player_turn();
        d.tap(kEnter);
        co_await d.frame();
        PLAY_UNTIL(d, party_defeated() || (player_turn() != started && player_may_act()), 600);
    }
    PLAY_ASSERT(party_defeated());
    PLAY_UNTIL(d, main_object() == nullptr || !main_object()->wait_list.empty(), 900);
    for (int answer = 0; answer < 20 && main_object() != nullptr; ++answer) {
        for (int i = 0; i < 15; ++i) co_await d.frame();
        if (main_object() != nullptr) d.tap(kEscape);
    }
    PLAY_UNTIL(d, battle::running_system() == nullptr, 900);
    PLAY_UNTIL(d, page_waits(), 600);
    PLAY_ASSERT(GetScriptVar("Won") == 0);
}

// At the enemy until it falls: stepping up to it and striking it.
#define FIGHT_UNTIL_IT_FALLS(d, target)                                        \
    for (int turn_ = 0; turn_ < 60 && (target)->alive(); ++turn_) {            \
        if (distance(cell_of(*(target)), cell_of(*player())) > 1) {             \
            const arrow_t* arrow_ = arrow_toward(cell_of(*(target)));           \
            PLAY_ASSERT(arrow_ != nullptr);                                     \
            STEP(d, *arrow_);                                                   \
            continue;                                                           \
        }                                                                       \
        STRIKE(d, target);                                                      \
    }                                                                           \
    PLAY_ASSERT(!(target)->alive())

// The first good of the demo's shop (0x2000301; its list shows the armour
// first) costs 500: its row of the unit table lists 50, in tens.
constexpr int32_t kFirstGood = 0x2000301, kFirstGoodPrice = 500;
// The purse the story gives a new game (content/demo/script/start.scb).
constexpr int32_t kPurse = 1000;
// What the full demo's play holds when it leaves the hall: the purse less
// the good; nothing else on the way pays or is paid.
constexpr int32_t kMoneyLeavingTheHall = 500;

int count_held(int32_t id) {
    int n = 0;
    for (const auto& record : dunvel::data::items_mut().records) n += record.id == id;
    return n;
}

// The camp's open menus; the focused one's cursor row.
int camp_depth() {
    int n = 0;
    for (const auto& entry : dunvel::camp::menu_focus_stack()) n += entry.expired() ? 0 : 1;
    return n;
}
menu2::CMenu2* camp_focused_list() {
    auto& stack = dunvel::camp::menu_focus_stack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto node = it->lock())
            if (auto* menu = dynamic_cast<dunvel::camp::menu_node_t*>(node.get()); menu && menu->widget)
                return &menu->widget->list();
    return nullptr;
}
int camp_cursor_row() { return camp_focused_list() ? camp_focused_list()->cursor.row : -1; }
int camp_rows() { return camp_focused_list() ? camp_focused_list()->row_count : -1; }
// The shop's visit has begun; it waits on its command menu.
bool in_the_shop() {
    dunvel::camp::system_t* system = dunvel::camp::current_camp();
    return camp_waits() && system && dynamic_cast<dunvel::camp::shop_t*>(system->facilitator_ref) != nullptr;
}
bool shop_waits() { return in_the_shop() && camp_depth() == 1; }
// The demo's money lies in the game's integer 3.
int32_t money() { return dunvel::data::ivalue(3); }

// The whole demo as a player meets it: the title's "NEW GAME", the story's
// pages and its choice, the first floor (a slime felled, an item picked up,
// a quick save, three steps, a quick load back to the saved cell and turn),
// the camp after each floor's stairs (each visit left with Escape; in the
// first one's shop the first good is bought with the arrows and Enter), the
// companion who joins before the third floor, the ending, the staff roll
// and the title again.
play_t full_demo(recorder_t& d) {
    PLAY_UNTIL(d, title_on_top(), 600);
    for (int i = 0; i < 120; ++i) co_await d.frame();  // the logo has slid in
    d.click(640, 330);                                 // "NEW GAME"
    PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr, 300);
    PLAY_INTO_THE_HALL(d);
    PLAY_ASSERT(battle::floor_record_of(*battle::running_system())->serial == 3001);

    const auto slime = nearest_enemy();
    PLAY_ASSERT(slime != nullptr);
    FIGHT_UNTIL_IT_FALLS(d, slime);

    const auto item = nearest_object<battle::unit::litem_t>();
    PLAY_ASSERT(item != nullptr);
    const int32_t item_id = item->item.id;
    const int held = count_held(item_id);
    WALK_ONTO(d, (cell_t{item->x, item->z}));
    PLAY_UNTIL(d, player_may_act(), 600);
    PLAY_ASSERT(count_held(item_id) == held + 1);

    // The file menu's quick save, a few frames after the pick-up, and a
    // moment for the save to settle before walking on.
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.menu(kQuickSave);
    d.tap(kAlt);
    PLAY_UNTIL(d, SaveSlots()[0].used, 120);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    const cell_t saved = cell_of(*player());
    const uint32_t saved_turn = player_turn();
    for (int step = 0; step < 3; ++step) {
        const arrow_t* arrow = arrow_toward(cell_of(*nearest_enemy()));
        PLAY_ASSERT(arrow != nullptr);
        STEP(d, *arrow);
    }
    d.menu(kQuickLoad);
    d.tap(kAlt);
    // A quick load asks first; Y answers yes.
    for (int i = 0; i < 60; ++i) co_await d.frame();
    PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 120);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, battle::running_system() == nullptr || player_turn() != saved_turn + 3, 120);
    READ_PAGES_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    PLAY_ASSERT(cell_of(*player()) == saved && player_turn() == saved_turn);
    PLAY_ASSERT(count_held(item_id) == held + 1);

    for (int32_t floor = 2; floor <= 3; ++floor) {
        PLAY_DOWN_THE_STAIRS(d);
        PLAY_UNTIL(d, GetScriptVar("Floor") == floor, 600);
        if (floor == 2) {
            // The shop's goods (its first row: what it sells), the first
            // good, one of it.
            // The camp proper first, left with Escape.
            PASS_THE_CAMP_UNTIL(d, camp_waits());
            for (int i = 0; i < 10; ++i) co_await d.frame();
            d.tap(kEscape);
            PLAY_UNTIL(d, shop_waits(), 600);
            for (int i = 0; i < 10; ++i) co_await d.frame();
            for (int move = 0; move < 4 && camp_cursor_row() != 0; ++move) {
                d.tap(kUp);
                for (int i = 0; i < 8; ++i) co_await d.frame();
            }
            PLAY_ASSERT(camp_cursor_row() == 0);
            d.tap(kEnter);
            PLAY_UNTIL(d, camp_depth() == 2, 60);
            for (int i = 0; i < 10; ++i) co_await d.frame();
            const int32_t purse = money();
            const size_t belongings = dunvel::data::items_mut().records.size();
            // The list opens on the armour (1,000): down past it to the
            // first of the goods, whose page is read a while; its counts,
            // from the most the purse buys down to one, and a last row back:
            // down to one, and Enter.
            d.tap(kDown);
            for (int i = 0; i < 20; ++i) co_await d.frame();
            d.tap(kEnter);
            PLAY_UNTIL(d, camp_depth() == 3, 60);
            for (int i = 0; i < 10; ++i) co_await d.frame();
            for (int down = 0; down < 30 && camp_cursor_row() != camp_rows() - 2; ++down) {
                d.tap(kDown);
                for (int i = 0; i < 8; ++i) co_await d.frame();
            }
            PLAY_ASSERT(camp_cursor_row() == camp_rows() - 2);
            d.tap(kEnter);
            PLAY_UNTIL(d, money() != purse, 60);
            PLAY_ASSERT(money() == purse - kFirstGoodPrice);
            PLAY_ASSERT(dunvel::data::items_mut().records.size() == belongings + 1);
            PLAY_ASSERT(dunvel::data::items_mut().records.back().id == kFirstGood);
            for (int i = 0; i < 10; ++i) co_await d.frame();
        }
        PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
        PLAY_ASSERT(battle::floor_record_of(*battle::running_system())->serial == 3000 + floor);
    }
    PLAY_ASSERT(valet_on_floor(50));
    PLAY_DOWN_THE_STAIRS(d);
    PLAY_UNTIL(d, battle::running_system() == nullptr, 600);
    PLAY_ASSERT(GetScriptVar("Won") == 1);
    READ_PAGES_UNTIL(d, CProcess::FindProcess("Staffroll") != nullptr);
    PLAY_UNTIL(d, title_on_top(), 60 * 60);
    for (int i = 0; i < 60; ++i) co_await d.frame();
}

struct play_case_t {
    const char* name;
    play_t (*play)(recorder_t&);
    uint32_t seed;
    bool title = false;  // the story shows its title first (TRELVASH_DEMO_TITLE=1), else
                         // the story starts at once (TRELVASH_DEMO_TITLE=0)
};
const play_case_t kPlays[] = {
    {"story_to_the_floors_and_back", &story_to_the_floors_and_back, 11},
    {"fight_to_a_defeat", &fight_to_a_defeat, 12},
    {"save_and_load_midway", &save_and_load_midway, 13},
    {"full_demo", &full_demo, 14, true},
    {"the_party_falls", &the_party_falls, 15},
};

// The environment of a recording that starts on the title: the story shows
// its title first.
const dunvel::program::recording_variable_t kTitleEnvironment{"TRELVASH_DEMO_TITLE", "1"};
// The environment of a recording that starts with the story: the demo
// opens on its title unless told not to.
const dunvel::program::recording_variable_t kStoryEnvironment{"TRELVASH_DEMO_TITLE", "0"};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// hashes.txt: "<recording name> <fingerprint>" a line.
std::map<std::string, std::string> expected_hashes() {
    std::map<std::string, std::string> out;
    std::istringstream in(read_text(kFolder + "hashes.txt"));
    for (std::string name, hash; in >> name >> hash;) out[name] = hash;
    return out;
}

// Not a check: makes the recordings again from the plays, when asked
// (DV_WRITE_RECORDINGS=1: all of them; or the name of one).
TEST(Recordings, WriteFromThePlaysWhenAsked) {
    const char* asked = std::getenv("DV_WRITE_RECORDINGS");
    if (!asked) GTEST_SKIP() << "set DV_WRITE_RECORDINGS=1 to write the recordings";
    for (const play_case_t& c : kPlays) {
        if (std::string_view(asked) != "1" && std::string_view(asked) != c.name) continue;
        recorder_t recorder(c.play);
        recorder.recording.seed = c.seed;
        recorder.recording.environment = {c.title ? kTitleEnvironment : kStoryEnvironment};
        const auto result = dunvel::program::run_program(recorder.recording, kContentRoot, 60, 60 * 60 * 30,
                                                          [&](uint64_t frame) { return recorder.after_frame(frame); });
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
        recorder.recording.end_frame = result.frames;
        std::ofstream(kFolder + c.name + ".txt", std::ios::trunc)
            << "# " << c.name << ": made by tests/program/recordings_test.cpp\n"
            << dunvel::program::format_recording(recorder.recording);
        std::printf("%s: %llu frames, %s\n", c.name, static_cast<unsigned long long>(result.frames),
                    dunvel::program::document_hash(result.document).c_str());
    }
}

// The story's recording and then the fight's replay to their fingerprints
// in one process: a play repeats whatever ran before it. The second starts
// with no save slot in use, though the first saved into three. Both play in
// the environment their recordings name, whatever the caller's holds: the
// demo's title and its unattended start asked for here change neither.
TEST(Recordings, TwoRecordingsReplayToTheirSaveDocumentsOneAfterTheOther) {
    const auto hashes = expected_hashes();
    ASSERT_EQ(hashes.size(), std::size(kPlays));
    ::setenv("TRELVASH_DEMO_TITLE", "1", 1);
    ::setenv("TRELVASH_DEMO_UNATTENDED", "1", 1);
    for (const std::string name : {"story_to_the_floors_and_back", "fight_to_a_defeat"}) {
        std::string error;
        const auto recording = dunvel::program::parse_recording(read_text(kFolder + name + ".txt"), &error);
        ASSERT_TRUE(recording) << name << ": " << error;
        dunvel::program::replay_options_t options;
        options.content_root = kContentRoot;
        int used_at_start = -1, used_at_end = 0;
        options.after_frame = [&](uint64_t frame) {
            const auto used =
                std::count_if(SaveSlots().begin(), SaveSlots().end(), [](const auto& slot) { return slot.used; });
            if (frame == 1) used_at_start = static_cast<int>(used);
            used_at_end = static_cast<int>(used);
        };
        const auto result = dunvel::program::play_recording(*recording, options);
        ASSERT_TRUE(result.ok) << name << ": " << result.error;
        EXPECT_EQ(dunvel::program::document_hash(result.document), hashes.at(name)) << name;
        EXPECT_EQ(used_at_start, 0) << name << ": save slots in use as the play starts";
        if (name == "story_to_the_floors_and_back") {
            EXPECT_GE(used_at_end, 3) << "each floor saved";
        }
    }
    EXPECT_STREQ(std::getenv("TRELVASH_DEMO_TITLE"), "1") << "the caller's environment is given back";
    ::setenv("TRELVASH_DEMO_TITLE", "0", 1);
    ::unsetenv("TRELVASH_DEMO_UNATTENDED");
}

// What a replay of the whole demo passed through, looked at after every frame.
struct full_demo_seen_t {
    std::set<int32_t> floors;          // the floors' serials the player stood on
    std::set<std::pair<int32_t, int32_t>> felled;  // enemies (floor, id) that left a floor fallen
    std::set<int32_t> standing_before;
    int32_t standing_serial = 0;
    size_t most_held = 0;              // the most belongings held at once
    int32_t money = 0;                 // the money when the party left the hall
    std::map<int32_t, int32_t> money_first_on, money_last_on;  // by floor serial
    bool companion = false;            // the camp's companion stood on the last floor
    std::optional<std::pair<cell_t, uint32_t>> saved;  // the quick save's cell and turn
    bool moved_on = false, loaded_back = false;        // walked on after it; stood there again
    bool staff_roll = false, title_after = false;
    int auto_saves = 0;                // the most Auto slots (100 to 109) in use at once

    void look() {
        int autos = 0;
        for (size_t slot = 100; slot < 110; ++slot) autos += SaveSlots()[slot].used ? 1 : 0;
        auto_saves = std::max(auto_saves, autos);
        battle::system_t* system = floor_with_player();
        if (system && player()) {
            floors.insert(battle::floor_record_of(*system)->serial);
            // A fallen enemy leaves the floor: one standing a frame ago and gone now.
            const int32_t serial = battle::floor_record_of(*system)->serial;
            std::set<int32_t> standing;
            for (const auto& enemy : enemies()) standing.insert(static_cast<int32_t>(enemy->id()));
            if (serial == standing_serial)
                for (const int32_t id : standing_before)
                    if (!standing.count(id)) felled.insert({serial, id});
            standing_before = std::move(standing);
            standing_serial = serial;
            if (battle::floor_record_of(*system)->serial == 3003 && valet_on_floor(50)) companion = true;
            if (!saved && SaveSlots()[0].used) saved.emplace(cell_of(*player()), player_turn());
            if (saved && player_turn() > saved->second) moved_on = true;
            if (saved && moved_on && !loaded_back && player_turn() == saved->second && player_may_act())
                loaded_back = cell_of(*player()) == saved->first;
            money = dunvel::data::ivalue(3);
            money_first_on.emplace(serial, money);
            money_last_on[serial] = money;
        }
        most_held = std::max(most_held, dunvel::data::items_mut().records.size());
        if (CProcess::FindProcess("Staffroll")) staff_roll = true;
        if (staff_roll && title_on_top()) title_after = true;
    }
};

// The screens of the demo as the full demo's replay draws them at 1280 x 720,
// each at a frame of the recording where the game shows it; what the game
// shows there is asked first, so that a recording made again tells which
// frame no longer fits before any picture is compared.
bool on_a_floor() { return floor_with_player() != nullptr; }
bool staff_roll_runs() { return CProcess::FindProcess("Staffroll") != nullptr; }
struct screen_frame_t {
    uint64_t frame;
    const char* golden;
    bool (*shows)();
    const char* what;
};
const screen_frame_t kScreenFrames[] = {
    {110, "demo_screen_title.png", &title_on_top, "the title"},
    {136, "demo_screen_story_page.png", &page_waits, "the traveller's first page, with the name and face"},
    {140, "demo_screen_choice.png", &message_box_waits, "the choice of roads"},
    {468, "demo_screen_skill_effect.png", &on_a_floor, "a slime's skill striking the traveller"},
    {600, "demo_screen_battle.png", &on_a_floor, "the fight with the first slime, HUD, radar and log"},
    {1335, "demo_screen_camp.png", &camp_waits, "the camp's main menu"},
    {1347, "demo_screen_shop.png", &camp_waits, "the camp's shop"},
    {4523, "demo_screen_staff_roll.png", &staff_roll_runs, "the staff roll"},
};
// After the recording's end, on the title again: its "CONTINUE" (the
// second button) opens the load menu, whose slots show the thumbnails of
// the quick save and the automatic saves the play made. (The save document
// is taken at the recording's end, before it.)
constexpr int32_t kContinueX = 640, kContinueY = 410;
// The title the staff roll gave way to, at the recording's end: the items
// of the title the play started from, nothing of the story over it. Its own
// picture: the lit item's glow pulses with the time it has been lit.
const char* const kTitleAfterEndingGolden = "demo_screen_title_end.png";
constexpr uint64_t kLoadMenuFrames = 90;
const char* const kLoadMenuGolden = "demo_screen_load_menu.png";
// The first slot tells when its save was made by the wall clock: that
// corner of the slot is painted black before the picture is compared.
void hide_save_time(platform::testing::rgba_image& image) {
    for (unsigned y = 208; y < 234 && y < image.height; ++y)
        for (unsigned x = 320; x < 528 && x < image.width; ++x)
            for (unsigned c = 0; c < 4; ++c) image.pixels[(size_t(y) * image.width + x) * 4 + c] = c == 3 ? 255 : 0;
}

// The whole demo's recording, from the title through the three floors and
// the camp between them to the staff roll and the title again, gives its
// save document and passes the play's checkpoints on the way, and keeps its
// log, which must hold no line of a content fault. The play runs on the null
// display device: drawing every frame of it through the software renderer
// takes minutes. With DV_FULL_DEMO_SCREENS=1 (the labelled CTest test
// program.full_demo_screens_full) the same play draws through headless
// OpenGL, where it is at hand, and its screens are compared with their
// golden pictures. A suite of its own, so that CTest plays it in a fresh
// process: the story's drifting motes carry over from a play run before in
// the same process, and its pictures would not.
TEST(FullDemoReplay, TheFullDemoReplaysFromTheTitleBackToTheTitle) {
    const std::string text = read_text(kFolder + "full_demo.txt");
    std::string error;
    const auto recording = dunvel::program::parse_recording(text, &error);
    ASSERT_TRUE(recording) << error;
    ASSERT_EQ(recording->environment, std::vector{kTitleEnvironment}) << "the recording starts on the title";
    const bool screens_asked = std::getenv("DV_FULL_DEMO_SCREENS") != nullptr;
    const std::string no_pixels =
        screens_asked ? dunvel::testing_support::pixels_unavailable() : std::string("asked for with DV_FULL_DEMO_SCREENS=1");
    const bool draw = no_pixels.empty();
    full_demo_seen_t seen;
    std::vector<std::pair<std::string, platform::testing::rgba_image>> screens;
    std::vector<std::string> not_shown;
    const auto take_screen = [&](const std::string& golden) {
        screens.emplace_back(golden, platform::testing::d3d9_read_render_target(D3DApp::instance()->device));
    };
    // The recording's events as the player delivers them (at the rate it was
    // recorded at), its save document taken at its end frame as the player
    // takes it, then the load menu opened from the title.
    const uint64_t end = recording->end_frame;
    std::vector<uint8_t> document;
    bool saved = false, load_menu_open = false;
    size_t next = 0;
    platform::testing::capture_debug_output(true);
    const auto result = dunvel::program::run_program(
        *recording, kContentRoot, recording->rate, end + kLoadMenuFrames + 2,
        [&](uint64_t frame) {
            if (frame <= end) {
                for (; next < recording->events.size() && recording->events[next].frame <= frame; ++next)
                    dunvel::program::deliver_event(recording->events[next]);
                seen.look();
                for (const screen_frame_t& s : kScreenFrames) {
                    if (s.frame != frame) continue;
                    if (!s.shows()) not_shown.push_back(std::string(s.golden) + ": " + s.what);
                    else if (draw) take_screen(s.golden);
                }
                if (frame < end) return true;
                saved = dunvel::data::save_game_data(document);
                if (!title_on_top()) {
                    not_shown.push_back("the title after the play");
                    return false;
                }
                if (draw) take_screen(kTitleAfterEndingGolden);
                dunvel::program::deliver_event({frame, recording_event_t::device_t::mouse, 1, true, kContinueX, kContinueY});
                return true;
            }
            if (frame == end + 1)
                dunvel::program::deliver_event({frame, recording_event_t::device_t::mouse, 1, false, kContinueX, kContinueY});
            if (frame < end + kLoadMenuFrames) return true;
            load_menu_open = !dunvel::system_menu::toplevel_menus().empty();
            if (draw) {
                take_screen(kLoadMenuGolden);
                hide_save_time(screens.back().second);
            }
            return false;
        },
        draw);
    const std::u16string log = platform::testing::take_debug_output();
    platform::testing::capture_debug_output(false);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(saved) << "the game data did not save at the recording's end";
    EXPECT_EQ(dunvel::program::document_hash(document), expected_hashes().at("full_demo"));
    EXPECT_EQ(seen.floors, (std::set<int32_t>{3001, 3002, 3003})) << "the three floors";
    EXPECT_GE(seen.felled.size(), 1u) << "a slime fell";
    EXPECT_GT(seen.most_held, 4u) << "the starting belongings and what was picked up";
    // The story's purse, less the good bought in the first camp's shop.
    EXPECT_EQ(seen.money_first_on[3001], kPurse) << "the purse the story gives";
    EXPECT_EQ(seen.money_last_on[3001] - seen.money_first_on[3002], kFirstGoodPrice) << "the shop's good";
    EXPECT_EQ(seen.money, kMoneyLeavingTheHall) << "the money as the party left the hall";
    EXPECT_TRUE(seen.companion) << "the companion on the last floor";
    EXPECT_TRUE(seen.saved && seen.moved_on && seen.loaded_back) << "the quick load stood the player where it saved";
    EXPECT_TRUE(seen.staff_roll && seen.title_after) << "the staff roll, then the title";
    EXPECT_GE(seen.auto_saves, 3) << "each floor's start saved into the next Auto slot";

    EXPECT_TRUE(not_shown.empty()) << "not on the screen at its frame: " << ::testing::PrintToString(not_shown);
    EXPECT_TRUE(load_menu_open) << "the title's second button opens the load menu";
    EXPECT_TRUE(playtest::log_fault_lines(log).empty())
        << "the log of the play tells of faults:\n" << ::testing::PrintToString(playtest::log_fault_lines(log));
    if (!draw) {
        std::printf("the screens were not drawn: %s\n", no_pixels.c_str());
        return;
    }
    EXPECT_EQ(screens.size(), std::size(kScreenFrames) + 2);
    for (const auto& [golden, image] : screens) dunvel::testing_support::expect_like_golden(image, golden.c_str());
}

// The rules do not depend on the frame rate: played at twice the rate it
// was recorded at, each recording (its events at the same moments of game
// time) gives the same save document. The party's fall is seen on the way:
// the defeat recorded, the story on its lost ending.
TEST(Recordings, EachReplaysToItsSaveDocumentAtTwiceItsFrameRate) {
    for (const auto& [name, hash] : expected_hashes()) {
        std::string error;
        const auto recording = dunvel::program::parse_recording(read_text(kFolder + name + ".txt"), &error);
        ASSERT_TRUE(recording) << name << ": " << error;
        dunvel::program::replay_options_t options;
        options.content_root = kContentRoot;
        options.rate = recording->rate * 2;
        bool fell = false;
        int64_t won = -1;
        options.after_frame = [&](uint64_t) {
            fell = fell || party_defeated();
            won = GetScriptVar("Won");
        };
        const auto result = dunvel::program::play_recording(*recording, options);
        ASSERT_TRUE(result.ok) << name << ": " << result.error;
        EXPECT_EQ(dunvel::program::document_hash(result.document), hash) << name;
        if (name == "the_party_falls") {
            EXPECT_TRUE(fell) << "the party fell";
            EXPECT_EQ(won, 0) << "the story took the lost ending";
        } else if (name == "story_to_the_floors_and_back" || name == "full_demo") {
            EXPECT_FALSE(fell) << name;
        }
    }
}

// The rates a recording plays at alike: from half its own up to the
// renderer's highest (990 frames a second, where a frame's step is the
// shortest the game takes). Each plays to its fingerprint at the rates below
// (every recording with DV_RECORDING_RATES=all, the labelled CTest test
// program.recording_rates_full; else the fight, a short one). Half a
// recording's rate less one frame is refused before anything runs: a tap's
// two changes would fall into one frame.
TEST(RecordingRates, EachRecordingReplaysAlikeAtEveryRateItPlaysAt) {
    const auto hashes = expected_hashes();
    const bool all = std::getenv("DV_RECORDING_RATES") && std::string_view(std::getenv("DV_RECORDING_RATES")) == "all";
    std::vector<std::string> names{"fight_to_a_defeat"};
    if (all) {
        names.clear();
        for (const auto& [name, hash] : hashes) names.push_back(name);
    }
    for (const std::string& name : names) {
        std::string error;
        const auto recording = dunvel::program::parse_recording(read_text(kFolder + name + ".txt"), &error);
        ASSERT_TRUE(recording) << name << ": " << error;
        dunvel::program::replay_options_t options;
        options.content_root = kContentRoot;
        options.rate = (recording->rate + 1) / 2 - 1;
        const auto refused = dunvel::program::play_recording(*recording, options);
        EXPECT_FALSE(refused.ok) << name << " at " << options.rate;
        EXPECT_EQ(refused.frames, 0u) << name;
        EXPECT_NE(refused.error.find("below half its rate"), std::string::npos) << refused.error;
        const std::vector<uint32_t> rates =
            all ? std::vector<uint32_t>{30, 45, 50, 75, 90, 144, 240, 500, 990} : std::vector<uint32_t>{30, 50, 75, 990};
        for (const uint32_t rate : rates) {
            options.rate = rate;
            const auto result = dunvel::program::play_recording(*recording, options);
            ASSERT_TRUE(result.ok) << name << " at " << rate << ": " << result.error;
            EXPECT_EQ(dunvel::program::document_hash(result.document), hashes.at(name)) << name << " at " << rate;
        }
    }
}

// Where the first floor puts what: the player's cell, then each enemy's and
// each floor object's (the stairs, the plate, the items) kind and cell.
using layout_t = std::vector<std::tuple<int32_t, int32_t, int32_t>>;
layout_t floor_layout() {
    layout_t out;
    const cell_t at = cell_of(*player());
    out.emplace_back(0, at.x, at.z);
    for (const auto& enemy : enemies()) {
        const cell_t c = cell_of(*enemy);
        out.emplace_back(enemy->info().id(), c.x, c.z);
    }
    for (const auto& entry : battle::lowers_of(*battle::running_system()).entries())
        if (const auto* object = dynamic_cast<const battle::unit::lower_t*>(entry.object.get()))
            out.emplace_back(object->info() ? object->info().id() : -1, object->x, object->z);
    std::sort(out.begin() + 1, out.end());
    return out;
}

// The file menu's way back to the title.
constexpr int kBackToTitle = 41002;

// Two new games from the title, one after the other: the first floor of
// each is taken down as the player first stands on it, and the file menu
// goes back to the title (its question answered yes) between them.
play_t two_new_games(recorder_t& d, std::vector<layout_t>& layouts) {
    for (int game = 0; game < 2; ++game) {
        PLAY_UNTIL(d, title_on_top(), 600);
        for (int i = 0; i < 120; ++i) co_await d.frame();  // the logo has slid in
        d.click(640, 330);                                 // "はじめから"
        PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr, 300);
        PLAY_INTO_THE_HALL(d);
        PLAY_ASSERT(battle::floor_record_of(*battle::running_system())->serial == 3001);
        layouts.push_back(floor_layout());
        if (game == 1) break;
        d.menu(kBackToTitle);
        d.tap(kAlt);
        PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 120);
        for (int i = 0; i < 3; ++i) co_await d.frame();
        d.tap(kY);
    }
}

// Each new game draws the seeds of its floors afresh, so no two lay the
// first floor out alike: not the second new game of one run, and not the
// first of a run whose seed source was seeded otherwise. A recording keeps
// its seed source's seed, and its replay lays each floor out as the play
// did.
TEST(NewGames, EachNewGameLaysTheFirstFloorOutAfreshAndAReplayAsRecorded) {
    const auto record = [](uint32_t seed, std::vector<layout_t>& layouts) {
        recorder_t recorder([&layouts](recorder_t& r) { return two_new_games(r, layouts); });
        recorder.recording.seed = seed;
        recorder.recording.environment = {kTitleEnvironment};
        const auto result = dunvel::program::run_program(recorder.recording, kContentRoot, 60, 60 * 60 * 4,
                                                          [&](uint64_t frame) { return recorder.after_frame(frame); });
        EXPECT_TRUE(result.ok) << result.error;
        recorder.recording.end_frame = result.frames;
        return recorder.recording;
    };
    std::vector<layout_t> played;
    const recording_t recording = record(21, played);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_NE(played[0], played[1]) << "the second new game laid the first floor out as the first had";

    std::vector<layout_t> elsewhere;
    (void)record(22, elsewhere);
    ASSERT_FALSE(elsewhere.empty());
    EXPECT_NE(elsewhere[0], played[0]) << "another seed source's new game laid the first floor out alike";

    // The replay: each floor taken down as the player first stands on it.
    std::vector<layout_t> replayed;
    bool on_floor = false;
    dunvel::program::replay_options_t options;
    options.content_root = kContentRoot;
    options.after_frame = [&](uint64_t) {
        const bool ready = floor_with_player() != nullptr && player_may_act();
        if (ready && !on_floor) replayed.push_back(floor_layout());
        on_floor = ready || (on_floor && battle::running_system() != nullptr);
    };
    const auto result = dunvel::program::play_recording(recording, options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(replayed, played) << "the replay laid the floors out otherwise than the play";
}

// A play needs its content: a missing folder, or one without the game's
// archive, is an error before any frame runs.
TEST(Recordings, APlayWithoutItsContentIsAnError) {
    const auto recording = dunvel::program::parse_recording("recording 1\n10 end\n");
    ASSERT_TRUE(recording);
    dunvel::program::replay_options_t options;
    options.content_root = kContentRoot + "/no such folder";
    auto result = dunvel::program::play_recording(*recording, options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.frames, 0u);
    EXPECT_NE(result.error.find("no content folder"), std::string::npos) << result.error;
    options.content_root = std::string(DV_SOURCE_DIR) + "/tests/program";  // "demo" is not below it
    dunvel::program::recording_t elsewhere = *recording;
    elsewhere.content = "recordings";  // a folder, but no archive in it
    result = dunvel::program::play_recording(elsewhere, options);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("holds no archive"), std::string::npos) << result.error;

    // A content folder beside or above the root is never entered, though one
    // is there with the game's archive.
    options.content_root = kContentRoot + "/demo";
    for (const char* outside : {"../demo", "..", ".", "/", "script/../.."}) {
        elsewhere.content = outside;
        result = dunvel::program::play_recording(elsewhere, options);
        EXPECT_FALSE(result.ok) << outside;
        EXPECT_EQ(result.frames, 0u) << outside;
        EXPECT_NE(result.error.find("must lie below the root"), std::string::npos) << outside << ": " << result.error;
    }
}

// A play sets the environment its recording names and gives the caller back
// exactly what it had: values it held, and no value it did not hold.
TEST(Recordings, APlayGivesTheCallerItsEnvironmentBack) {
    const char* home = std::getenv("HOME");
    const std::string caller_home = home ? home : "";
    ::setenv("HOME", "/the/callers/home", 1);
    ::unsetenv("DV_REPLAY_NEW");
    ::setenv("TRELVASH_REPLAY_PROBE", "callers", 1);
    const auto recording = dunvel::program::parse_recording(
        "# environment HOME=/the/recordings/home\n# environment DV_REPLAY_NEW=1\n"
        "recording 1\ncontent demo\n3 end\n");
    ASSERT_TRUE(recording);
    dunvel::program::replay_options_t options;
    options.content_root = kContentRoot;
    std::string home_seen, new_seen, probe_seen = "unread";
    options.after_frame = [&](uint64_t frame) {
        if (frame != 1) return;
        home_seen = std::getenv("HOME") ? std::getenv("HOME") : "";
        new_seen = std::getenv("DV_REPLAY_NEW") ? std::getenv("DV_REPLAY_NEW") : "";
        probe_seen = std::getenv("TRELVASH_REPLAY_PROBE") ? std::getenv("TRELVASH_REPLAY_PROBE") : "";
    };
    const auto result = dunvel::program::play_recording(*recording, options);
    const char* home_after = std::getenv("HOME");
    const bool new_left = std::getenv("DV_REPLAY_NEW") != nullptr;
    const char* probe_after = std::getenv("TRELVASH_REPLAY_PROBE");
    const std::string home_back = home_after ? home_after : "(none)", probe_back = probe_after ? probe_after : "(none)";
    if (home) ::setenv("HOME", caller_home.c_str(), 1);
    else ::unsetenv("HOME");
    ::unsetenv("DV_REPLAY_NEW");
    ::unsetenv("TRELVASH_REPLAY_PROBE");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(home_seen, "/the/recordings/home");
    EXPECT_EQ(new_seen, "1");
    EXPECT_EQ(probe_seen, "") << "the caller's own switches are put aside";
    EXPECT_EQ(home_back, "/the/callers/home");
    EXPECT_FALSE(new_left) << "a name the caller did not have is gone again";
    EXPECT_EQ(probe_back, "callers");
}

// The text form: what it keeps, and the faults it refuses with their line.
TEST(Recordings, TheTextFormRoundTripsAndRefusesMalformedLines) {
    const std::string text =
        "# environment TRELVASH_DEMO_TITLE=1\n# environment TRELVASH_X=\n"
        "recording 1\ncontent demo\nseed 7\nrate 60\nsetting main TextSpeed 3\n"
        "5 key 0x28 down\n6 key 0x28 up\n6 mouse 1 down 640 -2\n9 menu 41001\n12 end\n";
    const auto r = dunvel::program::parse_recording("# a comment\n\n" + text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->environment, (std::vector<dunvel::program::recording_variable_t>{{"TRELVASH_DEMO_TITLE", "1"},
                                                                                 {"TRELVASH_X", ""}}));
    EXPECT_EQ(r->seed, 7u);
    ASSERT_EQ(r->settings.size(), 1u);
    EXPECT_EQ(r->settings[0].value, 3u);
    ASSERT_EQ(r->events.size(), 4u);
    EXPECT_EQ(r->events[2], (recording_event_t{6, recording_event_t::device_t::mouse, 1, true, 640, -2}));
    EXPECT_EQ(r->end_frame, 12u);
    EXPECT_EQ(dunvel::program::format_recording(*r), text);

    struct bad_t {
        std::string text, error;
    };
    const bad_t bad[] = {
        {"content demo\n", "line 1: expected \"recording 1\""},
        {"recording 2\n", "line 1: expected \"recording 1\""},
        {"recording 1\n5 key 0x28 down\n", "line 2: the recording has no end"},
        {"recording 1\n5 key 0x28 down\n4 key 0x28 up\n9 end\n", "line 3: events go in frame order, from frame 1"},
        {"recording 1\n0 key 0x28 down\n9 end\n", "line 2: events go in frame order, from frame 1"},
        {"recording 1\n5 key 0x28 sideways\n9 end\n", "line 2: not an event: 5 key 0x28 sideways"},
        {"recording 1\n5 mouse 6 down 0 0\n9 end\n", "line 2: not an event: 5 mouse 6 down 0 0"},
        {"recording 1\nrate 1000\n9 end\n", "line 2: not understood: rate 1000"},
        {"recording 1\n9 end\n10 key 0x28 up\n", "line 3: nothing may follow the end"},
        {"recording 1\n9 key 0x28 up\n8 end\n", "line 3: events go in frame order, from frame 1"},
        {"# environment TITLE\nrecording 1\n9 end\n", "line 1: not an environment variable (NAME=VALUE): # environment TITLE"},
        {"recording 1\n# environment demo=1\n9 end\n",
         "line 2: not an environment variable (NAME=VALUE): # environment demo=1"},
        {std::string("recording 1\n# environment TRELVASH_X=a\0b\n9 end\n", 47),
         std::string("line 2: not an environment variable (NAME=VALUE): # environment TRELVASH_X=a\0b", 78)},
        {"recording 1\ncontent ../demo\n9 end\n", "line 2: the content folder must lie below the root: content ../demo"},
        {"recording 1\ncontent /tmp\n9 end\n", "line 2: the content folder must lie below the root: content /tmp"},
        {"recording 1\ncontent a/../..\n9 end\n", "line 2: the content folder must lie below the root: content a/../.."},
        {"recording 1\ncontent .\n9 end\n", "line 2: the content folder must lie below the root: content ."},
    };
    for (const bad_t& b : bad) {
        std::string error;
        EXPECT_FALSE(dunvel::program::parse_recording(b.text, &error)) << b.text;
        EXPECT_EQ(error, b.error) << b.text;
    }
}

// The fingerprint is FNV-1a over 64 bits (its published test values).
TEST(Recordings, TheFingerprintIsFnv1a64) {
    EXPECT_EQ(dunvel::program::document_hash({}), "cbf29ce484222325");
    EXPECT_EQ(dunvel::program::document_hash({'a'}), "af63dc4c8601ec8c");
    EXPECT_EQ(dunvel::program::document_hash({'f', 'o', 'o', 'b', 'a', 'r'}), "85944171f73967e8");
}

}  // namespace recordings_test
