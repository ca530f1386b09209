// A device-manager fixture (support/d3d_app_fixture.h) with GDI+ running and
// every font, font cache and icon set gone again after each test.
#pragma once

#include "device/font.h"
#include "device/font_desc.h"
#include "support/d3d_app_fixture.h"

#include <string>

namespace dunvel::testing_support {

class font_test : public d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        GdiPlusStartUp();
    }
    void TearDown() override {
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        d3d_app_test::TearDown();
    }

    // A description of the default Gothic face (or `set`) at `height`.
    static D3DFont::SDesc desc(int32_t height, DefaultFontSet set = DefaultFontSet::gothic, int index = 0) {
        D3DFont::SDesc d = DefaultFontSets(set)[index];
        d.logfont.lfHeight = height;
        return d;
    }

    // Creates a font (asserting success); the fixture releases it.
    static D3DFont* make(D3DFont::SDesc d, UINT size = 0) {
        D3DFont* font = nullptr;
        const HRESULT hr = CreateD3DFont(&font, &d, size);
        EXPECT_EQ(hr, S_OK) << take_log();
        return font;
    }
};

}  // namespace dunvel::testing_support
