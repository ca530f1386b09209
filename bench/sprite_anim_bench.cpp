// Sprite animations: a frame of 2,000 playing sprites (UpdateAll, then Draw
// of each) against the same quads drawn straight through
// D3DTexture::DrawF, both on a device of the null backend so the figures are
// the sprite layer's own cost; and loading a sprite file of 500 animations
// (textures shared, scripts compiled) against reading its bytes.
#include "../tools/sprite_text.h"
#include "device/d3d_app.h"
#include "device/sprite.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Compares the sprite layer with the bare work beneath it, for drawing and for loading. The first
// call of the_scene() writes a texture and a sprite file to a temporary folder and opens the null
// device; the benchmarks share the result. The two drawing benchmarks place their quads from the
// same random sequence, and the two loading benchmarks use the same file. Those that draw check
// ready first, because the scene records a device failure instead of stopping.
constexpr int kSprites = 2000;

struct scene {
    std::filesystem::path folder;
    std::string sprite_path;
    scene() {
        // Logging is switched off before anything else is done, for the whole process.
        LogEnabled = 0;
        folder = std::filesystem::temp_directory_path() / "dv_sprite_anim_bench";
        std::filesystem::create_directories(folder);
        platform::testing::rgba_image image;
        image.width = image.height = 64;
        image.pixels.assign(64 * 64 * 4, 200);
        platform::testing::save_png((folder / "cells.png").string(), image);
        std::string text = "magic SPA4\ntexture cells.png\n";
        // Eight cells of 8 x 32 side by side, starting at x = 0, 8 and so on to 56, which fills
        // the 64 texels of width. The offset -4, -32 puts a sprite's position at the middle of its
        // lower edge.
        for (int f = 0; f < 8; ++f)
            text += "cell 0 " + std::to_string(f) + " " + std::to_string(f * 8) + " 0 8 32 -4 -32\n";
        text += "animation walk p0-7m16,0\n";
        // Starts at 1 because "walk" is the first animation, which makes 500 in all.
        for (int i = 1; i < 500; ++i) text += "animation a" + std::to_string(i) + " s40p0-3,5m4,-2p6,7(se001)ab\n";
        sprite_path = (folder / "walker.spr").string();
        const auto bytes = sprite_text::build(text);
        std::ofstream(sprite_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           std::streamsize(bytes.size()));
        // The null backend is chosen before the application object and its device are created.
        platform::testing::use_null_d3d9(true);
        ready = D3DApp::Create(false);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 1280;
        pp.BackBufferHeight = 720;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        // The && keeps instance() from being used when Create failed, and leaves ready true only
        // if both steps succeeded.
        ready = ready && SUCCEEDED(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL));
    }
    bool ready = false;
};

scene& the_scene() {
    // Built on the first call, which each benchmark makes ahead of its timed loop.
    static scene s;
    return s;
}

void BM_SpritesUpdateAndDraw(benchmark::State& state) {
    scene& s = the_scene();
    if (!s.ready) {
        state.SkipWithError("no device");
        return;
    }
    SpriteData* data = SpriteData::Create("walker");
    if (!ISprite::LoadFile(s.sprite_path.c_str(), data, 1, "walker")) {
        state.SkipWithError("sprite file not loaded");
        return;
    }
    // The same seed and order of draws, x before y, as in BM_SameQuadsThroughDrawF, so sprite i
    // and quad i get the same position.
    std::mt19937 rng(7);
    std::vector<ISprite*> list;
    for (int i = 0; i < kSprites; ++i) {
        auto* sprite = new ISprite();
        // The pointer is stored directly in the sprite, so a reference is added for it by hand.
        // The benchmark's own reference is given up after the loop, and the sprites keep the data
        // alive.
        data->AddRef();
        sprite->data = data;
        sprite->x = float(rng() % 1200);
        sprite->y = float(rng() % 700);
        sprite->SetAnimation("walk", ISprite::flag_playing | ISprite::flag_loop);
        list.push_back(sprite);
    }
    data->Release();
    for (auto _ : state) {
        // One step of a 60 Hz frame moves the animations on before the sprites are drawn.
        ISprite::UpdateAll(1.0 / 60);
        for (ISprite* sprite : list) sprite->Draw(true);
    }
    // The library may call this function several times while it settles on an iteration count, so
    // each call removes the sprites it made.
    for (ISprite* sprite : list) delete sprite;
}
BENCHMARK(BM_SpritesUpdateAndDraw)->Unit(benchmark::kMillisecond);

void BM_SameQuadsThroughDrawF(benchmark::State& state) {
    scene& s = the_scene();
    D3DTexture* texture = nullptr;
    // The texture is created only when the device is ready, since || stops at the first true
    // condition.
    if (!s.ready || FAILED(D3DTexture::CreateFromFile((s.folder / "cells.png").string().c_str(), 0, 0, D3DFMT_UNKNOWN,
                                                      D3DPOOL_MANAGED, &texture))) {
        state.SkipWithError("no device or texture");
        return;
    }
    std::mt19937 rng(7);
    std::vector<RECTF> quads;
    for (int i = 0; i < kSprites; ++i) {
        const float x = float(rng() % 1200), y = float(rng() % 700);
        // The rectangle follows the cells' offset and size: position 100, 200 gives 96, 168 to
        // 104, 200.
        quads.push_back({x - 4, y - 32, x + 4, y});
    }
    // Always the first cell, so no animation work enters the baseline.
    const RECTF source{0, 0, 8, 32};
    for (auto _ : state) {
        for (const RECTF& q : quads) D3DTexture::DrawF(texture, &q, &source, 0xFFFFFFFF, 0.0f);
    }
    if (texture) texture->Release();
}
BENCHMARK(BM_SameQuadsThroughDrawF)->Unit(benchmark::kMillisecond);

void BM_LoadFileOf500Animations(benchmark::State& state) {
    scene& s = the_scene();
    for (auto _ : state) {
        // A new SpriteData for each iteration makes every pass load into an empty object;
        // releasing it is part of the measured time.
        SpriteData* data = SpriteData::Create("loaded");
        benchmark::DoNotOptimize(ISprite::LoadFile(s.sprite_path.c_str(), data, 1, "loaded"));
        data->Release();
    }
}
BENCHMARK(BM_LoadFileOf500Animations)->Unit(benchmark::kMicrosecond);

void BM_ReadTheSameBytes(benchmark::State& state) {
    scene& s = the_scene();
    // The path is converted once ahead of the loop, so the baseline times only the read and the
    // free.
    const std::u16string wide = MultiByteToWString(s.sprite_path.c_str(), -1, MultiByteToWideChar, 0);
    for (auto _ : state) {
        DWORD size = 0;
        void* file = LoadFile(wide.c_str(), &size, 0);
        benchmark::DoNotOptimize(file);
        LocalFree(file);
    }
}
BENCHMARK(BM_ReadTheSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
