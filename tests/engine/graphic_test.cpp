/*
 * Checks the graphic helpers against a null device that records each state. The blend guards read
 * the current states, find the matching preset or build a new record, and write it back when they
 * go out of scope; the tests therefore use nested blocks and compare the device before and after.
 * The inversion tests follow the same save and restore through a holder that callbacks reach by
 * weak pointer. The rest covers texture loading around a global mip-level setting, shared default
 * objects that are filled on first use, and the strided copy.
 */
#include "engine/graphic.h"

#include "engine/graphic_services.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace dunvel::graphic {
namespace {

using platform::d3d9::describe_difference;
using platform::testing::d3d9_fail_read;
using platform::testing::d3d9_read;

// Gives the plain blend tests a way to set the three states straight on the device, without going
// through the presets they are checking.
class Graphic : public testing_support::null_device_test {
protected:
    void set_blend(DWORD src, DWORD dest, DWORD op) {
        device->SetRenderState(D3DRS_SRCBLEND, src);
        device->SetRenderState(D3DRS_DESTBLEND, dest);
        device->SetRenderState(D3DRS_BLENDOP, op);
    }
};

TEST_F(Graphic, PlainCaptureFindsThePresetOrMakesARecord) {
    struct Case { DWORD src, dest, op; int id; };
    const Case cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1},  // preset 0 holds the same: 1 is found first
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 2},
        {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 3},
        {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, 4},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 5},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 6},
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, -1},  // the device's initial blend
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_SUBTRACT, -1},
    };
    for (const auto& c : cases) {
        set_blend(c.src, c.dest, c.op);
        // A fresh guard for each row. Its end writes the captured values back, and these equal
        // what the device already holds, so the rows don't disturb each other.
        blend_guard guard;
        EXPECT_FALSE(guard.captured);
        capture_blend(guard);
        EXPECT_TRUE(guard.captured);
        ASSERT_TRUE(guard.blend);
        EXPECT_EQ(guard.blend->id, c.id) << c.src << "/" << c.dest << "/" << c.op;
        if (c.id >= 0) {
            // Compares pointers, so a match must hand out the preset object itself. A record with
            // id -1 belongs to no preset and carries the raw device values instead.
            EXPECT_EQ(guard.blend, blend_preset(c.id));  // shared, not copied
        } else {
            EXPECT_EQ(guard.blend->src, static_cast<int>(c.src));
            EXPECT_EQ(guard.blend->dest, static_cast<int>(c.dest));
            EXPECT_EQ(guard.blend->op, static_cast<int>(c.op));
        }
    }
}

TEST_F(Graphic, PlainCaptureUsesZeroForAFailedRead) {
    set_blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
    // The device really holds the states of preset 1. Only the read of the blend operation fails,
    // which puts 0 into the record and prevents the match.
    d3d9_fail_read(device, d3d9_read::render_state, D3DRS_BLENDOP);
    blend_guard guard;
    capture_blend(guard);
    EXPECT_TRUE(guard.captured);
    EXPECT_EQ(guard.blend->id, -1);
    EXPECT_EQ(guard.blend->op, 0);
    EXPECT_EQ(guard.blend->src, D3DBLEND_SRCALPHA);
}

