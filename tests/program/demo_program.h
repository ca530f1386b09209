// The real program on the demo content for a play: start-up with the
// program's own registration, headless, on the null graphics and sound
// devices, over the built demo content and a fresh data folder, on a
// virtual clock, with fake pads only, and with the seed source fixed (a new
// game draws its floors' seeds from it); all of it put back afterwards.
//
// Main thread only.
#pragma once

#include "play_driver.h"

#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "engine/path.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "program/registration.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace playtest {

class demo_program_test : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::set_registry_folder(root_.path().string() + "/config");
        platform::testing::set_documents_folder(root_.wide("data"));
        platform::testing::set_temp_folder(root_.wide("tmp"));
        platform::set_program_folder(testsupport::windows_text(std::string(DV_BINARY_DIR) + "/demo"));
        platform::testing::use_null_d3d9(true);
        // A play draws for thousands of frames: the null device keeps no
        // record of them (a test that reads draws asks again).
        platform::testing::record_null_draws(false);
        platform::testing::use_null_audio(true);
        platform::testing::use_fake_pads_only(true);
        platform::testing::use_virtual_clock(true);
        dunvel::set_seed_source(kSeed);
        reset();
    }
    void TearDown() override {
        reset();
        dunvel::set_seed_source(std::nullopt);
        platform::testing::use_virtual_clock(false);
        platform::testing::reset_input();
        platform::testing::use_null_audio(false);
        platform::testing::record_null_draws(true);
        platform::testing::use_null_d3d9(false);
        platform::testing::set_registry_folder("");
        platform::testing::set_documents_folder(u"");
        platform::testing::set_temp_folder(u"");
        platform::set_program_folder(u"");
    }
    static void reset() {
        dunvel::settings::ResetSettings();
        ResetShellState();
        ResetPathTables();
    }
    // Runs the program until the play ends (and the program with it) or
    // `frame_limit` frames pass.
    static void run(driver_t& driver, uint64_t frame_limit) {
        dunvel::startup::options_t o;
        o.headless = true;
        o.max_frames = frame_limit;
        o.register_module_hooks = &dunvel::program::register_hooks;
        o.after_frame = [&driver] { driver.after_frame(); };
        EXPECT_EQ(dunvel::startup::WinMain(nullptr, o), 0);
    }

    // The seed source's seed in every play: the same floors each time.
    static constexpr uint32_t kSeed = 1;

    testsupport::temp_folder root_;
};

// A play drawn at 1280 x 720 through headless OpenGL instead of the null
// device. The road to a floor takes a minute or more to draw: only when
// DV_FLOOR_PICTURES is set, and skipped where no pixels can be drawn.
class floor_pictures_test : public demo_program_test {
protected:
    void SetUp() override {
        if (!std::getenv("DV_FLOOR_PICTURES")) GTEST_SKIP() << "asked for with DV_FLOOR_PICTURES=1";
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        demo_program_test::SetUp();
        platform::testing::use_null_d3d9(false);
    }
};

}  // namespace playtest
