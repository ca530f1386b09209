/*
 * Checks the key configuration from its file to its use. Key files are saved, loaded and reset,
 * compared byte for byte with one written by hand, and damaged ones must give the defaults. Fake
 * devices are then driven frame by frame to show how two actions that share a key or button settle
 * a tap or a hold: both hold one overlap object that is idle, armed or suppressed, so the order of
 * calls within a frame matters. Key conflicts, displayed names and typed words come last.
 */
#include "battle/main/keycfg.h"

#include "battle/main/bt_guide.h"
#include "engine/hook_slot.h"
#include "support/battle_test_util.h"
#include "engine/path.h"
#include "klib/kdl_writer.h"
#include "platform/testing.h"
#include "platform/win32/win32_file.h"
#include "support/data_folder.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

namespace keycfg_test {

using battletest::engine;
using dunvel::data::input_state_t;
using dunvel::data::KEYCFG;
using bytes_t = std::vector<uint8_t>;
using overlapable_t = KEYCFG::overlapable_t;

// The key file of the defaults, by hand: a list of three lists; ids and words
// as signed integers, zeros as unsigned ones, each in its smallest width
// (tag 0x04 with no field for 0, 0x14 one byte, 0x24 two, 0x34 four); a
// list's close is folded into the next list's tag (0x88).
const bytes_t kDefaultFile = {
    0x08,
    // ids: -1, -2, 1..6, 6..14, 100..109
    0x08, 0x14, 0xFF, 0x14, 0xFE, 0x14, 0x01, 0x14, 0x02, 0x14, 0x03, 0x14, 0x04, 0x14, 0x05, 0x14, 0x06, 0x14, 0x06,
    0x14, 0x07, 0x14, 0x08, 0x14, 0x09, 0x14, 0x0A, 0x14, 0x0B, 0x14, 0x0C, 0x14, 0x0D, 0x14, 0x0E, 0x14, 0x64, 0x14,
    0x65, 0x14, 0x66, 0x14, 0x67, 0x14, 0x68, 0x14, 0x69, 0x14, 0x6A, 0x14, 0x6B, 0x14, 0x6C, 0x14, 0x6D,
    // 27 unsigned zeros
    0x88, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    // words: the arrows, no keys 54-57, then {key, button + 1} per binding
    0x88, 0x34, 0x25, 0x26, 0x27, 0x28,  // -1
    0x04,                                // -2
    0x24, 0xA2, 0x02,                    // 1: Left Ctrl, button 1
    0x24, 0x0D, 0x01,                    // 2: Enter, button 0
    0x24, 0x20, 0x03,                    // 3: Space, button 2
    0x04,                                // 4
    0x24, 0xA0, 0x05,                    // 5: Left Shift, button 4
    0x24, 0x09, 0x04, 0x24, 0x09, 0x04,  // 6 twice: Tab, button 3
    0x24, 0x20, 0x03,                    // 7: Space, button 2
    0x14, 0x24,                          // 8: Home
    0x24, 0x23, 0x06,                    // 9: End, button 5
    0x24, 0x21, 0x07,                    // 10: Page Up, button 6
    0x14, 0x22, 0x14, 0x2D, 0x14, 0x2E,  // 11-13
    0x04,                                // 14
    0x14, 0x31, 0x14, 0x32, 0x14, 0x33, 0x14, 0x34, 0x14, 0x35, 0x14, 0x36, 0x14, 0x37, 0x14, 0x38, 0x14, 0x39,
    0x14, 0x30,  // 100-109: the digits 1..9, 0
    0x80, 0x80,
};

std::filesystem::path key_file() { return platform::native_path(MakePathW(1, 910)); }

bytes_t read_key_file() {
    std::ifstream in(key_file(), std::ios::binary);
    return bytes_t(std::istreambuf_iterator<char>(in), {});
}

void write_key_file(const bytes_t& bytes) {
    std::filesystem::create_directories(key_file().parent_path());
    std::ofstream out(key_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// {id, word} pairs of a configuration, for comparisons.
std::vector<std::pair<int32_t, int32_t>> words_of(const KEYCFG& cfg) {
    // A list of pairs and not a map, because id 6 stands in it twice. In a binding's word the key
    // is the low byte and the button plus one the next: Enter with pad button 0 is 0x010D. The
    // word of id -1 packs the four arrow keys instead.
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& e : cfg.entries()) out.emplace_back(e.id, e.word);
    return out;
}

KEYCFG defaults() {
    KEYCFG cfg;
    cfg.reset_defaults();
    return cfg;
}

// A configuration that matches nothing of the defaults.
KEYCFG scrambled() {
    // 0x7F41 is key 0x41 with button code 0x7F. A load that starts from these values shows that
    // each word was really replaced. The overlaps are not rebuilt here.
    KEYCFG cfg;
    cfg.fixed_keys.fill(0x41);
    cfg.for_each_binding([](int, overlapable_t& b) { b.set_word(0x7F41); });
    return cfg;
}

class KeyConfigFile : public ::testing::Test {
protected:
    testsupport::data_folder folder;
};

TEST_F(KeyConfigFile, DefaultsSaveLoadAndSaveAgainByteIdentical) {
    KEYCFG cfg = defaults();
    ASSERT_TRUE(cfg.save());
    const bytes_t first = read_key_file();
    EXPECT_EQ(first, kDefaultFile);

    KEYCFG loaded = scrambled();
    // The file holds the defaults and a refused file gives the defaults too, so equal words alone
    // prove nothing: load() must also answer true.
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(words_of(loaded), words_of(cfg));
    ASSERT_TRUE(loaded.save());
    EXPECT_EQ(read_key_file(), first);
}

// Key files written with the tagged-document writer.
bytes_t document(const std::vector<std::vector<std::function<void(kdl::writer_t&)>>>& lists) {
    auto doc = kdl::writer_t::new_list_document();
    for (const auto& list : lists) {
        auto scope = kdl::writer_t::open_list(doc);
        for (const auto& put : list) put(scope);
    }
    bytes_t out;
    doc.finish(out);
    return out;
}

std::function<void(kdl::writer_t&)> i32(int32_t v) {
    return [v](kdl::writer_t& w) { w.put_int(v); };
}
std::function<void(kdl::writer_t&)> u32(uint32_t v) {
    return [v](kdl::writer_t& w) { w.put_uint(v); };
}
std::function<void(kdl::writer_t&)> text(const char* t) {
    return [t](kdl::writer_t& w) { w.put_string(t); };
}

TEST_F(KeyConfigFile, BadFilesGiveTheDefaultsAndGoodOnesApplyTheirEntries) {
    const KEYCFG fallback = defaults();
    auto map_root = [] {
        auto doc = kdl::writer_t::new_map_document();
        bytes_t out;
        doc.finish(out);
        return out;
    }();
    // The last 22 bytes are the ten digit words and two closing tags. Without the last 20 the file
    // ends after the word of action 100, behind complete id and zero lists, and load() must not
    // keep the words it has read up to there.
    bytes_t truncated = kDefaultFile;
    truncated.resize(truncated.size() - 20);  // inside the word list

    struct bad_t {
        const char* name;
        std::optional<bytes_t> file;  // none: no file
    };
    // A second or third list shorter than the ids spoils the whole file, not just the ids left
    // without a partner: "short zeros" has two ids and one zero, "short words" two ids and one
    // word.
    const bad_t bad[] = {
        {"missing", std::nullopt},
        {"empty", bytes_t{}},
        {"map root", map_root},
        {"scalar root", bytes_t{0x14, 0x05}},
        {"two lists", document({{i32(1)}, {u32(0)}})},
        {"third not a list", [] {
             auto doc = kdl::writer_t::new_list_document();
             { auto a = kdl::writer_t::open_list(doc); a.put_int(1); }
             { auto b = kdl::writer_t::open_list(doc); b.put_uint(0); }
             doc.put_int(0x20);
             bytes_t out;
             doc.finish(out);
             return out;
         }()},
        {"short zeros", document({{i32(1), i32(2)}, {u32(0)}, {i32(0x41), i32(0x42)}})},
        {"short words", document({{i32(1), i32(2)}, {u32(0), u32(0)}, {i32(0x41)}})},
        {"truncated", truncated},
    };
    for (const bad_t& c : bad) {
        std::error_code ec;
        std::filesystem::remove(key_file(), ec);
        if (c.file) write_key_file(*c.file);
        KEYCFG cfg = scrambled();
        EXPECT_FALSE(cfg.load()) << c.name;
        EXPECT_EQ(words_of(cfg), words_of(fallback)) << c.name;
        EXPECT_EQ(cfg.binding(3)->key_overlaps.size(), 1u) << c.name << ": overlaps rebuilt";
    }

    struct good_t {
        const char* name;
        bytes_t file;
        std::map<int32_t, int32_t> expected;  // id -> word; any id not named is 0
    };
    // In the third row the id "x" is no number and the first 8 has a 1 in the middle list, so
    // their words 0x41 and 0x31 are dropped and the second 8 brings 0x24. Lists longer than the
    // ids are accepted: the spare 0x31 of the last row is ignored.
    const good_t good[] = {
        {"6 twice: the first word for both",
         document({{i32(6), i32(6), i32(7)}, {u32(0), u32(0), u32(0)}, {i32(0x0409), i32(0x0520), i32(0x24)}}),
         {{6, 0x0409}, {7, 0x24}}},
        {"3 omitted: unbound", document({{i32(1), i32(2)}, {u32(0), u32(0)}, {i32(0x02A2), i32(0x0D)}}),
         {{1, 0x02A2}, {2, 0x0D}}},
        {"non-numeric ids skipped, a second value other than 0 is not a binding",
         document({{text("x"), i32(2), i32(8), i32(8), i32(-1)},
                   {u32(0), u32(0), u32(1), u32(0), u32(0)},
                   {i32(0x41), i32(0x0D), i32(0x31), i32(0x24), i32(0x28272625)}}),
         {{2, 0x0D}, {8, 0x24}, {-1, 0x28272625}}},
        {"longer zeros and words lists", document({{i32(109)}, {u32(0), u32(0)}, {i32(0x30), i32(0x31)}}),
         {{109, 0x30}}},
    };
    for (const good_t& c : good) {
        write_key_file(c.file);
        KEYCFG cfg = scrambled();
        EXPECT_TRUE(cfg.load()) << c.name;
        // Goes through the entries and not the expected ids, so an id missing from the file must
        // read 0, neither its default nor the scrambled word. Id 6 is checked for both of its
        // bindings.
        for (const auto& [id, word] : words_of(cfg)) {
            const auto it = c.expected.find(id);
            EXPECT_EQ(word, it == c.expected.end() ? 0 : it->second) << c.name << ", id " << id;
        }
    }
}

TEST_F(KeyConfigFile, AFailedSaveKeepsTheOldFile) {
    KEYCFG cfg = defaults();
    ASSERT_TRUE(cfg.save());
    // Makes the configuration differ from the file, so a write that got through would show.
    cfg.binding(3)->key = 0x41;
    platform::testing::capture_debug_output(true);
    platform::testing::take_debug_output();
    platform::testing::fail_file_writes(true);
    const bool saved = cfg.save();
    platform::testing::fail_file_writes(false);
    const std::u16string log = platform::testing::take_debug_output();
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_key_file(), kDefaultFile);
    EXPECT_NE(log.find(u"SaveFile:writer: error. --"), std::u16string::npos) << std::string(log.begin(), log.end());
    const auto entries = std::distance(std::filesystem::directory_iterator(key_file().parent_path()), {});
    EXPECT_EQ(entries, 1) << "no temporary file is left";
}

TEST_F(KeyConfigFile, ResetOfOneDeviceKeepsTheOtherDevicesCodes) {
    KEYCFG cfg = scrambled();
    // Device 2 is the pad and 1 the keyboard. A button is stored plus one so that 0 can mean none:
    // action 3 has pad button 2 and holds 3.
    cfg.reset_defaults(2);
    EXPECT_EQ(cfg.binding(3)->key, 0x41);
    EXPECT_EQ(cfg.binding(3)->button, 3);
    EXPECT_EQ(cfg.binding(4)->button, 0) << "no default button is stored as 0";
    EXPECT_EQ(cfg.binding(2)->button, 1) << "confirm's pad button 0, stored plus one";
    EXPECT_EQ(cfg.fixed_keys[0], 0x41);
    EXPECT_EQ(cfg.binding(3)->pad_overlaps.size(), 1u);
    EXPECT_EQ(cfg.binding(3)->key_overlaps.size(), 19u) << "0x41 everywhere: group B's 9 and the 10 shortcuts";

    cfg.reset_defaults(1);
    EXPECT_EQ(words_of(cfg), words_of(defaults()));
    EXPECT_EQ(cfg.binding(3)->key_overlaps.size(), 1u);
}

// ---------------------------------------------------------------- overlaps

class KeyConfigInput : public ::testing::Test {
protected:
    KeyConfigInput() { cfg.reset_defaults(); }

