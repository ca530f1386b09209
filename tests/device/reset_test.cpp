/*
 * Drives the application's Reset through a device that is still lost, one that has come back and
 * one given unusable parameters. The fixture makes a texture from a file, a painted render target
 * and a system-memory texture, and keeps the pixels of the first two as the reference. A callback
 * log records the phases that Reset announces, so the tests can check their order and result along
 * with the textures. Pixels are compared through a system-memory copy, and the setup log is
 * drained before a test starts.
 */
#include "device/d3d_app.h"

#include "device/texture.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace reset_test {

using dunvel::testing_support::d3d_app_test;

// Level 0 of a texture as bytes, read through a system-memory copy.
std::vector<uint8_t> texels(IDirect3DBaseTexture9* texture) {
    // The downcast holds for 2D textures only. The copy uses the source's size and format, so no
    // scaling or conversion can hide a changed pixel.
    auto* plain = static_cast<IDirect3DTexture9*>(texture);
    D3DSURFACE_DESC desc{};
    plain->GetLevelDesc(0, &desc);
    IDirect3DDevice9* device = D3DApp::instance()->device;
    IDirect3DTexture9* copy = nullptr;
    // Default-pool textures generally cannot be locked for reading, hence the detour through a
    // lockable copy. A failure gives an empty vector.
    if (FAILED(D3DXCreateTexture(device, desc.Width, desc.Height, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM, &copy)))
        return {};
    IDirect3DSurface9 *from = nullptr, *to = nullptr;
    plain->GetSurfaceLevel(0, &from);
    copy->GetSurfaceLevel(0, &to);
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0))) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
            const auto* p = static_cast<const uint8_t*>(locked.pBits);
            for (UINT y = 0; y < desc.Height; ++y) {
                const uint8_t* row = p + y * locked.Pitch;
                // Takes Width * 4 bytes of each row and leaves out pitch padding, so the formats
                // used must have four bytes per pixel.
                bytes.insert(bytes.end(), row, row + desc.Width * 4);
            }
            copy->UnlockRect(0);
        }
    }
    from->Release();
    to->Release();
    copy->Release();
    return bytes;
}

// A 5 x 3 picture with a different colour in every pixel and some alpha.
std::string write_picture(const testsupport::temp_folder& folder, const char* name) {
    // Colours depend on the pixel index, so swapped or shifted pixels show up. Pixel 2 is (34,
    // 237, 13) with alpha 128, and pixel 3 has alpha 255. The largest red value is 14 * 17 = 238,
    // so nothing wraps.
    platform::testing::rgba_image image;
    image.width = 5;
    image.height = 3;
    for (unsigned i = 0; i < 15; ++i) {
        image.pixels.push_back(static_cast<uint8_t>(i * 17));
        image.pixels.push_back(static_cast<uint8_t>(255 - i * 9));
        image.pixels.push_back(static_cast<uint8_t>(i * 5 + 3));
        image.pixels.push_back(static_cast<uint8_t>(i % 2 ? 255 : 128));
    }
    const std::string path = (folder.path() / name).string();
    EXPECT_TRUE(platform::testing::save_png(path, image));
    return path;
}

// Each call is stored as "phase/result". Reset gives "0/0" before the attempt, then "1/1" on
// success or "1/0" on failure.
struct callback_log {
    std::vector<std::string> calls;
    static void record(int phase, int result, void* context) {
        static_cast<callback_log*>(context)->calls.push_back(std::to_string(phase) + "/" + std::to_string(result));
    }
};

class ResetTest : public d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        // The log's address is the context, so the function and this same pointer must be passed
        // again to remove the callback.
        D3DApp::AddResetCallback(&callback_log::record, &callbacks);
        path = write_picture(folder, "picture.png");
        ASSERT_EQ(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &picture), S_OK);
        ASSERT_EQ(D3DTexture::CreateEmpty(4, 4, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
                  S_OK);
        const RECT half{0, 0, 2, 4};
        ASSERT_EQ(target->ColorFill(nullptr, 0xFF0000FFu), S_OK);
        // Painted over the full fill, this leaves two columns of each colour with different alpha.
        // No file holds these pixels, so Reset has to save them itself.
        ASSERT_EQ(target->ColorFill(&half, 0x8000FF00u), S_OK);
        ASSERT_EQ(D3DTexture::CreateEmpty(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory), S_OK);
        picture_texels = texels(picture->texture);
        target_texels = texels(target->texture);
        // 60 bytes also shows that the texture kept its 5 x 3 size and was not rounded up to
        // powers of two.
        ASSERT_EQ(picture_texels.size(), 5u * 3u * 4u);
        take_log();
    }
    void TearDown() override {
        // Removed while the log is still alive; it is a member of the fixture, and a callback left
        // registered would point to a destroyed object.
        D3DApp::RemoveResetCallback(&callback_log::record, &callbacks);
        d3d_app_test::TearDown();
    }

    testsupport::temp_folder folder;
    std::string path;
    callback_log callbacks;
    D3DTexture* picture = nullptr;
    D3DTexture* target = nullptr;
    D3DTexture* memory = nullptr;
    std::vector<uint8_t> picture_texels, target_texels;
};

