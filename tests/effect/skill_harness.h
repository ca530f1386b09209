// The fixture of the skill effect tests: the billboard fixture's device and
// camera, a content folder with the effect textures they use, a fixed seed
// for the shared xorshift128 state, a frame driver and counts of what the
// effects hold (table entries, billboards, texture references, models).
#pragma once

#include "billboard_fixture.h"

#include "device/texture.h"
#include "effect/effect_model.h"
#include "effect/effect_resource.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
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

    testsupport::data_folder content;

private:
    dunvel::xor128_engine saved_state_;
};

}  // namespace effecttest
