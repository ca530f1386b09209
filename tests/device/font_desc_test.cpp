// Font sets, installed faces and the user icons.
#include "device/font_desc.h"

#include "engine/graphic_services.h"
#include "engine/string.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/font_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using dunvel::testing_support::font_test;

// Face names in a font description are byte strings, so the Japanese names are converted to the
// engine's encoding before they are compared.
std::string sjis(std::u16string_view text) { return std::string(dunvel::to_engine(text).c_str()); }
std::string face(const D3DFont::SDesc& d) { return std::string(d.logfont.lfFaceName); }

TEST(FontSets, MakeFontSetFillsFourDescriptions) {
    FontSet set;
    // The index combines two choices: odd entries are bold, and entries 2 and 3 take the second
    // face. Quality goes with the face: 4 is antialiased and 3 is not.
    MakeFontSet(SHIFTJIS_CHARSET, VARIABLE_PITCH, 0.25f, set, 3, "First", "Second");
    const struct {
        LONG weight;
        BYTE quality;
        const char* face;
    } expect[4] = {{400, 4, "First"}, {700, 4, "First"}, {400, 3, "Second"}, {700, 3, "Second"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(set[i].logfont.lfWeight, expect[i].weight);
        EXPECT_EQ(set[i].logfont.lfQuality, expect[i].quality);
        EXPECT_EQ(face(set[i]), expect[i].face);
        EXPECT_EQ(set[i].logfont.lfHeight, 0);
        EXPECT_EQ(set[i].logfont.lfCharSet, SHIFTJIS_CHARSET);
        EXPECT_EQ(set[i].logfont.lfPitchAndFamily, VARIABLE_PITCH);
        EXPECT_EQ(set[i].vertical_offset, 0.25f);
        EXPECT_EQ(set[i].flags, 3u);
    }
    // Without a second face the first one fills all four entries. Entry 3 is checked because it
    // would otherwise take the second name.
    MakeFontSet(ANSI_CHARSET, 0, 0, set, 0, "Only", nullptr);
    EXPECT_EQ(face(set[3]), "Only");
}

TEST(FontSets, PreferredFacesFallBack) {
    // Of the faces the game prefers, only the ones the IPA faces stand in for are installed.
    const std::string biz = sjis(u"BIZ UDゴシック"), gothic = sjis(u"ＭＳ ゴシック");
    EXPECT_EQ(std::string(FindInstalledFontFace({gothic.c_str()})), gothic);
    // The first installed name in the list wins. The leading face is not installed here, so the
    // search moves on to the next.
    EXPECT_EQ(std::string(FindInstalledFontFace({biz.c_str(), gothic.c_str()})), gothic);
    EXPECT_EQ(std::string(FindInstalledFontFace({gothic.c_str(), biz.c_str()})), gothic);
    // When none of the names is installed the last one is returned unchecked, so callers should
    // put their most general fallback at the end.
    EXPECT_EQ(std::string(FindInstalledFontFace({"No Such Face", "Last"})), "Last");

    EXPECT_EQ(face(DefaultFontSets(DefaultFontSet::latin)[0]), "Arial");
    EXPECT_EQ(face(DefaultFontSets(DefaultFontSet::gothic)[0]), gothic);
    EXPECT_EQ(face(DefaultFontSets(DefaultFontSet::gothic)[2]), gothic);
    EXPECT_EQ(face(DefaultFontSets(DefaultFontSet::proportional)[0]), sjis(u"メイリオ"));
    EXPECT_EQ(DefaultFontSets(DefaultFontSet::proportional)[0].flags, 3u);
    EXPECT_EQ(face(DefaultFontSets(DefaultFontSet::textbook)[0]), sjis(u"ＭＳ Ｐ明朝"));
    // Compares addresses, not contents: the default description is the first entry of the gothic
    // set itself and no copy of it.
    EXPECT_EQ(DefaultFontDesc(), &DefaultFontSets(DefaultFontSet::gothic)[0]);
    EXPECT_EQ(face(DefaultMessageFontDesc()), gothic);
}

class user_icon_test : public font_test {
protected:
    void SetUp() override {
        font_test::SetUp();
        platform::testing::rgba_image sheet;
        sheet.width = 256;
        sheet.height = 48;
        // All bytes are 0xFF, an opaque white sheet. The tests look at texture coordinates and
        // draw records, not at the icons' pixels.
        sheet.pixels.assign(256 * 48 * 4, 0xFF);
        path = (folder.path() / "icons.png").string();
        ASSERT_TRUE(platform::testing::save_png(path, sheet));
    }
    void TearDown() override {
        // The settings outlive the test, so the mip-mapping that a test turns on is turned off
        // again for those that follow.
        dunvel::graphic_services::settings().mipmap_enabled = false;
        font_test::TearDown();
    }
    // Returns a reference to the backend's own list, so clearing it here really discards the
    // earlier draws. The cast relies on the fixture's device running on the null backend.
    std::vector<platform::d3d9::draw_record_t>& log() {
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device())).log;
    }
    DWORD sampler(D3DSAMPLERSTATETYPE type) {
        DWORD v = 0;
        device()->GetSamplerState(0, type, &v);
        return v;
    }

    testsupport::temp_folder folder;
    std::string path;
};