    // One frame: the previous state kept, the changes applied, then the
    // tests of the frame.
    void frame(const std::function<void()>& change = {}) {
        // Moves the current state to the previous one before the changes. The other way round both
        // states would be equal and no press or release would be seen.
        devices.next_frame();
        if (change) change();
    }
    // test_action of each action in order; the ids that hit.
    std::vector<int> test(const std::vector<int>& ids) {
        // test_action() also moves the state of a shared overlap, so the order of the ids matters:
        // the first of two linked actions takes the release.
        std::vector<int> hits;
        for (int id : ids)
            if (cfg.binding(id)->test_action(all, false).hit) hits.push_back(id);
        return hits;
    }

    dunvel::testing::fake_input_devices devices;
    KEYCFG cfg;
    const KEYCFG::enables_t all{true, true};
};

TEST_F(KeyConfigInput, DefaultsLinkActions3And7ThroughSpaceAndPadButton2) {
    overlapable_t& act3 = *cfg.binding(3);
    overlapable_t& act7 = *cfg.binding(7);
    ASSERT_EQ(act3.key_overlaps.size(), 1u);
    ASSERT_EQ(act3.pad_overlaps.size(), 1u);
    // The pointers are compared, not the contents: both actions hold the same overlap object, so a
    // state set through one is seen by the other.
    EXPECT_EQ(act3.key_overlaps[0], act7.key_overlaps[0]);
    EXPECT_EQ(act3.pad_overlaps[0], act7.pad_overlaps[0]);
    EXPECT_EQ(act3.key_overlaps[0]->code, 0x20);
    EXPECT_EQ(act3.pad_overlaps[0]->code, 3);
    // 6 is in both groups with the same codes, but never linked with itself.
    EXPECT_TRUE(cfg.binding(6)->key_overlaps.empty());
    EXPECT_TRUE(cfg.binding(6, true)->key_overlaps.empty());
    int linked = 0;
    cfg.for_each_binding([&](int, overlapable_t& b) { linked += static_cast<int>(b.key_overlaps.size() + b.pad_overlaps.size()); });
    EXPECT_EQ(linked, 4);
}

struct device_case_t {
    const char* name;
    std::function<void(DIApplication&, bool)> set;  // down or up
};

// 0x80 marks a key or button as down. A later test picks the device by the first letter of the
// name, 'S' for the keyboard, so renaming a row can make it look at the wrong overlap.
std::vector<device_case_t> space_and_button_2() {
    return {{"Space", [](DIApplication& d, bool down) { d.keys[0x20] = down ? 0x80 : 0; }},
            {"pad button 2", [](DIApplication& d, bool down) { d.pad_buttons[2] = down ? 0x80 : 0; }}};
}

// Each order runs through four frames: press, held, release, after. On the release the action
// tested first takes the hit, marked via_overlap, and nothing is left for the second, whether 3 or
// 7 comes first.
TEST_F(KeyConfigInput, ATapFiresExactlyOneOfTheLinkedActions) {
    for (const auto& c : space_and_button_2()) {
        for (bool seven_first : {false, true}) {
            cfg.reset_defaults();
            const std::vector<int> order = seven_first ? std::vector<int>{7, 3} : std::vector<int>{3, 7};
            std::vector<int> hits;
            frame([&] { c.set(devices, true); });
            for (int id : test(order)) hits.push_back(id);
            frame();
            for (int id : test(order)) hits.push_back(id);
            frame([&] { c.set(devices, false); });
            std::vector<KEYCFG::test_result_t> results;
            for (int id : order) results.push_back(cfg.binding(id)->test_action(all, false));
            frame();
            for (int id : test(order)) hits.push_back(id);
            EXPECT_TRUE(hits.empty()) << c.name << ": nothing on press, while held or after";
            EXPECT_TRUE(results[0].hit && results[0].via_overlap) << c.name;
            EXPECT_FALSE(results[1].hit) << c.name;
            c.set(devices, false);
        }
    }
}

TEST_F(KeyConfigInput, AHoldThatAnotherTestMissedFiresNeitherOnRelease) {
    struct miss_t {
        const char* name;
        std::function<bool(KEYCFG&)> test;
    };
    // Each test misses while the code is still down: the first because the press is frames old,
    // the other two because the devices are disabled. The row for 7 asks both devices; the first
    // answer is false, so || goes on to the second.
    const miss_t misses[] = {
        {"press_or_suppress of 3", [this](KEYCFG& c) { return c.binding(3)->press_or_suppress(all); }},
        {"hold test of 7 on a disabled device",
         [](KEYCFG& c) { return c.binding(7)->hold_test(1, {false, false}, false) || c.binding(7)->hold_test(2, {false, false}, false); }},
        {"hold_test_any of 3, devices disabled", [](KEYCFG& c) { return c.binding(3)->hold_test_any({false, false}, false); }},
    };
    for (const auto& c : space_and_button_2()) {
        for (const miss_t& m : misses) {
            cfg.reset_defaults();
            frame([&] { c.set(devices, true); });
            EXPECT_TRUE(test({3, 7}).empty());
            frame();
            EXPECT_TRUE(test({3, 7}).empty());
            EXPECT_FALSE(m.test(cfg)) << c.name << ", " << m.name;
            frame();
            EXPECT_TRUE(test({3, 7}).empty()) << c.name << ", " << m.name;
            // The miss has suppressed the shared overlap. It stays so until the release frame is
            // tested, which sets it back to idle without a hit.
            EXPECT_EQ(cfg.binding(3)->overlaps(c.name[0] == 'S' ? 1 : 2)[0]->state, overlapable_t::kSuppressed);
            frame([&] { c.set(devices, false); });
            EXPECT_TRUE(test({3, 7}).empty()) << c.name << ", " << m.name << ": the release fires nothing";
            EXPECT_EQ(cfg.binding(3)->overlaps(c.name[0] == 'S' ? 1 : 2)[0]->state, overlapable_t::kIdle);
            // The next tap works again.
            frame([&] { c.set(devices, true); });
            // The result is dropped, but the call is needed to arm the overlap on the press. The
            // release is then tested with 7 first, so 7 alone answers.
            test({3, 7});
            frame([&] { c.set(devices, false); });
            EXPECT_EQ(test({7, 3}), std::vector<int>{7}) << c.name << ", " << m.name;
        }
    }
}

TEST_F(KeyConfigInput, AHoldTestThatHitsLeavesTheTapArmed) {
    frame([&] { devices.press(0x20); });
    test({3, 7});
    frame();
    // A hold test suppresses on a miss, and these two hit. The miss on device 2 leaves the
    // keyboard's overlap alone, so the release still fires action 3.
    EXPECT_TRUE(cfg.binding(3)->hold_test_any(all, false));
    EXPECT_TRUE(cfg.binding(3)->hold_test(1, all, false));
    EXPECT_FALSE(cfg.binding(3)->hold_test(2, all, false)) << "button 2 is up";
    frame([&] { devices.release(0x20); });
    EXPECT_EQ(test({3, 7}), std::vector<int>{3});
}

TEST_F(KeyConfigInput, LeftShiftAnswersToEitherShift) {
    // Action 5 shares its key and button with no other default, so test_action() hits in the frame
    // of the press instead of waiting for the release.
    overlapable_t& act5 = *cfg.binding(5);
    for (int key : {0xA0, 0xA1}) {
        frame([&] { devices.press(key); });
        EXPECT_TRUE(act5.key_held()) << key;
        EXPECT_TRUE(act5.key_pressed()) << key;
        EXPECT_TRUE(act5.pressed(1)) << key;
        EXPECT_TRUE(act5.press_or_suppress(all)) << key;
        EXPECT_TRUE(act5.test_action(all, false).hit) << key;
        EXPECT_TRUE(act5.hold_test_any(all, false)) << key;
        frame();
        EXPECT_TRUE(act5.key_held()) << key;
        EXPECT_FALSE(act5.key_pressed()) << key;
        frame([&] { devices.release(key); });
        EXPECT_FALSE(act5.key_held()) << key;
    }
    // The keyboard's own Shift (0x10) is no twin.
    frame([&] { devices.press(0x10); });
    EXPECT_FALSE(act5.key_held());
}

TEST_F(KeyConfigInput, EnablesForceAndTheShortcutsOverlap) {
    overlapable_t& act1 = *cfg.binding(1);
    frame([&] { devices.press(0xA2); });
    EXPECT_FALSE(act1.test_action({false, true}, false).hit) << "keyboard disabled";
    EXPECT_TRUE(act1.test_action({false, false}, true).hit) << "forced";
    EXPECT_TRUE(act1.test_action({true, false}, false).hit);
    // Left Ctrl is still down but its press is a frame old, so nothing hits while the pad is
    // disabled. The new press of button 1 counts once the pad is enabled.
    frame([&] { devices.pad_buttons[1] = 0x80; });
    EXPECT_TRUE(act1.button_pressed());
    EXPECT_FALSE(act1.test_action({true, false}, false).hit);
    EXPECT_TRUE(act1.press_or_suppress({false, true}));
    EXPECT_EQ(KEYCFG::device_enables(true).pad, true);
    EXPECT_EQ(KEYCFG::device_enables(false).keyboard, false);
    devices.xinput.emplace();
    devices.xinput->first_button = 1;
    EXPECT_EQ(KEYCFG::device_enables(true).keyboard, true);
    EXPECT_EQ(KEYCFG::device_enables(true).pad, false) << "a pad state is in force";
    devices.xinput.reset();

    // A group A action on a digit shares it with a shortcut.
    act1.key = 0x31;
    // Writing the field does not touch the overlaps. Without this call the digit 1 would not link
    // action 1 with shortcut 100.
    cfg.rebuild_overlaps();
    ASSERT_EQ(cfg.binding(100)->key_overlaps.size(), 1u);
    frame([&] { devices.press(0x31); });
    // The shared key does not hit on its press. Tracking arms the overlap, the release then hits
    // through it, and tracking that hit returns it to idle. The state is read through action 1's
    // list, as both ends hold one object.
    EXPECT_EQ(cfg.binding(100)->press_test(1, true).hit, false);
    cfg.binding(100)->track_overlaps(1, true, false);
    EXPECT_EQ(act1.key_overlaps[0]->state, overlapable_t::kArmed);
    frame([&] { devices.release(0x31); });
    const auto r = cfg.binding(100)->press_test(1, true);
    EXPECT_TRUE(r.hit && r.via_overlap);
    cfg.binding(100)->track_overlaps(1, true, true);
    EXPECT_EQ(act1.key_overlaps[0]->state, overlapable_t::kIdle);
    cfg.binding(100)->set_overlap_states(-1, overlapable_t::kSuppressed);
    EXPECT_EQ(act1.key_overlaps[0]->state, overlapable_t::kSuppressed);
    act1.suppress_or_clear_both(all);
    EXPECT_EQ(act1.key_overlaps[0]->state, overlapable_t::kSuppressed) << "a suppressed overlap stays";
    // Unlike the suppressed overlap just before, an armed one whose key is up goes back to idle.
    act1.set_overlap_states(1, overlapable_t::kArmed);
    act1.suppress_or_clear(1, true);
    EXPECT_EQ(act1.key_overlaps[0]->state, overlapable_t::kIdle) << "not held";
}

TEST_F(KeyConfigInput, InputPrimitives) {
    // 0xFF and 127 are the last key and the last pad button, so the checks below stand on both
    // sides of the limits.
    frame([&] {
        devices.press(0x41);
        devices.press(0xFF);
        devices.mouse_buttons[3] = 0x80;
        devices.pad_buttons[127] = 0x80;
    });
    EXPECT_TRUE(input_state_t::pad_button_down(127));
    EXPECT_FALSE(input_state_t::pad_button_down(128));
    EXPECT_FALSE(input_state_t::pad_button_down(-1));
    // held() takes the stored code, which for the pad is the button plus one: 128 is button 127,
    // and 0 or less is no button.
    EXPECT_TRUE(input_state_t::held(2, 128));
    EXPECT_FALSE(input_state_t::held(2, 0));
    EXPECT_FALSE(input_state_t::held(2, -3));
    EXPECT_TRUE(input_state_t::held(1, 0xFF));
    EXPECT_FALSE(input_state_t::held(3, 0x41));
    frame([&] {
        devices.release_all();
        devices.mouse_buttons[3] = 0;
    });
    EXPECT_TRUE(input_state_t::key_released(0x41));
    EXPECT_TRUE(input_state_t::key_released(0xFF));
    EXPECT_FALSE(input_state_t::key_released(0x42));
    EXPECT_FALSE(input_state_t::key_released(256));
    EXPECT_TRUE(input_state_t::button_released(3));
    EXPECT_FALSE(input_state_t::button_released(2));
    EXPECT_FALSE(input_state_t::button_released(19)) << "past the mouse buttons: up";
    EXPECT_FALSE(input_state_t::button_released(-1));
    frame();
    EXPECT_FALSE(input_state_t::key_released(0x41)) << "only in the frame of the release";
}

// ---------------------------------------------------------------- assignment and texts

TEST(KeyConfig, CheckKey) {
    KEYCFG cfg = defaults();
    cfg.fixed_keys[4] = 0x09;  // action 54 on Tab
    struct case_t {
        int action, key, status;
        std::vector<int> ids;
    };
    // Status 1 comes with the ids that already use the key. Space is on 3 and 7: action 1 meets 3
    // of its own group, 7 meets neither itself nor 3, and the fixed key 57 meets both. Several
    // rows sit at the border of a range: 0x7E gives 0 and 0x7F gives 1, 0xF3 gives 0 and 0xF4
    // gives -1.
    const case_t cases[] = {
        {1, 0x00, -1, {}},  {1, 0xF4, -1, {}},  {1, 0x1B, 0, {}},  {1, 0x14, 0, {}},   {1, 0xA4, 0, {}},
        {1, 0xA5, 0, {}},   {1, 0x5C, 0, {}},   {1, 0x15, 0, {}},  {1, 0x19, 0, {}},   {1, 0xE5, 0, {}},
        {1, 0x70, 0, {}},   {1, 0x7E, 0, {}},   {1, 0xA6, 0, {}},  {1, 0xB7, 0, {}},   {1, 0x01, 0, {}},
        {1, 0x06, 0, {}},   {1, 0xF0, 0, {}},   {1, 0xF3, 0, {}},  {1, 0x7F, 1, {}},   {1, 0xA0, 1, {5}},
        {100, 0x08, 0, {}}, {100, 0x1B, 0, {}}, {105, 0x20, 0, {}}, {7, 0x08, 1, {}},  {7, 0x20, 1, {}},
        {1, 0x20, 1, {3}},  {3, 0x20, 1, {}},   {8, 0x31, 1, {100}}, {100, 0x32, 1, {101}},
        // 6 meets only the fixed keys.
        {6, 0x20, 1, {}},   {6, 0x25, 1, {50}}, {6, 0x09, 1, {54}},
        // A fixed key meets both groups: 6 once, sorted, without itself.
        {54, 0x09, 1, {6}}, {50, 0x25, 1, {}},  {57, 0x20, 1, {3, 7}}, {1, 0x25, 1, {50}},
    };
    for (const case_t& c : cases) {
        const KEYCFG::check_t r = cfg.check_key(c.action, c.key);
        EXPECT_EQ(r.status, c.status) << c.action << " " << c.key;
        EXPECT_EQ(r.ids, c.ids) << c.action << " " << c.key;
    }
    std::vector<int> ids{9, 3, 3};
    // After the list come the device, the action and the stored code. Code 3, pad button 2, is on
    // action 3, so action 4 is in conflict with it and the answer is false; true means no
    // conflict.
    EXPECT_FALSE(cfg.find_conflicts(ids, 2, 4, 3));
    EXPECT_EQ(ids, (std::vector<int>{3, 9})) << "the list given is sorted and made unique too";
    ids.clear();
    EXPECT_TRUE(cfg.find_conflicts(ids, 2, 6, 4));
    ids.clear();
    // Action 6 asking for its own code 4 just before met nobody. Action 0 is none of the bindings,
    // so the same code reports 6, once for its two bindings.
    EXPECT_FALSE(cfg.find_conflicts(ids, 2, 0, 4));
    EXPECT_EQ(ids, std::vector<int>{6});
}

class fake_names_t final : public dunvel::btText::input_names_i {
public:
    std::string key_display_name(uint32_t key) override {
        auto it = names.find(key);
        return it == names.end() ? std::string() : it->second;
    }
    bool generic_pad_in_use() override { return false; }
    std::map<uint32_t, std::string> names{{0x09, "Tab"}, {0x24, "Home"}, {0x25, "Left"}, {0x20, "Space  bar"}};
};

TEST(KeyConfig, ActionKeyText) {
    // Declared before the hook, so it outlives the hook that points to it.
    fake_names_t names;
    const dunvel::scoped_hook input_names_hook(&dunvel::btText::set_input_names, &names);
    KEYCFG cfg = defaults();
    const auto any = [](uint32_t) { return true; };
    EXPECT_EQ(cfg.action_key_text(1, 6, any), "Tab") << "the same name twice shows once";
    EXPECT_EQ(cfg.action_key_text(1, 0, any), "");
    EXPECT_EQ(cfg.action_key_text(1, 50, any), "Left");
    EXPECT_EQ(cfg.action_key_text(2, 50, any), "");
    EXPECT_EQ(cfg.action_key_text(1, 57, any), "") << "no fixed key";
    EXPECT_EQ(cfg.action_key_text(1, 3, any), "Spacebar");
    EXPECT_EQ(cfg.action_key_text(2, 10, any), "Back") << "button 6";
    EXPECT_EQ(cfg.action_key_text(2, 8, any), "") << "no button";
    // Until here both bindings of 6 were equal and gave one name. Now they differ, so the names
    // are joined, the first binding's in front; button code 13 is button 12.
    cfg.binding(6, true)->key = 0x24;
    cfg.binding(6, true)->button = 13;
    EXPECT_EQ(cfg.action_key_text(1, 6, any), "Tab / Home");
    EXPECT_EQ(cfg.action_key_text(2, 6, any), engine(u8"[ffff00]Ｙ[]") + " / 12") << "no name for button 12: its number";
    // The filter sees the whole word, here 0x0D24 for key 0x24 with button code 13, so it can pick
    // one of the two bindings of 6. An empty filter lets none through.
    const uint32_t home_word = cfg.binding(6, true)->word();
    EXPECT_EQ(cfg.action_key_text(1, 6, [&](uint32_t w) { return w == home_word; }), "Home");
    EXPECT_EQ(cfg.action_key_text(1, 6, {}), "");
}

TEST(KeyConfig, DirectionNames) {
    // 0 to 7 go clockwise from north, -1 has a word of its own, and the other numbers tested come
    // back as digits.
    const std::pair<int, const char*> cases[] = {{0, "North"}, {1, "NE"},  {2, "East"},     {3, "SE"},
                                                 {4, "South"}, {5, "SW"},  {6, "West"},     {7, "NW"},
                                                 {8, "8"},     {-1, "Unknown"}, {-2, "-2"}, {1000, "1000"}};
    for (const auto& [direction, name] : cases) EXPECT_EQ(dunvel::battle::direction_name(direction), name);
}

TEST(KeyConfig, TypedWordMatch) {
    dunvel::testing::fake_core_shell shell;
    // The word must stand at the end of the text and case is ignored: "rogue" is in the text but
    // not at its end, while "Debug" matches "DEBUG".
    shell.type("xx rogueDEBUG");
    EXPECT_FALSE(input_state_t::typed_word_match("rogue"));
    EXPECT_STREQ(shell.typed, "xx rogueDEBUG") << "no match leaves the text";
    EXPECT_FALSE(input_state_t::typed_word_match("a much longer word than the text"));
    EXPECT_TRUE(input_state_t::typed_word_match("Debug"));
    EXPECT_STREQ(shell.typed, "") << "a match empties the text";

    shell.type("abc");
    // Fills bytes behind the terminator of "abc", so a clear that just wrote a 0 at the front
    // would be noticed.
    std::memset(shell.typed + 10, 'z', 20);
    EXPECT_FALSE(input_state_t::typed_word_match(nullptr));
    for (char c : shell.typed) EXPECT_EQ(c, 0) << "a null word empties all 80 bytes";
}

}  // namespace keycfg_test
