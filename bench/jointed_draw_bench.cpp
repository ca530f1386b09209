// A frame of 50 jointed figures of 8 parts each, placed at their 3D anchors
// and drawn (each through a render context of its own: snapshot, stencil
// and depth pass, colour pass, restore), against the same 400 quads as
// textured billboards of the effect framework's batch, in the same run. Both
// draw on a device whose backend discards every call, so the figure is the
// CPU cost of the placement, the state handling and the device's bookkeeping.
#include "effect/billboard.h"
#include "effect/effect_step.h"
#include "effect/vertex_mgr.h"
#include "engine/path.h"
#include "platform/win32/win32_folders.h"
#include "puppet/articulated/articulated.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr UINT kWidth = 1280, kHeight = 720;
constexpr int kFigures = 50;
// 50 figures of 8 parts make the 400 quads that the billboard run has to match.
constexpr int kParts = 8;

// Counts the draw calls that reach it, which shows how far each way of drawing merges its quads.
class discarding_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override { ++draws; }
    size_t draws = 0;
};

// A project of one animation whose 8 parts stand in a column, written once.
void write_project() {
    // The static initialiser runs once in the process, so a repeated call of the benchmark finds
    // the files and the path tables in place.
    static const bool written = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "dv_jointed_draw_bench";
        std::filesystem::create_directories(dir / "articulated");
        std::u16string wide;
        // Slashes become backslashes, so /tmp/x is handed on as \tmp\x.
        for (const char c : dir.string()) wide.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
        platform::set_program_folder(wide);
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        // The temporary stream closes at the end of the statement, so the file is complete when
        // write returns.
        const auto write = [&](const std::string& name, const std::string& text) {
            std::ofstream(dir / "articulated" / name, std::ios::binary) << text;
        };
        // The project is the entry point: it names the cell map m.srcm and the animation pack
        // j.srpk, so the three file names have to agree.
        write("j.srpj", "<SpriteRigProject><cellmapNames><value>m.srcm</value></cellmapNames><animepackNames>"
                        "<value>j.srpk</value></animepackNames></SpriteRigProject>");
        // One cell of 16 x 16 named c; the CELL key of each part refers to it by map 0 and this
        // name.
        write("m.srcm", "<SpriteRigCellMap><name>m</name><imagePath>none.png</imagePath><cells><cell><name>c</name>"
                        "<pos>0 0</pos><size>16 16</size></cell></cells></SpriteRigCellMap>");
        std::string parts, animes;
        // Each part has parent -1, so none hangs from another, and the column comes from POSY
        // alone: 0 for p0, 36 for p3, 84 for p7. The name in partAnime must equal the one in the
        // part list.
        for (int i = 0; i < kParts; ++i) {
            parts += "<value><name>p" + std::to_string(i) + "</name><arrayIndex>" + std::to_string(i) +
                     "</arrayIndex><parentIndex>-1</parentIndex><type>normal</type><show>1</show></value>";
            animes += "<partAnime><partName>p" + std::to_string(i) + "</partName><attributes>"
                      "<attribute tag=\"CELL\"><key time=\"0\"><value><mapId>0</mapId><name>c</name></value></key>"
                      "</attribute><attribute tag=\"HIDE\"><key time=\"0\"><value>0</value></key></attribute>"
                      "<attribute tag=\"POSY\"><key time=\"0\"><value>" + std::to_string(i * 12) +
                      "</value></key></attribute></attributes></partAnime>";
        }
        write("j.srpk", "<SpriteRigAnimePack><name>j</name><Model><partList>" + parts +
                            "</partList></Model><cellmapNames><value>m</value></cellmapNames><animeList><anime>"
                            "<name>a</name><settings><fps>10</fps><frameCount>10</frameCount></settings><partAnimes>" +
                            animes + "</partAnimes></anime></animeList></SpriteRigAnimePack>");
        return true;
    }();
    static_cast<void>(written);
}

// The device takes ownership of the backend; the plain pointer is kept to read the count and is
// good only while the device lives.
struct bench_device_t {
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    discarding_backend* backend = nullptr;