TEST_F(user_icon_test, SheetIsCutIntoCells) {
    D3DFont_UserIcon set(path.c_str(), 24);
    ASSERT_NE(set.texture, nullptr);
    // The 256 pixels across hold ten whole cells of 24, and the 16 left over are dropped. The 48
    // pixels down give exactly two rows.
    EXPECT_EQ(set.columns, 10);
    EXPECT_EQ(set.rows, 2);
    D3DFont_UserIcon missing((folder.path() / "none.png").string().c_str(), 24);
    EXPECT_EQ(missing.texture, nullptr);
    // A sheet that fails to load still gets one column and one row, so the grid counts are not
    // left at zero.
    EXPECT_EQ(missing.columns, 1);
    EXPECT_EQ(missing.rows, 1);

    // Icon 13: the fourth cell of the second row.
    log().clear();
    ASSERT_EQ(DrawUserIcon(set, RECTF{0, 0, 24, 24}, 13, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(log().size(), 1u);
    const auto* v = reinterpret_cast<const TVertex*>(log()[0].vertices.data());
    // Icon 13 is 1 * 10 + 3, so row 1 and column 3: its left edge is at 3 * 24 = 72 and its top at
    // 24. Multiplying by the texture's size turns the coordinates back into pixels.
    EXPECT_FLOAT_EQ(v[0].u * static_cast<float>(set.texture->texture_width), 72.0f);
    EXPECT_FLOAT_EQ(v[0].v * static_cast<float>(set.texture->texture_height), 24.0f);
    EXPECT_FLOAT_EQ(v[3].u * static_cast<float>(set.texture->texture_width), 96.0f);
    // The target is exactly one cell in size, so point sampling copies texels unchanged without
    // blending in neighbouring icons.
    EXPECT_EQ(sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(sampler(D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(sampler(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));

    // At double size: linear, with linear mip filtering only while mip-mapping is on.
    ASSERT_EQ(DrawUserIcon(set, RECTF{0, 0, 48, 48}, 13, 0xFFFFFFFF), S_OK);
    EXPECT_EQ(sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(sampler(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
    dunvel::graphic_services::settings().mipmap_enabled = true;
    ASSERT_EQ(DrawUserIcon(set, RECTF{0, 0, 48, 48}, 13, 0xFFFFFFFF), S_OK);
    EXPECT_EQ(sampler(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));

    // A set without columns draws nothing.
    log().clear();
    // An index cannot be split into row and column without any columns. The call still returns
    // S_OK, but nothing reaches the backend.
    set.columns = 0;
    EXPECT_EQ(DrawUserIcon(set, RECTF{0, 0, 24, 24}, 13, 0xFFFFFFFF), S_OK);
    EXPECT_TRUE(log().empty());
}

TEST_F(user_icon_test, DefaultIconsLoadAndRelease) {
    EXPECT_TRUE(LoadUserIconTexture(path.c_str(), 10, 2, 24));
    EXPECT_NE(DefaultUserIcons()->texture, nullptr);
    EXPECT_EQ(DefaultUserIcons()->columns, 10);
    EXPECT_EQ(DefaultUserIcons()->cell_size, 24);

    // Icons now draw and, with the flags, advance and measure one cell.
    D3DFont* font = make(desc(20), 256);
    const std::string text = "{3}";
    const auto* b = text.data();
    // The icon measures 20, the font size asked for above, and not the 24 pixels of its cell on
    // the sheet.
    EXPECT_EQ(D3DFont::MeasureText(font->shared.get(), b, b + 3, D3DFont::draw_measure_icons, nullptr, nullptr).first,
              20);
    // Without the flag the whole tag measures zero, so its three characters are not counted as
    // text either.
    EXPECT_EQ(D3DFont::MeasureText(font->shared.get(), b, b + 3, 0, nullptr, nullptr).first, 0);
    log().clear();
    EXPECT_EQ(D3DFont::Draw(font->shared.get(), 0, 0, nullptr, 0, b, b + 3, 1, 1, D3DFont::draw_no_icons, 0xFFFFFFFF,
                            nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_TRUE(log().empty());
    // The same call without draw_no_icons yields one draw record, which shows that the flag alone
    // kept the icon away before.
    EXPECT_EQ(D3DFont::Draw(font->shared.get(), 0, 0, nullptr, 0, b, b + 3, 1, 1, 0, 0xFFFFFFFF, nullptr, nullptr,
                            nullptr),
              S_OK);
    EXPECT_EQ(log().size(), 1u);

    ReleaseUserIconTexture();
    EXPECT_EQ(DefaultUserIcons()->texture, nullptr);
    // Releasing puts the grid back to its default of 16 by 16 cells of 16 pixels, so the
    // dimensions of the loaded sheet do not linger.
    EXPECT_EQ(DefaultUserIcons()->columns, 16);
    EXPECT_EQ(DefaultUserIcons()->rows, 16);
    EXPECT_EQ(DefaultUserIcons()->cell_size, 16);
    EXPECT_FALSE(LoadUserIconTexture((folder.path() / "none.png").string().c_str(), 10, 2, 24));
}

TEST_F(user_icon_test, InsertKeepsAnExistingSet) {
    auto first = std::make_shared<D3DFont_UserIcon>();
    auto second = std::make_shared<D3DFont_UserIcon>();
    // Both insertions run with the font lock held, taken once around the pair.
    EnterCriticalSection(FontLock());
    EXPECT_TRUE(InsertUserIconSet(16, first).second);
    // The key is already taken, so the second set is rejected, and the returned iterator leads to
    // the entry that was there before.
    const auto [where, inserted] = InsertUserIconSet(16, second);
    LeaveCriticalSection(FontLock());
    EXPECT_FALSE(inserted);
    EXPECT_EQ(where->second, first);
}

}  // namespace