// Without the restore step, Reset must give up before phase 0 and before making backups, so the
// old texture pointer stays in place.
TEST_F(ResetTest, StillLostDeviceReturnsDeviceLostAndTouchesNothing) {
    IDirect3DBaseTexture9* before = picture->texture;
    platform::testing::d3d9_lose_device(device());
    EXPECT_EQ(app().Reset(nullptr), D3DERR_DEVICELOST);
    EXPECT_TRUE(callbacks.calls.empty());
    EXPECT_EQ(picture->texture, before);
    EXPECT_EQ(picture->backup, nullptr);
    EXPECT_EQ(take_log(), std::string("D3DApplication::Reset: ") + GetErrorText(D3DERR_DEVICELOST) + "\r\n");
}

TEST_F(ResetTest, LostDeviceComesBackWithDefaultPoolTexturesPixelIdentical) {
    IDirect3DBaseTexture9* system_memory = memory->texture;
    platform::testing::d3d9_lose_device(device());
    platform::testing::d3d9_restore_device(device());
    EXPECT_EQ(app().Reset(nullptr), S_OK);
    EXPECT_EQ(callbacks.calls, (std::vector<std::string>{"0/0", "1/1"}));
    ASSERT_NE(picture->texture, nullptr);
    ASSERT_NE(target->texture, nullptr);
    EXPECT_NE(picture->backup, nullptr);
    EXPECT_EQ(texels(picture->texture), picture_texels);
    EXPECT_EQ(texels(target->texture), target_texels);
    // System-memory textures survive a device reset, so this one keeps its pointer and needs no
    // backup.
    EXPECT_EQ(memory->texture, system_memory);
    EXPECT_EQ(memory->backup, nullptr);
    EXPECT_NE(take_log().find("Changed windowed mode: 1280x720"), std::string::npos);
    // Still shared by name after the reset.
    D3DTexture* again = nullptr;
    ASSERT_EQ(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &again), S_OK);
    // The same path and arguments find the existing object, and the Release below returns only the
    // reference this lookup added.
    EXPECT_EQ(again, picture);
    again->Release();
}

// By the time the device refuses the parameters, the default-pool textures are already gone, so
// the backup must outlive the failed attempt.
TEST_F(ResetTest, FailedResetTellsPhaseOneOfFailureAndKeepsTheBackups) {
    D3DPRESENT_PARAMETERS bad = dunvel::testing_support::windowed_parameters();
    bad.BackBufferFormat = D3DFMT_R5G6B5;
    EXPECT_TRUE(FAILED(app().Reset(&bad)));
    EXPECT_EQ(callbacks.calls, (std::vector<std::string>{"0/0", "1/0"}));
    EXPECT_EQ(picture->texture, nullptr);
    EXPECT_NE(picture->backup, nullptr);
    // rfind from position 0 tests that the log starts with this prefix, whatever error text
    // follows.
    EXPECT_EQ(take_log().rfind("D3DApplication::Reset: ", 0), 0u);

    // A later reset that works brings them back.
    D3DPRESENT_PARAMETERS good = dunvel::testing_support::windowed_parameters();
    // Cleared so that the comparison sees only the second attempt. The picture has no live texture
    // now, so this reset has nothing on the device to save from.
    callbacks.calls.clear();
    EXPECT_EQ(app().Reset(&good), S_OK);
    EXPECT_EQ(callbacks.calls, (std::vector<std::string>{"0/0", "1/1"}));
    EXPECT_EQ(texels(picture->texture), picture_texels);
}

}  // namespace reset_test
