// Saving and loading over a temporary program folder (scripts as loose files
// under "script\") and a temporary documents folder (the save folder), with a
// recording stand-in for the script engine's save-point state, replay,
// thumbnails and music flag, the log captured, and everything torn down after
// each test.
#pragma once

#include "data/game_data.h"
#include "data/sections.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/savefile.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/scene/scene_reset.h"
#include "script/host/script_vars.h"
#include "script/host/system_flags.h"
#include "support/script_folders.h"
#include "system/save_data.h"
#include "system/save_services.h"
#include "system/slot_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace savetest {

using bytes_t = std::vector<uint8_t>;

class recording_side final : public save_services::script_side_i {
public:
    recording_side() : previous_(save_services::set_script_side(this)) {}
    ~recording_side() { save_services::set_script_side(previous_); }

    uint32_t SavePointPageCount() override { return pages; }
    bool SavePointWithoutLabel() override { return without_label; }
    std::vector<save_services::save_choice_t> SavePointChoices() override { return choices; }
    void RestoreSceneAfterLoad(uint32_t p, const std::vector<save_services::save_choice_t>& c) override {
        calls.push_back("replay " + std::to_string(p) + " " + std::to_string(c.size()));
        replayed = c;
    }
    bool Replaying() override { return replaying; }
    bool WriteSnapshotFile(int slot) override {
        calls.push_back("thumbnail " + std::to_string(slot));
        // A thumbnail that cannot be written is deleted, as the real write does.
        if (thumbnail_fails) (void)DeleteFileW(slot_file_path(slot, u".bmp").c_str());
        return !thumbnail_fails;
    }
    void delete_slot_thumbnail(int slot) override { calls.push_back("delete thumbnail " + std::to_string(slot)); }
    bool AutoThumbnailsStopped() override { return stopped; }

    uint32_t pages = 0;
    bool without_label = false;
    std::vector<save_services::save_choice_t> choices, replayed;
    bool replaying = false;
    bool stopped = false;
    bool thumbnail_fails = false;
    std::vector<std::string> calls;

private:
    save_services::script_side_i* previous_;
};

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        script("story", "define('story', {top = function() return nil end, scene = function() return nil end})\n");
        ResetSaveState();
        dunvel::data::reset_game_data();
    }
    void TearDown() override {
        platform::testing::fail_file_calls(0);
        platform::testing::fail_file_writes(false);
        platform::testing::use_virtual_clock(false);
        StoreSystemFlagWord(DisableSavePoint, 0);
        ShutdownScriptHost();
        ResetInitFlag();
        StartScriptName().clear();
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        ResetSaveState();
        dunvel::data::reset_game_data();
    }

    void script(const std::string& name, const std::string& text) { folders_.script(name, text); }
    // The story script running at `label`.
    static void run_story(const std::string& label = "scene") {
        ASSERT_TRUE(InitScriptHost());
        ASSERT_TRUE(ExecScript(ScriptPath("story"), label));
    }
    static std::string log() { return testsupport::script_folders::log(); }

    // The save folder's files by number.
    static std::filesystem::path file(int number) {
        return std::filesystem::path(platform::native_path(save_file_path(number)));
    }
    static bool exists(int number) { return std::filesystem::exists(file(number)); }
    static bytes_t read(int number) { return testsupport::script_folders::read_file(file(number)); }
    static void write(int number, const bytes_t& bytes) { testsupport::script_folders::write_file(file(number), bytes); }
    // A "ZF" blob of the bytes.
    static bytes_t zipped(const bytes_t& raw) {
        DWORD size = 0;
        void* blob = ByteToZip(-1, raw.data(), static_cast<DWORD>(raw.size()), &size);
        const auto* p = static_cast<const uint8_t*>(blob);
        bytes_t out(p, p + size);
        LocalFree(blob);
        return out;
    }
    static bytes_t inflated(int number) { return inflate_slot_bytes(read(number)); }
    static std::string title_of(int slot) { return field_text(SaveSlots()[static_cast<size_t>(slot)].header.title); }
    // Sets a slot file's last-write time to `seconds` after a fixed moment.
    void age(int number, int seconds) const {
        std::filesystem::last_write_time(file(number), base_time_ + std::chrono::seconds(seconds));
    }

    testsupport::script_folders folders_{"function load_init() SetVar(\"LoadInit\", GetVar(\"LoadInit\") + 1) end\n"};
    recording_side side_;
    const std::filesystem::file_time_type base_time_ =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 10);
};

}  // namespace savetest