TEST_F(Graphic, BlendGuardRestoresOnlyWhenCaptured) {
    set_blend(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_MAX);
    {
        blend_guard guard;
        capture_blend(guard);
        // Preset 6 differs from the captured blend in all three states, so each of the three
        // restores can be seen.
        apply_blend_preset(6);
        EXPECT_EQ(render(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
        EXPECT_EQ(render(D3DRS_DESTBLEND), D3DBLEND_ONE);
        EXPECT_EQ(render(D3DRS_BLENDOP), D3DBLENDOP_REVSUBTRACT);
    }
    EXPECT_EQ(render(D3DRS_SRCBLEND), D3DBLEND_DESTCOLOR);
    EXPECT_EQ(render(D3DRS_DESTBLEND), D3DBLEND_ZERO);
    EXPECT_EQ(render(D3DRS_BLENDOP), D3DBLENDOP_MAX);

    // It writes the captured record back even when nothing changed in between:
    // a change made behind its back is undone.
    {
        blend_guard guard;
        capture_blend(guard);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    }
    EXPECT_EQ(render(D3DRS_SRCBLEND), D3DBLEND_DESTCOLOR);

    // Never captured: the end writes nothing.
    {
        blend_guard guard;
        // The block above left DESTCOLOR here, so finding ONE afterwards proves that the guard's
        // end wrote nothing.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    }
    EXPECT_EQ(render(D3DRS_SRCBLEND), D3DBLEND_ONE);

    // Presets out of range are ignored.
    const auto before = dump();
    // Plain presets run from 0 to 6 and extended ones from 0 to 5, so these are the first ids past
    // each end and one below.
    apply_blend_preset(7);
    apply_blend_preset(-1);
    apply_blend_ex_preset(6);
    EXPECT_EQ(describe_difference(before, now()), "");
}

TEST_F(Graphic, ExtendedPresetsSetTheirSixteenStates) {
    // The sixteen are eight render states, six states of texture stage 1 and two of stage 2.
    // Source factor 1 is ZERO and destination factor 3 is SRCCOLOR, so the target colour is
    // multiplied by the source colour.
    apply_blend_ex_preset(5);  // multiply
    struct R { D3DRENDERSTATETYPE state; DWORD value; };
    for (const R& r : {R{D3DRS_SEPARATEALPHABLENDENABLE, 1}, R{D3DRS_BLENDOP, 1}, R{D3DRS_SRCBLEND, 1},
                       R{D3DRS_DESTBLEND, 3}, R{D3DRS_BLENDOPALPHA, 1}, R{D3DRS_SRCBLENDALPHA, 6},
                       R{D3DRS_DESTBLENDALPHA, 2}, R{D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}})
        EXPECT_EQ(render(r.state), r.value) << "render state " << r.state;
    EXPECT_EQ(stage(1, D3DTSS_RESULTARG), D3DTA_CURRENT);
    // Blends the current colour with the white texture factor by the current alpha. At alpha 0 the
    // stage yields white, and multiplying by white leaves the target unchanged, so transparent
    // texels have no effect.
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), D3DTOP_BLENDCURRENTALPHA);
    EXPECT_EQ(stage(1, D3DTSS_COLORARG1), D3DTA_CURRENT);
    EXPECT_EQ(stage(1, D3DTSS_COLORARG2), D3DTA_TFACTOR);
    EXPECT_EQ(stage(1, D3DTSS_ALPHAOP), D3DTOP_SELECTARG1);
    EXPECT_EQ(stage(1, D3DTSS_ALPHAARG1), D3DTA_CURRENT);
    EXPECT_EQ(stage(2, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(stage(2, D3DTSS_ALPHAOP), D3DTOP_DISABLE);

    apply_blend_ex_preset(3);  // subtractive
    // REVSUBTRACT takes the source from the destination. For alpha the source factor is ZERO, so
    // the source's alpha takes nothing away.
    EXPECT_EQ(render(D3DRS_BLENDOP), D3DBLENDOP_REVSUBTRACT);
    EXPECT_EQ(render(D3DRS_BLENDOPALPHA), D3DBLENDOP_REVSUBTRACT);
    EXPECT_EQ(render(D3DRS_SRCBLENDALPHA), D3DBLEND_ZERO);
    EXPECT_EQ(render(D3DRS_DESTBLENDALPHA), D3DBLEND_DESTALPHA);
    // Preset 5 had switched stage 1 on. Each preset has to write its stage states too, or the
    // multiply stage would linger here.
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
}

TEST_F(Graphic, ExtendedCaptureFindsThePresetOrMakesARecord) {
    for (int id = 0; id < blend_ex_preset_count; ++id) {
        apply_blend_ex_preset(id);
        blend_ex_guard guard;
        capture_blend_ex(guard);
        EXPECT_TRUE(guard.captured);
        const int expected = id == 0 ? 1 : id;  // preset 0 holds preset 1's states
        EXPECT_EQ(guard.blend, blend_ex_preset(expected)) << id;
    }

    // Only the low byte of the separate-alpha switch counts.
    apply_blend_ex_preset(2);
    // As a DWORD 0x100 is not zero, but its low byte is 0, so the capture must still find preset
    // 2.
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0x100);
    {
        blend_ex_guard guard;
        capture_blend_ex(guard);
        EXPECT_EQ(guard.blend->id, 2);
    }

    // A texture factor of another colour matches no preset: a new record, which the end writes back.
    apply_blend_ex_preset(1);
    // Only the alpha byte differs from the white factor of preset 1, and that is enough to lose
    // the match.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
    const auto before = dump();
    {
        blend_ex_guard guard;
        capture_blend_ex(guard);
        EXPECT_EQ(guard.blend->id, -1);
        EXPECT_EQ(guard.blend->texture_factor, static_cast<int>(0x80FFFFFF));
        EXPECT_EQ(guard.blend->src, D3DBLEND_SRCALPHA);
        // Overwrites the blend, stage and factor states, so the comparison after the block checks
        // the complete write-back and not just an untouched device.
        apply_blend_ex_preset(5);
    }
    EXPECT_EQ(describe_difference(before, now()), "");

    // Without a device every read fails: zeros, which match no preset.
    graphic_services::d3d().device = nullptr;
    blend_ex_guard no_device;
    capture_blend_ex(no_device);
    EXPECT_EQ(no_device.blend->id, -1);
    EXPECT_EQ(no_device.blend->src, 0);
}

TEST_F(Graphic, InversionSetsItsStagesAndRestoresThemInReverse) {
    graphic_services::settings().shader_enable = 1;
    const auto before = dump();
    auto_invert_texture01_t inversion;
    inversion.apply();
    EXPECT_EQ(stage(0, D3DTSS_CONSTANT), 0xFFFFFFFFu);
    EXPECT_EQ(stage(0, D3DTSS_COLORARG1), D3DTA_CONSTANT);
    // SUBTRACT is argument 1 minus argument 2, so white minus the texture inverts the colour: 0.25
    // becomes 0.75. Alpha bypasses this and is taken from the texture as it is.
    EXPECT_EQ(stage(0, D3DTSS_COLOROP), D3DTOP_SUBTRACT);
    EXPECT_EQ(stage(0, D3DTSS_COLORARG2), D3DTA_TEXTURE);
    EXPECT_EQ(stage(0, D3DTSS_ALPHAARG1), D3DTA_TEXTURE);
    EXPECT_EQ(stage(0, D3DTSS_ALPHAOP), D3DTOP_SELECTARG1);
    EXPECT_EQ(stage(1, D3DTSS_COLORARG1), D3DTA_CURRENT);
    // Stage 1 multiplies the inverted colour by the vertex colour, so tint and fade still work on
    // an inverted texture.
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(stage(1, D3DTSS_COLORARG2), D3DTA_DIFFUSE);
    EXPECT_EQ(stage(1, D3DTSS_ALPHAARG1), D3DTA_CURRENT);
    EXPECT_EQ(stage(1, D3DTSS_ALPHAOP), D3DTOP_MODULATE);
    EXPECT_EQ(stage(1, D3DTSS_ALPHAARG2), D3DTA_DIFFUSE);
    EXPECT_EQ(stage(2, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(stage(2, D3DTSS_ALPHAOP), D3DTOP_DISABLE);
    // The shader switch belongs to the saved state as well: apply turns it off and restore brings
    // the old 1 back.
    EXPECT_EQ(graphic_services::settings().shader_enable, 0);
    inversion.restore();
    EXPECT_EQ(graphic_services::settings().shader_enable, 1);
    EXPECT_EQ(describe_difference(before, now()), "");

    // An entry whose read fails is neither changed nor restored.
    d3d9_fail_read(device, d3d9_read::texture_stage_state, D3DTSS_COLOROP, 1);
    inversion.apply();
    // DISABLE is what stage 1 held before. The neighbouring alpha operation is still set, so one
    // failed read skips its own entry and not the rest.
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(stage(1, D3DTSS_ALPHAOP), D3DTOP_MODULATE);
    // A value set by hand in between. It survives the restore because the skipped entry has no
    // saved value to write.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    inversion.restore();
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), D3DTOP_ADD);
    EXPECT_EQ(stage(1, D3DTSS_ALPHAOP), D3DTOP_DISABLE);
}

TEST_F(Graphic, InvertByPartSwitchesPerPart) {
    const auto original = dump();
    auto holder = std::make_shared<invert_holder_t>();
    // The callback gets a pointer to a weak reference, so it never keeps the holder alive; the
    // local shared pointer is the sole owner.
    std::weak_ptr<invert_holder_t> layer_reference = holder;

    struct Case { bool flag; int part; bool on; };
    // The rows run in order on one holder. On-rows are mostly followed by off-rows, which shows
    // that an off part also ends an inversion begun by an earlier call. Parts 1 to 3 and 8 to 11
    // invert when the flag is set; the other values, negative and large ones included, switch off.
    const Case cases[] = {
        {true, 1, true},  {true, 0, false},  {true, 2, true},  {true, 4, false}, {true, 3, true},
        {true, 7, false}, {true, 8, true},   {true, 11, true}, {true, 12, false}, {true, 9, true},
        {false, 9, false}, {true, 10, true}, {true, -1, false}, {true, 100, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invert_by_part(c.flag, c.part, &layer_reference), 0);
        EXPECT_EQ(holder->on(), c.on) << c.flag << " " << c.part;
        EXPECT_EQ(stage(0, D3DTSS_COLOROP), c.on ? D3DTOP_SUBTRACT : D3DTOP_MODULATE) << c.part;
    }

    // Two begins in a row re-apply over a restored device: switching off then
    // gives the original states, not the inverted ones.
    invert_by_part(true, 2, &layer_reference);
    invert_by_part(true, 2, &layer_reference);
    EXPECT_TRUE(holder->on());
    // Part 5 is an off part. Had the second begin saved the states while they were inverted,
    // SUBTRACT would come back here instead of MODULATE.
    invert_by_part(true, 5, &layer_reference);
    EXPECT_EQ(describe_difference(original, now()), "");

    // The holder's death switches it off; after that the callback does nothing.
    invert_by_part(true, 1, &layer_reference);
    holder.reset();
    EXPECT_EQ(describe_difference(original, now()), "");
    // An expired reference and a null pointer both return 0, the same as a successful call, so the
    // result can't tell whether anything was switched.
    EXPECT_EQ(invert_by_part(true, 1, &layer_reference), 0);
    EXPECT_EQ(describe_difference(original, now()), "");
    EXPECT_EQ(invert_by_part(true, 1, nullptr), 0);
}

// ---- file textures ----

struct loader_record {
    std::string path;
    UINT mip_levels;
};
// Kept at namespace scope because the loader is a plain function with no argument through which a
// test could hand it state. The test clears both variables before use.
std::vector<loader_record> loads;
HRESULT load_result = D3D_OK;

HRESULT fake_loader(const char* path, IDirect3DTexture9** texture) {
    // Recorded before the result is decided, so failed loads are listed too. The global mip level
    // is sampled here because that is the only way a loader learns it.
    loads.push_back({path, D3D_TextureMipLevels});
    if (FAILED(load_result)) return load_result;
    *texture = new IDirect3DTexture9(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    return D3D_OK;
}

TEST_F(Graphic, FileTextureLoadsWithItsMipLevelsAndKeepsTheLastGoodTexture) {
    loads.clear();
    load_result = D3D_OK;
    graphic_services::set_texture_loader(fake_loader);
    // 7 is neither of the levels the two loads use, 1 and 4, so a missing restore would show.
    D3D_TextureMipLevels = 7;

    auto texture = std::make_shared<file_texture_t>(string_t("battle\\shadow"));
    EXPECT_EQ(texture->mip_levels, 1);
    texture->mip_levels = 4;
    texture->load();  // mip-mapping off: one level
    graphic_services::settings().mipmap_enabled = true;
    texture->load();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].path, "battle\\shadow");
    EXPECT_EQ(loads[0].mip_levels, 1u);
    EXPECT_EQ(loads[1].mip_levels, 4u);
    EXPECT_EQ(D3D_TextureMipLevels, 7u);  // restored after each load

    ASSERT_TRUE(texture->texture);
    IDirect3DTexture9* held = texture->texture.get();
    // A second reference keeps the texture alive for the test. The holder's release takes the
    // count from 2 to 1, and the test's own Release must then return 0.
    held->AddRef();
    load_result = D3DXERR_INVALIDDATA;
    texture->load();
    EXPECT_EQ(texture->texture.get(), held);  // a failed load keeps the texture it had
    EXPECT_EQ(D3D_TextureMipLevels, 7u);
    texture.reset();
    EXPECT_EQ(held->Release(), 0u);  // the holder released its reference

    // An empty name is passed on as empty; none at first stays none after a failure.
    file_texture_t nameless{string_t()};
    nameless.load();
    // The loader is still set to fail at this point, so this load also covers a failure with no
    // earlier texture to keep.
    EXPECT_EQ(loads.back().path, "");
    EXPECT_FALSE(nameless.texture);
}

TEST_F(Graphic, FileTextureWithoutADeviceLayerReportsAMissingFile) {
    file_texture_t texture{string_t("no such folder\\no such texture.png")};
    // The load has to return normally for a missing file and leave the texture empty; the caller
    // learns of the failure from the null texture.
    texture.load();
    EXPECT_FALSE(texture.texture);
}

// Atomic because both loader threads may write it.
std::atomic<bool> mixed_levels{false};

HRESULT checking_loader(const char* path, IDirect3DTexture9** texture) {
    // The file name is the expected mip level as one digit: "3" gives 3. This works only for
    // levels 0 to 9.
    const UINT expected = static_cast<UINT>(path[0] - '0');
    // Looks twenty times and yields in between, to give the other thread a chance to change the
    // global during this call.
    for (int i = 0; i < 20; ++i) {
        if (D3D_TextureMipLevels != expected) mixed_levels = true;
        std::this_thread::yield();
    }
    *texture = new IDirect3DTexture9(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    return D3D_OK;
}

TEST_F(Graphic, FileTextureLoadsHoldTheMipLevelSettingForTheirWholeCall) {
    graphic_services::set_texture_loader(checking_loader);
    // Needed for the check: with mip-mapping off each load would use one level and match neither 3
    // nor 5.
    graphic_services::settings().mipmap_enabled = true;
    mixed_levels = false;
    auto run = [](int levels) {
        file_texture_t texture{string_t(std::to_string(levels).c_str())};
        texture.mip_levels = levels;
        for (int i = 0; i < 200; ++i) texture.load();
    };
    std::thread a(run, 3), b(run, 5);
    a.join();
    b.join();
    EXPECT_FALSE(mixed_levels);
    // Overlapping save and restore could also leave 3 or 5 behind after both threads have
    // finished, so the final value is checked too.
    EXPECT_EQ(D3D_TextureMipLevels, 1u);
}

// ---- defaults ----

TEST_F(Graphic, DefaultsHoldTheirValues) {
    // Repeated calls return the same object, and the world matrix is that object as well, so a
    // write through one pointer is seen by all its users.
    EXPECT_EQ(default_matrix().get(), default_matrix().get());
    EXPECT_EQ(default_world_matrix().get(), default_matrix().get());
    EXPECT_TRUE(D3DXMatrixIsIdentity(default_matrix().get()));

    const raw_camera_t& camera = *default_camera();
    EXPECT_EQ(camera.at_x, 0.0f);
    EXPECT_EQ(camera.axis, 0.0f);
    // The default eye is 100 up and 100 back from the origin. That gives an angle of 45 degrees
    // and a distance of 100 * sqrt(2) = 141.42136.
    EXPECT_FLOAT_EQ(camera.angle, 0.7853982f);
    EXPECT_FLOAT_EQ(camera.distance, 141.42136f);
    const D3DXVECTOR3 eye = camera_eye(camera);
    EXPECT_NEAR(eye.x, 0.0f, 1e-4f);
    EXPECT_NEAR(eye.y, 100.0f, 1e-4f);
    EXPECT_NEAR(eye.z, -100.0f, 1e-4f);
    // The look-at point comes first, then the eye. When they coincide there is no direction to
    // measure, and the result is a fixed one, distance 0 and angle 90 degrees, instead of NaN.
    const raw_camera_t on_top = camera_from_eye({1, 2, 3}, {1, 2, 3});
    EXPECT_EQ(on_top.distance, 0.0f);
    EXPECT_EQ(on_top.angle, 1.5707964f);
    const raw_camera_t side = camera_from_eye({0, 0, 0}, {-10, 0, 0});  // looking along +x
    EXPECT_FLOAT_EQ(side.axis, 1.5707964f);
    EXPECT_EQ(side.angle, 0.0f);

    const _FLDPERS& p = *default_perspective();
    EXPECT_EQ(p.fov, 0.7853982f);
    EXPECT_EQ(p.aspect, 1.0f);
    EXPECT_EQ(p.near, 1.0f);
    EXPECT_EQ(p.far, 2000.0f);

    D3DXVECTOR3 seen;
    const D3DXVECTOR3 default_eye(0, 100, -100);
    // A view matrix moves its own eye to the origin, so the length of the transformed default eye
    // must be 0.
    D3DXVec3TransformCoord(&seen, &default_eye, default_view_matrix().get());
    EXPECT_NEAR(D3DXVec3Length(&seen), 0.0f, 1e-4f);

    const D3DXMATRIXA16& projection = *default_projection_matrix();
    // A 1 in _34 marks a left-handed perspective. _22 is the cotangent of half the field of view,
    // and _33 is far / (far - near) = 2000 / 1999.
    EXPECT_EQ(projection._34, 1.0f);
    EXPECT_FLOAT_EQ(projection._22, 1.0f / std::tan(0.7853982f / 2));
    EXPECT_FLOAT_EQ(projection._33, 2000.0f / 1999.0f);

    const raw_blend_t& blend = *default_blend();
    EXPECT_EQ(blend.src, D3DBLEND_SRCALPHA);
    EXPECT_EQ(blend.dest, D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(blend.op, D3DBLENDOP_ADD);
    EXPECT_EQ(blend.id, 1);
    // Compares the whole record byte for byte, so the id must be 1 as well.
    EXPECT_EQ(std::memcmp(default_blend_ex().get(), blend_ex_preset(1).get(), sizeof(raw_blend_ex_t)), 0);
    EXPECT_NE(default_blend_ex(), blend_ex_preset(1));  // equal, but its own record
}

TEST_F(Graphic, DefaultViewportIsTheBackBufferFilledOnFirstUse) {
    graphic_services::d3d().back_buffer_width = 1920;
    graphic_services::d3d().back_buffer_height = 1080;
    auto viewport = default_viewport();
    EXPECT_EQ(viewport->X, 0u);
    EXPECT_EQ(viewport->Width, 1920u);
    EXPECT_EQ(viewport->Height, 1080u);
    EXPECT_EQ(viewport->MaxZ, 1.0f);
    graphic_services::d3d().back_buffer_width = 640;
    // The later change to 640 is not picked up. Code that resizes the back buffer has to call
    // reset_defaults to get a new size.
    EXPECT_EQ(default_viewport()->Width, 1920u);  // filled once

    reset_defaults();
    graphic_services::d3d().device = nullptr;
    // With no device the back buffer size is ignored, 640 included, and a fixed 1280 x 720 is
    // used.
    EXPECT_EQ(default_viewport()->Width, 1280u);
    EXPECT_EQ(default_viewport()->Height, 720u);
    // The reset refills the same object, so pointers taken earlier stay valid and see the new
    // size.
    EXPECT_EQ(default_viewport().get(), viewport.get());
}

// ---- strided copy ----

TEST(CopyStrided, CopiesWhatBothStridesHoldAndZeroFillsTheRest) {
    struct Case {
        const char* name;
        // A record copies the smallest of the three sizes, then zero-fills up to the smaller of
        // record and destination stride. With 5, 3 and 4 it copies three bytes, writes one zero
        // and leaves the fifth byte alone.
        size_t dest_stride, src_stride, record;
        std::vector<uint8_t> expected;  // the destination after copying 3 records of a 0xEE-filled buffer
    };
    std::vector<uint8_t> src(24);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    const Case cases[] = {
        {"equal strides", 4, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE}},
        {"short source", 4, 2, 4, {1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0, 0xEE, 0xEE}},
        {"wide source", 2, 4, 2, {1, 2, 5, 6, 9, 10, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"wide destination", 5, 3, 4, {1, 2, 3, 0, 0xEE, 4, 5, 6, 0, 0xEE, 7, 8, 9, 0}},
        {"short destination", 2, 4, 4, {1, 2, 5, 6, 9, 10, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        // 14 bytes is just enough for the widest case, 2 * 5 + 4. Bytes still holding 0xEE show
        // what the copy left untouched.
        std::vector<uint8_t> dest(14, 0xEE);
        copy_strided(dest.data(), c.dest_stride, src.data(), c.src_stride, 3, c.record);
        EXPECT_EQ(dest, c.expected) << c.name;
    }
    std::vector<uint8_t> dest(14, 0xEE);
    // A count of 0 writes nothing, not even the zero fill.
    copy_strided(dest.data(), 4, src.data(), 2, 0, 4);
    EXPECT_EQ(dest, std::vector<uint8_t>(14, 0xEE));
    std::vector<uint8_t> same = src;
    // Copying a buffer onto itself does nothing, even with different strides. A real pass would
    // have turned the first record into 1, 2 and six zeros.
    copy_strided(same.data(), 8, same.data(), 2, 3, 8);
    EXPECT_EQ(same, src);
}

}  // namespace
}  // namespace dunvel::graphic
