#include "save_fixture.h"
#include "script/message/select_menu.h"
#include "system/system_registration.h"

#include "engine/byte_io.h"
#include "engine/hook_slot.h"
#include "klib/kdl_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace savetest {
namespace save_load_test {

// Saving and loading have separate key tables, each covering slots 0 to 110. A key of one table is
// refused by the other function.
int save_key(int slot) { return kSaveKeyBase + slot; }
int load_key(int slot) { return kLoadKeyBase + slot; }

// Writes the value with its lowest byte first, so 0x7FFFFFF0 becomes F0 FF FF 7F. The four bytes
// from `at` must already exist; nothing is appended.
void put_u32(bytes_t& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

class SaveLoad : public SaveTest {
protected:
    // The story at "scene" with a counter, saved as a save point titled `title`.
    int save_point(const char* title = "Chapter", const char* label = nullptr) {
        // A fixed value lets a test change the variable afterwards and see whether 7 comes back
        // from the save.
        SetScriptVar("Counter", 7);
        return SaveScriptData(title, label, false, true, 0);
    }
    static std::string top_label() {
        // A frame without a label gives a null pointer, which is turned into an empty text here.
        const std::string* label = GetTopFrameLabel();
        return label ? *label : "";
    }
};

TEST_F(SaveLoad, KeysOutsideTheirTablesAreRefused) {
    run_story();
    ASSERT_EQ(save_point(), SAVE_DONE);
    // Covers one key below the table, one just past slot 110, a key of the other table, and a
    // number that belongs to neither.
    for (int key : {kSaveKeyBase - 1, kSaveKeyBase + 111, load_key(0), 0})
        EXPECT_EQ(SaveGameData(key, true), SAVELOAD_BAD_KEY) << key;
    for (int key : {kLoadKeyBase - 1, kLoadKeyBase + 111, save_key(0), -1})
        EXPECT_EQ(LoadGameData(key), SAVELOAD_BAD_KEY) << key;
    // The map is not empty even when it is built from no input: one entry is always there.
    EXPECT_EQ(build_slot_command_map({}).size(), 1u);
    EXPECT_EQ(SaveKeyMap().at(40510), 110);
    EXPECT_EQ(LoadKeyMap().at(40200), 0);
}

TEST_F(SaveLoad, AUsedNormalSlotIsOverwrittenOnlyWhenAllowed) {
    run_story();
    ASSERT_EQ(save_point("First"), SAVE_DONE);
    ASSERT_EQ(SaveGameData(save_key(4), false), SAVE_DONE);
    const bytes_t first = read(5);
    ASSERT_EQ(save_point("Second"), SAVE_DONE);
    // The refusal leaves the file, the title and the thumbnail alone, so three more-or-less equal
    // calls to save give only two thumbnail entries below.
    EXPECT_EQ(SaveGameData(save_key(4), false), SAVE_SLOT_IN_USE);
    EXPECT_EQ(read(5), first);
    EXPECT_EQ(title_of(4), "First");
    EXPECT_EQ(SaveGameData(save_key(4), true), SAVE_DONE);
    EXPECT_EQ(title_of(4), "Second");
    EXPECT_NE(read(5), first);
    // A Normal save writes the thumbnail now and leaves the global data file alone.
    EXPECT_EQ(side_.calls, (std::vector<std::string>{"thumbnail 4", "thumbnail 4"}));
    EXPECT_FALSE(exists(kGlobalDataFileNumber));
}

TEST_F(SaveLoad, TheHeaderTakesTheTitleLabelAndScriptOfTheSavePoint) {
    run_story();
    ASSERT_EQ(save_point("Chapter one"), SAVE_DONE);
    // This is a reference to the live image, so every later save point in the test shows through
    // it without being fetched again.
    const save_header_t& h = NormalSaveImage().header;
    EXPECT_EQ(field_text(h.title), "Chapter one");
    EXPECT_EQ(field_text(h.filename), "story");
    EXPECT_EQ(field_text(h.label), "scene");
    EXPECT_EQ(field_text(h.ProductName), "trelvash_27");
    // A header without this -1 is refused when it is loaded, as the "bad sentinel" case further
    // down shows.
    EXPECT_EQ(h.sentinel, -1);
    // These titles all mean that the earlier title is kept, while the label is still replaced.
    for (const char* keep : {"*", "*new", ""}) {
        ASSERT_EQ(save_point(keep, "elsewhere"), SAVE_DONE);
        EXPECT_EQ(field_text(h.title), "Chapter one") << keep;
        EXPECT_EQ(field_text(h.label), "elsewhere");
    }
    // An empty label is not stored: the label of the running frame takes its place.
    ASSERT_EQ(save_point("Two", ""), SAVE_DONE);
    EXPECT_EQ(field_text(h.label), "scene");

    // Without a title the header and the variables of the save point stay and
    // only the game data is renewed.
    const bytes_t body = NormalSaveImage().body;
    // The variable changes after the save point was made. The saved variables must still say 7,
    // since they belong to the save point and not to the present moment.
    SetScriptVar("Counter", 99);
    dunvel::data::set_ivalue(40, 1234);
    ASSERT_EQ(SaveScriptData(nullptr, nullptr, false, true, 0), SAVE_DONE);
    EXPECT_EQ(field_text(h.title), "Two");
    script_var_map_t vars;
    ASSERT_TRUE(LoadScriptVars(vars, NormalSaveImage().body));
    EXPECT_EQ(vars.at("Counter").integer(), 7);
    EXPECT_NE(NormalSaveImage().body, body);
    // The second chunk has to end exactly where the body ends, so no bytes lie unclaimed behind
    // it.
    ASSERT_EQ(NormalSaveImage().chunks.size(), 2u);
    EXPECT_EQ(NormalSaveImage().chunks[1].offset + NormalSaveImage().chunks[1].length, NormalSaveImage().body.size());
}

TEST_F(SaveLoad, SaveLoadSaveGivesTheSameFile) {
    run_story();
    dunvel::data::set_ivalue(40, 555);
    side_.without_label = true;
    side_.pages = 3;
    side_.choices = {{1, 2}, {0, 5}};
    ASSERT_EQ(save_point("Round trip"), SAVE_DONE);
    ASSERT_EQ(SaveGameData(save_key(0), true), SAVE_DONE);
    // The unpacked contents are compared, so the test speaks about the saved data and not about
    // its packing.
    const bytes_t first = inflated(1);

    // Both values are changed before the load, so finding 7 and 555 again can only come from the
    // file.
    SetScriptVar("Counter", 1);
    dunvel::data::set_ivalue(40, 0);
    ASSERT_EQ(LoadGameData(load_key(0)), SAVE_DONE);
    EXPECT_EQ(GetScriptVar("Counter"), 7);
    EXPECT_EQ(GetScriptVar("LoadInit"), 1);  // "load_init" ran after the script
    EXPECT_EQ(dunvel::data::ivalue(40), 555);
    EXPECT_EQ(top_label(), "scene");
    // Three pages and two choices were saved, and the replay after the load is given the same
    // numbers.
    EXPECT_EQ(side_.calls.back(), "replay 3 2");
    EXPECT_EQ(side_.replayed[1].code, 5u);

    // The load ran "load_init", which left a variable that the first save did not have. It has to
    // go, or the second file would hold one variable more.
    SetScriptVar("LoadInit", 0);
    ScriptVariables().erase("LoadInit");
    ASSERT_EQ(SaveScriptData("Round trip", nullptr, false, true, 0), SAVE_DONE);
    ASSERT_EQ(SaveGameData(save_key(1), true), SAVE_DONE);
    EXPECT_EQ(inflated(2), first);
}

TEST_F(SaveLoad, TheSavePointRecordCountsPagesOnlyAfterAnUnlabelledSavePoint) {
    run_story();
    side_.pages = 4;
    side_.choices = {{2, 3}};
    struct Case {
        bool without_label;
        int32_t disable;
        uint32_t pages;
    };
    // The page count of 4 survives only when the save point has no label and the flag is 0. Either
    // condition failing makes it 0, while the choices are saved in all three cases.
    for (const Case& c : {Case{true, 0, 4}, Case{false, 0, 0}, Case{true, 1, 0}}) {
        side_.without_label = c.without_label;
        StoreSystemFlagWord(DisableSavePoint, c.disable);
        ASSERT_EQ(save_point(), SAVE_DONE);
        ASSERT_EQ(SaveGameData(save_key(0), true), SAVE_DONE);
        // The record is a row of 32-bit numbers, lowest byte first: 1, the pages, the number of
        // choices, and then the result and code of each choice. Here that reads 1, 4 or 0, 1, 2,
        // 3.
        EXPECT_EQ(NormalSaveImage().save_point, (bytes_t{1, 0, 0, 0, static_cast<uint8_t>(c.pages), 0, 0, 0, 1, 0,
                                                        0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    }
}

TEST_F(SaveLoad, AutomaticSavesRotateAndRefreshTheGlobalDataFile) {
    platform::testing::use_virtual_clock(true);
    run_story();
    ASSERT_EQ(SaveScriptData("Auto", nullptr, true, true, 0), SAVE_DONE);
    // The first automatic save goes to slot 100, which is file 101.
    EXPECT_TRUE(exists(101));
    EXPECT_EQ(SaveState().auto_position, 100);
    EXPECT_EQ(read(kGlobalDataFileNumber), read(101));
    // An automatic save only queues its thumbnail and deletes the slot's old one, where a Normal
    // save writes the picture at once.
    EXPECT_EQ(side_.AutoThumbnailQueue(), std::vector<int>{100});
    EXPECT_EQ(side_.calls, std::vector<std::string>{"delete thumbnail 100"});

    // Nine more saves fill slots 101 to 109, so the next one has to go round to slot 100.
    for (int i = 1; i < 10; ++i) ASSERT_EQ(SaveScriptData("Auto", nullptr, true, true, 0), SAVE_DONE);
    EXPECT_EQ(SaveState().auto_position, 109);
    SetScriptVar("Counter", 12);
    ASSERT_EQ(SaveScriptData("Last", nullptr, true, true, 0), SAVE_DONE);
    EXPECT_EQ(SaveState().auto_position, 100);
    EXPECT_EQ(title_of(100), "Last");
    // The global data file equals the newest automatic save again, which is now the rewritten slot
    // 100.
    EXPECT_EQ(read(kGlobalDataFileNumber), read(101));

    // Replaying a load, or with the queue stopped, no thumbnail is queued.
    side_.AutoThumbnailQueue().clear();
    side_.replaying = true;
    ASSERT_EQ(SaveScriptData("Auto", nullptr, true, true, 0), SAVE_DONE);
    side_.replaying = false;
    side_.stopped = true;
    ASSERT_EQ(SaveScriptData("Auto", nullptr, true, true, 0), SAVE_DONE);
    EXPECT_TRUE(side_.AutoThumbnailQueue().empty());
}

// The floor's automatic save before the story made any save point: each is a
// whole save that the slot scan lists, so the rotation moves on, and a load
// takes it.
TEST_F(SaveLoad, AnAutomaticSaveBeforeAnySavePointIsWholeAndListed) {
    run_story();
    SetScriptVar("Counter", 5);
    for (int slot : {100, 101}) {
        // No title is given and no save point exists yet, so the header has to be filled from the
        // running story.
        ASSERT_EQ(SaveScriptData(nullptr, nullptr, true, false, 0), SAVE_DONE);
        // The scan reads the slots again from their files, so what is checked below is what was
        // written and not what the save left in memory.
        scan_save_slots(true);
        const save_slot_t& listed = SaveSlots()[static_cast<size_t>(slot)];
        ASSERT_TRUE(listed.used) << slot;
        EXPECT_EQ(listed.header.sentinel, -1);
        EXPECT_EQ(field_text(listed.header.ProductName), "trelvash_27");
        EXPECT_EQ(field_text(listed.header.filename), "story");
        EXPECT_EQ(field_text(listed.header.label), "scene");
        // Forgetting the position makes locate_auto_slot() work it out from the slot records, as
        // after a fresh start.
        SaveState().auto_position = -1;
        locate_auto_slot();
        EXPECT_EQ(SaveState().auto_position, slot) << "the rotation found the newest automatic save";
    }
    save_image_t image;
    ASSERT_TRUE(ReadSaveFile(save_file_path(101 + 1).c_str(), image));
    EXPECT_EQ(image.header.version, kSaveVersion);
    SetScriptVar("Counter", 6);
    ASSERT_EQ(LoadGameData(load_key(100)), SAVE_DONE);
    EXPECT_EQ(GetScriptVar("Counter"), 5);
}

TEST_F(SaveLoad, AnAutoSaveRightAfterLoadingTheNewestAutoSlotTakesItAgain) {
    platform::testing::use_virtual_clock(true);
    run_story();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SaveScriptData("Auto", nullptr, true, true, 0), SAVE_DONE);
    ASSERT_EQ(SaveState().auto_position, 102);
    ASSERT_EQ(LoadGameData(load_key(102)), SAVE_DONE);
    // The clock decides whether the loaded slot is used again: 900,000,000 after the load slot 102
    // is overwritten, but 1,010,000,000 after it the rotation moves on to 103.
    platform::testing::step_clock(900'000'000);
    ASSERT_EQ(SaveScriptData("Again", nullptr, true, true, 0), SAVE_DONE);
    EXPECT_EQ(SaveState().auto_position, 102);
    // File 104 would be slot 103, so its absence shows that the rotation did not advance.
    EXPECT_FALSE(exists(104));

    ASSERT_EQ(LoadGameData(load_key(102)), SAVE_DONE);
    platform::testing::step_clock(1'010'000'000);
    ASSERT_EQ(SaveScriptData("Next", nullptr, true, true, 0), SAVE_DONE);
    EXPECT_EQ(SaveState().auto_position, 103);
    EXPECT_TRUE(exists(104));
}

TEST_F(SaveLoad, LoadingTheInterruptSlotSetsItsBodyAside) {
    run_story();
    SetScriptVar("Counter", 3);
    // The final 1 sends this automatic save to the interrupt slot 110 instead of the rotation.
    ASSERT_EQ(SaveScriptData("Suspended", "scene", true, true, 1), SAVE_DONE);
    ASSERT_TRUE(exists(111));
    EXPECT_TRUE(SaveSlots()[110].used);
    EXPECT_EQ(side_.calls, std::vector<std::string>{"thumbnail 110"});
    const bytes_t body = read(111);

    // A copy that fails keeps the slot's body where it was.
    platform::testing::fail_file_calls(ERROR_SHARING_VIOLATION, u"save311");
    // The load itself still succeeds when setting the body aside fails. The file staying in place
    // means that the suspended game is not lost.
    ASSERT_EQ(LoadGameData(load_key(110)), SAVE_DONE);
    EXPECT_TRUE(exists(111));
    EXPECT_FALSE(exists(311));
    platform::testing::fail_file_calls(0);

    ASSERT_EQ(LoadGameData(load_key(110)), SAVE_DONE);
    EXPECT_EQ(GetScriptVar("Counter"), 3);
    // The body now exists only as file 311 and the slot record is cleared, so a second load of the
    // slot finds nothing to read.
    EXPECT_FALSE(exists(111));
    EXPECT_EQ(read(311), body);
    EXPECT_FALSE(SaveSlots()[110].used);
    EXPECT_EQ(LoadGameData(load_key(110)), LOAD_UNREADABLE);
}

TEST_F(SaveLoad, AFailedWriteKeepsTheOldFileAndTheSlotRecord) {
    run_story();
    ASSERT_EQ(save_point("Kept"), SAVE_DONE);
    // A second save point is made with a final 1 because the loop below also saves to the
    // interrupt slot, which takes that kind.
    ASSERT_EQ(SaveScriptData("Kept", nullptr, false, true, 1), SAVE_DONE);
    for (int slot : {3, 100, 110}) ASSERT_EQ(SaveGameData(save_key(slot), true), SAVE_DONE) << slot;
    // Saving to slot 100 has written this file, so a later failed save to the same slot could
    // damage it.
    const bytes_t global = read(kGlobalDataFileNumber);
    ASSERT_EQ(save_point("Lost"), SAVE_DONE);
    ASSERT_EQ(SaveScriptData("Lost", nullptr, false, true, 1), SAVE_DONE);
    side_.calls.clear();
    (void)log();
    struct Failure {
        const char* name;
        DWORD error;  // 0: the disk is full while the temporary file is written
    };
    for (const Failure& f : {Failure{"the move over the slot file", ERROR_SHARING_VIOLATION},
                             Failure{"the move over the slot file", ERROR_LOCK_VIOLATION},
                             Failure{"the move over the slot file", ERROR_PATH_NOT_FOUND},
                             Failure{"writing", 0}}) {
        for (int slot : {3, 100, 110}) {
            SCOPED_TRACE(std::string(f.name) + " slot " + std::to_string(slot));
            const bytes_t old = read(slot + 1);
            const save_slot_t record = SaveSlots()[static_cast<size_t>(slot)];
            char number[32];
            std::snprintf(number, sizeof number, "save%03d.dat", slot + 1);
            // Only paths containing this name fail, for example "save004.dat" for slot 3. The
            // temporary file can still be written, and the failure comes at the move over the old
            // one.
            const std::u16string part(number, number + std::strlen(number));
            if (f.error) platform::testing::fail_file_calls(f.error, part);
            else platform::testing::fail_file_writes(true);
            EXPECT_EQ(SaveGameData(save_key(slot), true), SAVE_WRITE_FAILED);
            // The error code is read straight after the save, before the switches below or any
            // other call can replace it.
            EXPECT_EQ(GetLastError(), f.error ? f.error : ERROR_DISK_FULL) << "the cause is handed back";
            platform::testing::fail_file_calls(0);
            platform::testing::fail_file_writes(false);
            EXPECT_EQ(read(slot + 1), old);
            EXPECT_EQ(title_of(slot), "Kept");
            // The time stamps are compared as raw bytes, since FILETIME is a plain structure
            // without a comparison of its own.
            EXPECT_EQ(std::memcmp(&record.saved_at, &SaveSlots()[static_cast<size_t>(slot)].saved_at, sizeof(FILETIME)), 0);
            const char* kind = slot == 3 ? "Normal" : slot == 100 ? "Auto" : "Interrupt";
            EXPECT_NE(log().find(std::string("saveload:SaveGameData: error. ") + kind + " game data(" +
                                 std::to_string(slot + 1) + ") save error."),
                      std::string::npos);
        }
    }
    // The body is written before the thumbnail, so a save whose body failed never asks for a
    // picture.
    EXPECT_TRUE(side_.calls.empty());
    EXPECT_EQ(read(kGlobalDataFileNumber), global);
}

// A save is its body and its thumbnail together: when the thumbnail cannot
// be written after the body was, the slot's old body and thumbnail come back
// (or stay absent), and the save is a failure with its slot record kept.
TEST_F(SaveLoad, AThumbnailThatCannotBeWrittenFailsTheSaveAndKeepsTheOldOne) {
    run_story();
    const auto picture = [](int slot) { return std::filesystem::path(platform::native_path(slot_file_path(slot, u".bmp"))); };
    const auto folder_names = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(file(1).parent_path()))
            names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted to make two listings
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(save_point("Kept"), SAVE_DONE);
    ASSERT_EQ(SaveScriptData("Kept", nullptr, false, true, 1), SAVE_DONE);
    for (int slot : {3, 110}) {
        ASSERT_EQ(SaveGameData(save_key(slot), true), SAVE_DONE);
        // The picture's last byte is the slot number, so a picture that came back to the wrong
        // slot would be noticed.
        testsupport::script_folders::write_file(picture(slot), bytes_t{'o', 'l', 'd', uint8_t(slot)});
    }
    ASSERT_EQ(save_point("Lost"), SAVE_DONE);
    ASSERT_EQ(SaveScriptData("Lost", nullptr, false, true, 1), SAVE_DONE);
    const std::vector<std::string> before = folder_names();
    (void)log();
    side_.thumbnail_fails = true;
    // Slots 3 and 110 have an old save to restore. Slot 5 was never used, so there the new body
    // has to disappear again.
    for (int slot : {3, 110, 5}) {
        SCOPED_TRACE(slot);
        const bool had = slot != 5;
        const bytes_t old = had ? read(slot + 1) : bytes_t{};
        const save_slot_t record = SaveSlots()[static_cast<size_t>(slot)];
        EXPECT_EQ(SaveGameData(save_key(slot), true), SAVE_WRITE_FAILED);
        EXPECT_EQ(exists(slot + 1), had);
        if (had) {
            EXPECT_EQ(read(slot + 1), old);
            EXPECT_EQ(testsupport::script_folders::read_file(picture(slot)), (bytes_t{'o', 'l', 'd', uint8_t(slot)}));
            EXPECT_EQ(title_of(slot), "Kept");
            // The record must keep its old time as well as its title, or the slot would count as
            // newer than the save it holds.
            EXPECT_EQ(std::memcmp(&record.saved_at, &SaveSlots()[static_cast<size_t>(slot)].saved_at, sizeof(FILETIME)), 0);
        } else {
            EXPECT_FALSE(std::filesystem::exists(picture(slot)));
            EXPECT_FALSE(SaveSlots()[static_cast<size_t>(slot)].used);
        }
        EXPECT_NE(log().find(std::string("saveload:SaveGameData: error. ") + (slot == 110 ? "Interrupt" : "Normal") +
                             " game data(" + std::to_string(slot + 1) + ") save error."),
                  std::string::npos);
        // Nothing of the attempt stays behind in the save folder.
        EXPECT_EQ(folder_names(), before);
    }
    // With the failure gone the same slot takes the new save, and again no extra file is left in
    // the folder.
    side_.thumbnail_fails = false;
    EXPECT_EQ(SaveGameData(save_key(3), true), SAVE_DONE);
    EXPECT_EQ(title_of(3), "Lost");
    EXPECT_EQ(folder_names(), before);
}

TEST_F(SaveLoad, AGlobalDataFileThatCannotBeWrittenIsOnlyLogged) {
    run_story();
    ASSERT_EQ(save_point("Auto"), SAVE_DONE);
    (void)log();
    // Both the copy and the direct write (its move over the target) are refused.
    platform::testing::fail_file_calls(ERROR_SHARING_VIOLATION, u"save980.dat");
    // The slot file is the save that counts, so the result is success even though the global copy
    // failed.
    EXPECT_EQ(SaveGameData(save_key(102), true), SAVE_DONE);
    platform::testing::fail_file_calls(0);
    EXPECT_NE(log().find("saveload:SaveGameData: error. Global game data(980) save error."), std::string::npos);
    EXPECT_TRUE(SaveSlots()[102].used);
    EXPECT_FALSE(exists(kGlobalDataFileNumber));
    // The next save to an automatic slot writes the global file anew, so one failure is not
    // lasting.
    ASSERT_EQ(SaveGameData(save_key(103), true), SAVE_DONE);
    EXPECT_EQ(read(kGlobalDataFileNumber), read(104));
}

// The loads that must change nothing: each crafted slot file is refused
// before the image, the scene or the variables are touched.
TEST_F(SaveLoad, ARefusedLoadLeavesTheGameAsItWas) {
    run_story();
    ASSERT_EQ(save_point("Good"), SAVE_DONE);
    ASSERT_EQ(SaveGameData(save_key(0), true), SAVE_DONE);
    const bytes_t good = inflated(1);
    // The first chunk starts at byte 212, after the header and the body length, and holds its own
    // length 8 bytes in. That length includes the chunk's header, so 212 plus this value is where
    // the game data begins.
    const size_t chunk_length = [&] {
        dunvel::byte_reader r(good);
        r.seek(212 + 8);
        return static_cast<size_t>(r.u32());
    }();
    // Changes a copy of the good contents and packs it again, so the file opens normally and only
    // the changed field can be the reason for the refusal.
    auto with = [&](auto change) {
        bytes_t b = good;
        change(b);
        return zipped(b);
    };
    struct Case {
        const char* name;
        bytes_t file;
        int result;
    };
    // The first six files already fail as files and give LOAD_UNREADABLE. The last four have a
    // sound header, and their body is what gets them SAVELOAD_REJECTED.
    const Case cases[] = {
        {"short", bytes_t(5, 0), LOAD_UNREADABLE},
        {"not ZF", bytes_t(good.begin(), good.begin() + 300), LOAD_UNREADABLE},
        {"truncated", [&] { bytes_t z = zipped(good); z.resize(z.size() / 2); return z; }(), LOAD_UNREADABLE},
        {"no body length", zipped(bytes_t(good.begin(), good.begin() + 210)), LOAD_UNREADABLE},
        {"bad sentinel", with([](bytes_t& b) { put_u32(b, 8, 0); }), LOAD_UNREADABLE},
        {"zero length word", with([](bytes_t& b) { put_u32(b, 0, 0); }), LOAD_UNREADABLE},
        {"bad SCR magic", with([](bytes_t& b) { b[212] = 'X'; }), SAVELOAD_REJECTED},
        {"SCR length past the body", with([&](bytes_t& b) { put_u32(b, 212 + 8, 0x7FFFFFF0); }), SAVELOAD_REJECTED},
        {"SCR length inside its header", with([&](bytes_t& b) { put_u32(b, 212 + 8, 4); }), SAVELOAD_REJECTED},
        {"game data not a map", with([&](bytes_t& b) { b[212 + chunk_length] = 0x01; /* a nil root */ }), SAVELOAD_REJECTED},
    };
    SetScriptVar("Counter", 42);
    dunvel::data::set_ivalue(40, 77);
    ASSERT_EQ(save_point("Live"), SAVE_DONE);
    // save_point() has just set the variable to 7, so 42 is stored again. The live value then
    // differs from both saved ones.
    SetScriptVar("Counter", 42);
    const bytes_t live_body = NormalSaveImage().body;
    // The address is kept because a load that went ahead might set up a new host; the same address
    // shows that the scene was not started over.
    const ScriptHost* host = GetScriptHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(1, c.file);
        (void)log();
        EXPECT_EQ(LoadGameData(load_key(0)), c.result);
        // A refused file is left exactly as it was found, neither repaired nor removed.
        EXPECT_EQ(read(1), c.file);
        EXPECT_EQ(GetScriptHost(), host);
        EXPECT_EQ(top_label(), "scene");
        EXPECT_EQ(GetScriptVar("Counter"), 42);
        EXPECT_EQ(dunvel::data::ivalue(40), 77);
        EXPECT_EQ(field_text(NormalSaveImage().header.title), "Live");
        EXPECT_EQ(NormalSaveImage().body, live_body);
        EXPECT_EQ(SaveState().last_loaded_slot, -2);
        if (std::string(c.name) == "bad SCR magic") {
            EXPECT_NE(log().find("script:LoadScriptData: error. Script::SetData\r\nsaveload:LoadGameData: error. "
                                 "LoadScriptData"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(LoadGameData(load_key(7)), LOAD_UNREADABLE);
}

TEST_F(SaveLoad, ALoadRestoresFlagsAndRaisesTheMusicFlag) {
    run_story();
    ASSERT_EQ(save_point(), SAVE_DONE);
    ASSERT_EQ(SaveGameData(save_key(0), true), SAVE_DONE);
    // The flags are set to the opposite of what the load should leave, so each one has to be
    // changed by it for the checks to pass.
    for (int32_t flag : {LoadEnable, SaveEnable, RestartEnable}) StoreSystemFlagWord(flag, 0);
    StoreSystemFlagWord(SSUploadEnable, 1);
    ASSERT_FALSE(side_.AfterLoadMusicFlag());
    ASSERT_EQ(LoadGameData(load_key(0)), SAVE_DONE);
    for (int32_t flag : {LoadEnable, SaveEnable, RestartEnable}) EXPECT_EQ(SystemFlagWord(flag), 1) << flag;
    EXPECT_EQ(SystemFlagWord(SSUploadEnable), 0);
    EXPECT_TRUE(side_.AfterLoadMusicFlag());
    EXPECT_EQ(SaveState().last_loaded_slot, 0);
}

}  // namespace
}  // namespace savetest

namespace savetest {
namespace save_load_test {

TEST(ChoiceHistorySide, SavesCarryTheChoicesAndALoadGivesThemBack) {
    // The story's real script side is put in place for the length of this test, as the other tests
    // here work with a recording one.
    const dunvel::scoped_hook script_side_hook(&save_services::set_script_side, &StoryScriptSide());
    ResetSelectMenuState();
    // Each entry is a result followed by a code. The second holds -1 to show that a negative
    // result is saved as the unsigned value 0xFFFFFFFF.
    SelectMenus().history = {{1, 20}, {-1, -1}};
    SelectMenus().replay_index = 5;
    const auto saved = save_services::script_side().SavePointChoices();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].code, 20u);
    EXPECT_EQ(saved[1].result, 0xFFFFFFFFu);
    // The restored list replaces the old one instead of being added to it, so two entries become
    // one, and the replay starts again from index 0.
    save_services::script_side().RestoreSceneAfterLoad(3, {{2, 30}});
    ASSERT_EQ(SelectMenus().history.size(), 1u);
    EXPECT_EQ(SelectMenus().history[0].result, 2);
    EXPECT_EQ(SelectMenus().history[0].code, 30);
    EXPECT_EQ(SelectMenus().replay_index, 0);
    // The history is shared state, so it is emptied again for whatever test runs next.
    ResetSelectMenuState();
}

}  // namespace
}  // namespace savetest
