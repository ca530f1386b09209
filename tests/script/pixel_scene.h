// The drawing set-up of the script pixel tests, at the display scale the
// test is given: the program folder with its path tables, the headless
// device at 1280 x 720 times the scale, the app's content scale, area and
// message font size to match, and the fonts' drawing library started; and
// all of it taken down again.
#pragma once

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "platform/win32.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <string>

namespace scripttest {

class pixel_scene_test : public ::testing::TestWithParam<double> {
protected:
    // A failure when the device cannot be made.
    ::testing::AssertionResult open_scene(const std::u16string& program_folder) {
        platform::set_program_folder(program_folder);
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        dunvel::graphic_services::reset();
        const double scale = GetParam();
        const UINT width = static_cast<UINT>(1280 * scale);
        const UINT height = static_cast<UINT>(720 * scale);
        if (::testing::AssertionResult made = dunvel::testing_support::make_pixel_device(width, height, false); !made)
            return made;
        auto& app = dunvel::startup::AppState();
        app.content_scale = scale;
        app.content_rect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        app.message_font_size = static_cast<int32_t>(25 * scale);
        GdiPlusStartUp();
        return ::testing::AssertionSuccess();
    }

    static void close_scene() {
        if (D3DApp::instance()) {
            ReleaseAllFonts();
            GdiPlusShutDown();
            ResetFontCachesForTests();
            D3DApp::Destroy();
        }
        TextureFileCache::Clear();
        dunvel::graphic_services::reset();
        dunvel::startup::AppState().content_scale = 0.0;
        dunvel::startup::AppState().content_rect = RECT{};
        dunvel::startup::AppState().message_font_size = 0;
        platform::set_program_folder(u"");
        ResetPathTables();
    }
};

}  // namespace scripttest
