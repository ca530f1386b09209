// The fixture of the skill effect tests: the billboard fixture's device and
// camera, a content folder with the effect textures they use, a fixed seed
// for the shared xorshift128 state, a frame driver and counts of what the
// effects hold (table entries, billboards, texture references, models).
#pragma once

#include "billboard_fixture.h"

#include "device/texture.h"
#include "effect/effect_model.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace effecttest {

class skill_harness : public billboard_test {
protected:
    void SetUp() override {
        billboard_test::SetUp();
        saved_state_ = dunvel::xor128_global();
        seed(1);
        write_texture("ball_02");
    }
    void TearDown() override {
        effect_test::reset_framework();
        dunvel::xor128_global() = saved_state_;
        billboard_test::TearDown();
    }

    // A small opaque-grey texture in the effect folder.
    void write_texture(const std::string& name) {
        platform::testing::rgba_image image;
        image.width = image.height = 4;
        image.pixels.assign(4 * 4 * 4, 0x80);
        // One file per process: the tests run in parallel and would read each
        // other's half-written pictures.
        const std::string path =
            ::testing::TempDir() + "skill_harness." + std::to_string(getpid()) + "." + name + ".png";
        ASSERT_TRUE(platform::testing::save_png(path, image));
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::remove(path.c_str());
        content.folder().write("bmp/effect/" + name + ".png", bytes);
    }

    static void seed(uint32_t s) { dunvel::xor128_global() = {s, 362436069u, 521288629u, 88675123u}; }

    // `frames` frames at `fps`; the first effect run of each sees dt 0.
    static void run(double fps, int frames) {
        for (int i = 0; i < frames; ++i) UpdateAllEffects(1.0 / fps);
    }

    // Registered effects other than the billboard batchers.
    static int effect_count() {
        int n = 0;
        for (CEffect* e : GetEffectTable().entries) n += e && !dynamic_cast<CVertexMgr*>(e);
        return n;
    }
    static int model_count() {
        int n = 0;
        for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<CEffectModel*>(e) != nullptr;
        return n;
    }
    static int billboard_count() {
        int n = 0;
        for (int32_t pass = 0; pass < kBillboardPassCount; ++pass) {
            if (const CVertexMgr* batcher = GetBillboardBatcher(pass)) {
                for (const CBillboard* b : batcher->billboards) n += b != nullptr;
            }
        }
        return n;
    }
    static int texture_refs() {
        int n = 0;
        for (const D3DTexture* t : D3DTexture::List()) n += t->refcount;
        return n;
    }

    // Steps and draws the `passes` at `fps` until no effect or billboard is
    // left, or `seconds` and two frames have passed; the first step sees dt 0.
    // The draw calls made.
    size_t run_until_gone(double fps, double seconds, std::initializer_list<int32_t> passes) {
        int frames = 0;
        size_t draws = 0;
        while ((effect_count() > 0 || billboard_count() > 0) && frames < static_cast<int>(seconds * fps) + 2) {
            UpdateAllEffects(frames == 0 ? 0.0 : 1.0 / fps);
            device()->BeginScene();
            for (int32_t pass : passes) DrawEffectPass(pass, 0xFFFFFFFFu);
            device()->EndScene();
            draws += take_draws().size();
            ++frames;
        }
        return draws;
    }
    // Releases every effect and expects nothing left behind: no effect, no
    // model, no texture reference.
    static void release_and_expect_nothing_held(const std::string& what) {
        ReleaseAllEffects();
        EXPECT_EQ(effect_count(), 0) << what;
        EXPECT_EQ(model_count(), 0) << what;
        EXPECT_EQ(texture_refs(), 0) << what;
    }

    testsupport::data_folder content;

private:
    dunvel::xor128_engine saved_state_;
};

}  // namespace effecttest
