// The camp drawn through the program's hooks and the demo archive on the
// headless OpenGL device (instead of the null one the other program tests
// draw on), at half the design size, as the other camp pictures; the tables
// read again and the device gone afterwards.
#pragma once

#include "app/start/startup.h"
#include "camp/camp_system.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "demo_floor_fixture.h"
#include "platform/testing.h"
#include "program/registration.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include <gtest/gtest.h>

#include <string>

namespace programtest {

class camp_demo_pixels_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace dunvel;
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(640, 360, false));
        GdiPlusStartUp();
        menu2::CWidgets::GetInstance().reset_for_test();
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        data::reset_game_data();
        program::register_hooks();
        ASSERT_TRUE(testing_support::mount_demo_archive());
        reload_demo_tables();
        data::reset_game_data();
        saved_scale = startup::AppState().content_scale;
        startup::AppState().content_scale = 0.5;
    }
    void TearDown() override {
        using namespace dunvel;
        if (!D3DApp::instance()) return;
        startup::AppState().content_scale = saved_scale;
        camp::camp_process().release_body();
        ResetArchives();
        reload_demo_tables();
        data::reset_game_data();
        menu2::CWidgets::GetInstance().reset_for_test();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    double saved_scale = 0.0;
};

}  // namespace programtest
