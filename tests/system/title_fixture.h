// The title over a temporary program folder (data files under "data\",
// scripts under "script\") and documents folder (the flag file), with the
// interface sounds recorded, the log captured and the title's state reset
// before and after each test.
#pragma once

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/present_parameters.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/host/script_vars.h"
#include "script/scene/story_services.h"
#include "support/script_folders.h"
#include "system/title_data.h"
#include "system/title_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace title_fixture {

using bytes_t = std::vector<uint8_t>;

class sound_scene final : public story_services::scene_i {
public:
    sound_scene() : previous_(story_services::set_scene(this)) {}
    ~sound_scene() { story_services::set_scene(previous_); }
    void PlayInterfaceSound(const char* name) override { sounds.emplace_back(name); }
    std::vector<std::string> sounds;

private:
    story_services::scene_i* previous_;
};

class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTitleState();
        ResetTitleData();
        ScriptVariables().clear();
    }
    void TearDown() override {
        ResetTitleState();
        ResetTitleData();
        ShutdownScriptHost();
        ResetInitFlag();
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        ScriptVariables().clear();
    }

    void script(const std::string& name, const std::string& text) { folders_.script(name, text); }
    void data(const std::string& name, const bytes_t& bytes) { folders_.data(name, bytes); }
    static std::string log() { return testsupport::script_folders::log(); }

    // The flag file of a number.
    static std::filesystem::path flag_file(int number) {
        return std::filesystem::path(platform::native_path(MakePathW(1, number)));
    }
    static bytes_t read_flag_file(int number) { return testsupport::script_folders::read_file(flag_file(number)); }
    static void write_flag_file(int number, const bytes_t& bytes) {
        testsupport::script_folders::write_file(flag_file(number), bytes);
    }

    // Gallery entries with their flags loaded from flag file 99 (none yet).
    static void gallery(std::vector<std::string> entries, uint32_t code = 0x1234567u) {
        TitleData().entries = std::move(entries);
        TitleData().scramble_code = code;
        ASSERT_TRUE(LoadTitleFlags(99));
    }

    testsupport::script_folders folders_;
    sound_scene scene_;
};

// The title over a device manager whose 1280 x 720 device records its draws
// (null backend), with fonts available and the display scale 1.0 over the
// whole screen; all gone again after each test.
class TitleDeviceTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        platform::testing::use_null_d3d9(true);
        dunvel::graphic_services::reset();
        ASSERT_TRUE(D3DApp::Create(false));
        D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters();
        ASSERT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
        GdiPlusStartUp();
        app_ = dunvel::startup::AppState();
        dunvel::startup::AppState().content_scale = 1.0;
        dunvel::startup::AppState().content_rect = RECT{0, 0, 1280, 720};
        device = D3DApp::instance()->device;
        backend = dynamic_cast<platform::d3d9::null_backend_t*>(&platform::d3d9::backend_of(device));
        ASSERT_NE(backend, nullptr);
        platform::testing::record_null_draws(true);
    }
    void TearDown() override {
        platform::testing::record_null_draws(false);
        ResetTitleState();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        D3DApp::Destroy();
        TextureFileCache::Clear();
        platform::testing::use_null_d3d9(false);
        dunvel::graphic_services::reset();
        dunvel::startup::AppState() = app_;
        TitleTest::TearDown();
    }

    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
    dunvel::startup::app_state_t app_;
};

// An item record: one cell of `w` x `h` at (x, y) with no images.
inline title_item_record_t cell(int32_t id, LONG x, LONG y, LONG w, LONG h, int32_t click, const char* label = "go") {
    title_item_record_t r;
    r.id = id;
    r.images[0] = r.images[1] = r.images[2] = "*";
    r.columns = r.rows = r.max_cells = 1;
    r.arrangement = 1;
    r.cell_width = w;
    r.cell_height = h;
    r.x = x;
    r.y = y;
    r.script = "*";
    r.label = label;
    r.click_id = click;
    return r;
}

inline bytes_t records(const std::vector<title_item_record_t>& list) {
    bytes_t out;
    for (const title_item_record_t& r : list) r.write(out);
    return out;
}

}  // namespace title_fixture
