// The set-up the interface's pixel tests share: a headless OpenGL device of
// the asked size, the demo's pictures and tables copied into a test content
// folder, and the fixture of an actor's marks over the demo's HUD picture.
#pragma once

#include "actor_fixture.h"

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "engine/view_snapshot.h"
#include "klib/fld_writer.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/pixel_device.h"
#include "ui/image_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace dunvel::screen_testing {

inline const std::filesystem::path demo_content =
    std::filesystem::path(DV_FIXTURES) / ".." / ".." / "content" / "demo";

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pixel device, drawn on through the real OpenGL back end. The caller
// skips first where pixels_unavailable() says why.
inline void open_pixel_device(UINT width, UINT height, bool depth) {
    platform::testing::use_null_d3d9(false);
    graphic_services::reset();
    ASSERT_TRUE(testing_support::make_pixel_device(width, height, depth));
}

// The 2D pictures' alpha: the texture's times the vertex colour's.
inline void modulate_alpha_by_vertex() {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// The demo's table `name` written into `folder` from its text form.
inline void write_demo_table(const testsupport::data_folder& folder, const std::string& name) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(kdl::fld_text_to_file(read_text(demo_content / "tables" / (name + ".txt")), file, error)) << error;
    folder.write(name, file);
}

// The demo's pictures `names` (below "bmp") copied into `folder`'s "bmp".
inline void copy_demo_pictures(const testsupport::data_folder& folder, std::initializer_list<const char*> names) {
    const auto bmp = folder.folder().path() / "bmp";
    for (const char* name : names) {
        std::filesystem::create_directories((bmp / name).parent_path());
        std::filesystem::copy_file(demo_content / "bmp" / name, bmp / name);
    }
}

// An actor's marks over the demo's HUD picture on a 1280 x 720 device: the
// picture and "btImage" loaded, one actor row of race 1, the view restored
// after the test.
struct hud_actor_pixels : actor_fixture {
    graphic::view_snapshot_t saved = graphic::shared_view_snapshot();

    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_NO_FATAL_FAILURE(open_pixel_device(1280, 720, false));
        GdiPlusStartUp();
        copy_demo_pictures(folder, {"battle/hud.png"});
        ASSERT_NO_FATAL_FAILURE(write_demo_table(folder, "btImage"));
        widget::reload_image_tables();
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n");
        modulate_alpha_by_vertex();
    }
    void TearDown() override {
        graphic::shared_view_snapshot() = saved;
        if (!D3DApp::instance()) return;
        ui.reset();
        widget::reload_image_tables();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        D3DApp::Destroy();
        graphic_services::reset();
    }
};

}  // namespace dunvel::screen_testing
