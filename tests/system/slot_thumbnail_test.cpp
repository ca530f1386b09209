// Thumbnails through a device: written from a texture, read back into one.
#include "system/slot_files.h"

#include "platform/d3dx9/d3dx9_tex_save.h"
#include "support/d3d_app_fixture.h"
#include "support/script_folders.h"
#include "system/save_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace slot_thumbnail_test {

using bytes_t = std::vector<uint8_t>;

// Owns the textures a test makes or loads: both helpers put them in made_, so a test uses the
// pointers freely and must not release them itself.
class SlotThumbnail : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        // The folder is taken from the path of one slot's file, since the snapshots need it to
        // exist before they are written.
        std::filesystem::create_directories(std::filesystem::path(platform::native_path(save_file_path(1))).parent_path());
    }
    void TearDown() override {
        // Textures go before the base class tears the device down, as they were created on it.
        for (D3DTexture* t : made_) t->Release();
        d3d_app_test::TearDown();
    }
    // A managed texture of w x h filled with `colour` (X8R8G8B8).
    D3DTexture* texture(UINT w, UINT h, uint32_t colour) {
        D3DTexture* t = nullptr;
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
        // caller gets null to test.
        EXPECT_EQ(D3DTexture::CreateEmpty(w, h, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
        if (!t) return nullptr;
        made_.push_back(t);
        auto* tex = static_cast<IDirect3DTexture9*>(t->texture);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(tex->LockRect(0, &locked, nullptr, 0), S_OK);
        // Rows are Pitch bytes apart, which may be more than w * 4, so each row's start is worked
        // out from Pitch.
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * UINT(locked.Pitch) + x * 4, &colour, 4);
        (void)tex->UnlockRect(0);
        return t;
    }
    D3DTexture* loaded(int slot, bool* flag = nullptr, std::string* text = nullptr) {
        D3DTexture* t = nullptr;
        // Any code but 0 becomes null, and only a loaded texture is kept for release.
        if (load_slot_thumbnail(slot, &t, flag, text) != 0) return nullptr;
        made_.push_back(t);
        return t;
    }

    testsupport::script_folders folders_;
    std::vector<D3DTexture*> made_;
};

TEST_F(SlotThumbnail, TheTextureIsSavedAsABmpInMemory) {
    D3DTexture* t = texture(2, 1, 0xFF102030u);
    ASSERT_NE(t, nullptr);
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_BMP, t->texture, nullptr), S_OK);
    ASSERT_NE(buffer, nullptr);
    const auto* p = static_cast<const uint8_t*>(buffer->GetBufferPointer());
    // The bytes are copied out because the buffer's pointer is dead after Release.
    const bytes_t file(p, p + buffer->GetBufferSize());
    buffer->Release();
    // The headers take 14 + 40 = 54 bytes, which is also the pixel offset stored at byte 10; byte
    // 28 holds the bits per pixel. Two texels make 6 bytes, padded to 8. Pixels are stored blue
    // first, so 0x102030 reads 30 20 10.
    ASSERT_EQ(file.size(), 54u + 8u) << "one 24-bit row of two texels, padded to 8 bytes";
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(bytes_t(file.begin() + 54, file.begin() + 60), (bytes_t{0x30, 0x20, 0x10, 0x30, 0x20, 0x10}));
    EXPECT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_PNG, t->texture, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_BMP, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(SlotThumbnail, ASnapshotWrittenIsReadBack) {
    D3DTexture* t = texture(256, 144, 0xFF8040C0u);
    // The text is stored plain: {Mori/mori} keeps the part before the slash, the colour tags go
    // and so does the line end.
    ASSERT_EQ(SaveSnapshotFile(5, t, true, "{Mori/mori} no [ff0000]naka[]\r\n"), 0);
    bool flag = false;
    std::string text;
    D3DTexture* back = loaded(5, &flag, &text);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "Mori no naka");
    EXPECT_EQ(back->image_width, 256u);
    EXPECT_EQ(back->image_height, 144u);
    EXPECT_EQ(TextureLoadMode, 0) << "the creation mode is put back";

    EXPECT_EQ(SaveSnapshotFile(5, nullptr, false, "x"), 2);
    EXPECT_EQ(loaded(5), nullptr) << "no texture: the old thumbnail went";
    // Deleting answers true even though the thumbnail has already gone.
    EXPECT_TRUE(delete_slot_thumbnail(5));
}

TEST_F(SlotThumbnail, AFourToThreeImageShowsAtSixteenToNine) {
    // The width is kept and the height becomes 256 * 9 / 16 = 144. A null text is accepted.
    D3DTexture* t = texture(256, 192, 0xFF000000u);
    ASSERT_EQ(SaveSnapshotFile(0, t, false, nullptr), 0);
    D3DTexture* back = loaded(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->image_width, 256u);
    EXPECT_EQ(back->image_height, 144u);
}

// At namespace scope so that the query below can read it without a capture.
D3DFORMAT g_display = D3DFMT_UNKNOWN;

TEST_F(SlotThumbnail, ASixteenBitDisplayTriesX1R5G5B5First) {
    D3DTexture* t = texture(32, 18, 0xFFFFFFFFu);
    ASSERT_EQ(SaveSnapshotFile(3, t, false, "q"), 0);
    // Installs the fake query when built and puts the former one back when destroyed, which also
    // covers an ASSERT that leaves the loop early.
    struct restore_t {
        display_format_query_t own = set_display_format_query([] { return uint32_t(g_display); });
        ~restore_t() { (void)set_display_format_query(own); }
    } restore;
    // The three 16-bit formats must all give X1R5G5B5, and the 32-bit one must not.
    for (D3DFORMAT display : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8}) {
        g_display = display;
        D3DTexture* back = loaded(3);
        ASSERT_NE(back, nullptr) << display;
        EXPECT_EQ(back->format == D3DFMT_X1R5G5B5, display != D3DFMT_X8R8G8B8) << display;
    }
}

}  // namespace slot_thumbnail_test