    bench_device_t() {
        // The address has to be taken before the move below empties made.
        auto made = std::make_unique<discarding_backend>();
        backend = made.get();
        std::string why;
        device = dunvel::bench::open_effect_bench_device(false, kWidth, kHeight, true, std::move(made), &d3d, &why);
    }
    // Effects and shared graphics services are let go while the device still exists, then the
    // device, then the Direct3D object. Each pointer is tested because opening may have failed.
    ~bench_device_t() {
        ReleaseAllEffects();
        dunvel::graphic_services::reset();
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

// A grid of ten columns and five rows, two units apart and centred on the origin: i = 23 gives x =
// 3 * 2 - 9 = -3 and y = 2 * 2 - 4 = 0.
D3DXVECTOR3 anchor_of(int i) {
    return D3DXVECTOR3(static_cast<float>(i % 10) * 2.0f - 9.0f, static_cast<float>(i / 10) * 2.0f - 4.0f, 0.0f);
}

void BM_JointedFigures(benchmark::State& state) {
    // The project has to be on disk and its folder registered before Create looks for "j".
    write_project();
    bench_device_t bench;
    if (!bench.device) {
        state.SkipWithError("no device");
        return;
    }
    // Declared after bench, so the figures are destroyed before the device is released, on the
    // early returns too.
    std::vector<articulated::CArticulated::Handle> figures;
    for (int i = 0; i < kFigures; ++i) {
        auto f = articulated::CArticulated::Create("j");
        if (!f) {
            state.SkipWithError("the project did not load");
            return;
        }
        f->Advance(0.0);
        f->SetSize3D(1.0f, 1.0f);
        figures.push_back(std::move(f));
    }
    // Taken after the setup, so the counter covers the draws of the loop only.
    const size_t before = bench.backend->draws;
    int64_t frames = 0;
    for (auto _ : state) {
        // Built once a frame and shared by the 50 figures, as one view would be.
        const articulated::CameraParam cam = articulated::BuildCameraParam();
        for (int i = 0; i < kFigures; ++i) {
            articulated::CArticulated& f = *figures[static_cast<size_t>(i)];
            // The depth alternates between 0 and 0.01, so the anchor differs from the one of the
            // frame before and the placement has new input each time.
            const D3DXVECTOR3 at = anchor_of(i) + D3DXVECTOR3(0.0f, 0.0f, static_cast<float>(frames & 1) * 0.01f);
            f.SetAnchor3D(at.x, at.y, at.z);
            // The bounds follow from the anchor, so they are asked for after it is set; the
            // context below is then given this rectangle.
            const articulated::Bounds b = f.GetBounds(&cam, {});
            // Lives for one pass of the inner loop, so its destructor has run before the next
            // figure builds a context of its own.
            articulated::CExternalTransformRenderPreprocess3D context(cam, 128, b.left, b.top, b.right, b.bottom);
            f.Render(context, {});
        }
        ++frames;
    }
    // Draw calls a frame; the test avoids dividing by zero if no frame ran.
    state.counters["draws"] = frames ? double(bench.backend->draws - before) / double(frames) : 0.0;
    state.SetItemsProcessed(state.iterations() * kFigures * kParts);
}
BENCHMARK(BM_JointedFigures)->Name("Frame/50 jointed figures")->Unit(benchmark::kMicrosecond);

void BM_BillboardQuads(benchmark::State& state) {
    bench_device_t bench;
    if (!bench.device) {
        state.SkipWithError("no device");
        return;
    }
    for (int i = 0; i < kFigures; ++i) {
        for (int p = 0; p < kParts; ++p) {
            BillboardParam param;
            const float uv[4] = {0, 0, 1, 1};
            // Stacks the eight quads of a figure 0.15 apart above its anchor, so the last one is
            // 1.05 up.
            SetBillboardParam(&param, anchor_of(i) + D3DXVECTOR3(0.0f, static_cast<float>(p) * 0.15f, 0.0f),
                              D3DXVECTOR2(0.2f, 0.2f), 0xFFFFFFFFu, uv, 0.0f);
            // At 1/60 a step even a million frames add up to under 17,000, far short of 1e9, so
            // the number of quads stays the same throughout. The 5 is the pass that DrawEffectPass
            // is asked for in the loop.
            AddBillboard(new CBillboard(1e9, param, 5));
        }
    }
    UpdateAllEffects(0.0);
    const size_t before = bench.backend->draws;
    int64_t frames = 0;
    for (auto _ : state) {
        // The step is timed along with the draw, as the placing of the figures is in the other
        // run.
        UpdateAllEffects(1.0 / 60.0);
        DrawEffectPass(5, 0xFFFFFFFFu);
        ++frames;
    }
    state.counters["draws"] = frames ? double(bench.backend->draws - before) / double(frames) : 0.0;
    // Counts 400 quads a frame, as the jointed run does, so the two item rates can be set side by
    // side.
    state.SetItemsProcessed(state.iterations() * kFigures * kParts);
}
BENCHMARK(BM_BillboardQuads)->Name("Frame/the same quads as billboards")->Unit(benchmark::kMicrosecond);

}  // namespace
