// The demo's screens on the software renderer (headless OpenGL through
// Mesa's llvmpipe) at 1280 x 720: the full demo's recording
// (tests/program/recordings/full_demo.txt) replayed once through the
// program's composition, drawing every frame, and the frames around each
// screen's golden frame (program.Recordings) timed: the title, the story's
// first page, the choice of roads, a slime's skill striking the traveller,
// the fight with HUD, radar and log, the camp's menu, its shop and the staff
// roll; then the showcase of components opened over the staff roll's end
// (`showcase`: its own frames, nothing played) and its set-piece spells,
// played one after the other with its O key (the world end, light and dark,
// the iceberg with its camera flight, the catastrophe and the tempest), each
// timed from its start to its end. Each frame is waited for until its pixels are drawn, and timed from
// the end of the frame before: the game's update, its draws and the
// renderer's filling.
//
// Beside each time, what the screen's draws fill per frame: `full_screen`,
// the draws whose extent covers a whole viewport of 1280 x 720 or more
// (into the back buffer or an offscreen target); `clears`, colour clears of
// such a viewport; `screens`, the draws' extents added up in screens;
// `covered`, the draws' triangles added up in screens (each clipped to the
// viewport), what the renderer fills; `draws`, every draw. The software
// renderer's cost follows `covered`; the time is the mean frame,
// `median_ms` the median one and `p90_ms` the frame nine tenths of them
// are no slower than; `main_cpu_ms`, of the mean frame, the time the game's
// own thread ran (the game, its draw calls and the renderer's work on that
// thread), the rest being the renderer's threads filling while it waits;
// `cpu_ms`, what all the threads ran in the mean frame, which scatters less
// than the times where the threads share their cores with other work. A
// draw's extent is the rectangle around all its vertices, so a batch of
// small billboards spread over the screen counts as one full-screen draw,
// and a batch of large overlapping ones (the spells' clouds) as one screen
// at most: `covered` counts both as filled.
//
// The anchor, in the same run: one frame of nothing but a clear and a
// textured quad over the whole viewport, the least a screen can cost.
//
// The goal: every screen within 16.7 ms on four cores, the set-piece
// spells within 33 ms. Skipped (an error)
// where no headless OpenGL context can be made. The replay takes a few
// minutes (about 6,200 frames, the spells' 1,700 the slowest); on four of
// the renderer's threads:
//   LP_NUM_THREADS=4 build/test/bench/screen_frames_bench
// DV_SCREENS_UNTIL=150 ends the replay after that frame (the title, the
// story page and the choice; the later screens and the spells are then
// skipped).
#include "demo_steps.h"

#include "app/showcase/sound_showcase.h"
#include "app/showcase/spell_showcase.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "effect/effect.h"
#include "effect/skills/catastrophe.h"
#include "effect/skills/iceberg.h"
#include "effect/skills/world_end.h"
#include "engine/process.h"
#include "platform/d3d9.h"
#include "platform/testing.h"
#include "replay/replay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using clock_type = std::chrono::steady_clock;

// Software OpenGL, asked for before any GL library is loaded; no shader
// cache written to the user's folder.
const bool software_gl = [] {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    return setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0;
}();

bool staff_roll_runs() { return CProcess::FindProcess("Staffroll") != nullptr; }
bool on_a_floor() { return demo_steps::floor_with_player() != nullptr; }

// A screen: the frames of the recording timed for it (its golden frame among
// them) and what the game shows there.
struct screen_t {
    const char* name;
    uint64_t first, last;
    bool (*shows)();
};
const screen_t kScreens[] = {
    {"title", 104, 116, &demo_steps::title_on_top},
    {"story_page", 133, 139, &demo_steps::page_waits},
    {"choice", 140, 146, &demo_steps::message_box_waits},
    {"skill_effect", 462, 474, &on_a_floor},
    {"battle_hud_radar", 590, 610, &on_a_floor},
    {"camp_menu", 1330, 1340, &demo_steps::camp_waits},
    {"shop", 1345, 1352, &demo_steps::camp_waits},
    {"staff_roll", 4505, 4525, &staff_roll_runs},
};

// The set-piece spells, in the order the showcase's O key plays them; each
// is timed from the frame after its key to its end (at most eight seconds).
const char* const kSpells[] = {"spell_world_end", "spell_world_end_dark", "spell_iceberg", "spell_catastrophe",
                               "spell_tempest"};
constexpr uint64_t kShowcaseFrame = 4530;  // the showcase opened over the staff roll
constexpr uint64_t kShowcaseTimed = 10;    // its frames before the first spell, timed as "showcase"
constexpr uint64_t kSpellLimit = 8 * 60;   // frames a spell may live

template <class T> int live() {
    int n = 0;
    for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<T*>(e) != nullptr;
    return n;
}
int live_spells() {
    return live<efEffect::CWorldEnd>() + live<efEffect::CIceberg>() + live<efEffect::CCatastrophe>() +
           live<efEffect::CTempest>();
}

struct frame_t {
    double seconds;
    platform::testing::d3d9_fill_counts fills;
    double main_cpu = 0;  // seconds the calling thread ran (the rest: the renderer's threads)
    double cpu = 0;       // seconds all the process's threads ran
};

// The CPU time of the calling thread, or of the whole process, in seconds.
double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double thread_cpu() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }
double process_cpu() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }

struct replay_t {
    std::string error;
    std::map<std::string, std::vector<frame_t>> frames;
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const replay_t& replayed() {
    static const replay_t r = [] {
        replay_t out;
        std::string why;
        if (!software_gl || !platform::testing::d3d9_pixels_available(&why)) {
            out.error = "no headless OpenGL: " + why;
            return out;
        }
        const std::string text = read_text(std::string(DV_SOURCE_DIR) + "/tests/program/recordings/full_demo.txt");
        std::string parse_error;
        const auto recording = dunvel::program::parse_recording(text, &parse_error);
        if (!recording) {
            out.error = "the full demo's recording: " + parse_error;
            return out;
        }
        uint64_t last = 0;
        for (const screen_t& s : kScreens) last = std::max(last, s.last);
        bool spells = true;
        // A shorter replay for the early screens (the title and the story's
        // first pages come before frame 150).
        if (const char* until = std::getenv("DV_SCREENS_UNTIL")) {
            last = std::min<uint64_t>(last, std::strtoull(until, nullptr, 10));
            spells = false;
        }
        size_t next = 0;
        // The spell being timed (an index into kSpells; past the end when
        // all have run) and the frame its key went down.
        size_t spell = 0;
        uint64_t spell_start = 0;
        clock_type::time_point before{};
        double cpu_before = 0, process_before = 0;
        platform::testing::d3d9_count_fills(true);
        const auto result = dunvel::program::run_program(
            *recording, DV_BINARY_DIR, recording->rate, spells ? kShowcaseFrame + 2 * kShowcaseTimed + (kSpellLimit + 2) * std::size(kSpells) : last + 2,
            [&](uint64_t frame) {
                platform::testing::d3d9_finish_drawing();
                const clock_type::time_point now = clock_type::now();
                const double cpu = thread_cpu() - cpu_before;
                const double all_cpu = process_cpu() - process_before;
                const frame_t timed{std::chrono::duration<double>(now - before).count(),
                                    platform::testing::d3d9_take_fill_counts(), cpu, all_cpu};
                for (const screen_t& s : kScreens)
                    if (frame >= s.first && frame <= s.last && before != clock_type::time_point{} && s.shows())
                        out.frames[s.name].push_back(timed);
                if (spells && frame > kShowcaseFrame + kShowcaseTimed && frame <= kShowcaseFrame + 2 * kShowcaseTimed &&
                    before != clock_type::time_point{})
                    out.frames["showcase"].push_back(timed);
                if (spells && frame > kShowcaseFrame && spell_start != 0 && frame > spell_start) {
                    if (before != clock_type::time_point{}) out.frames[kSpells[spell]].push_back(timed);
                    if (live_spells() == 0 || frame >= spell_start + kSpellLimit) {
                        ++spell;
                        spell_start = 0;
                    }
                }
                for (; next < recording->events.size() && recording->events[next].frame <= frame; ++next)
                    dunvel::program::deliver_event(recording->events[next]);
                if (spells && frame == kShowcaseFrame) startup::PushSoundShowcase();
                // The showcase's spell key, pressed as its key handler would.
                if (spells && frame >= kShowcaseFrame + 2 * kShowcaseTimed && spell_start == 0 && spell < std::size(kSpells) &&
                    live_spells() == 0) {
                    (void)startup::PlaySpellShowcaseKey('O');
                    spell_start = frame;
                }
                const bool more = spells ? spell < std::size(kSpells) : frame <= last;
                // Timed from here: the events' handling is the next frame's.
                before = clock_type::now();
                cpu_before = thread_cpu();
                process_before = process_cpu();
                return more;
            },
            true);
        platform::testing::d3d9_count_fills(false);
        if (!result.ok) out.error = "the replay failed: " + result.error;
        return out;
    }();
    return r;
}

void screen_frames(benchmark::State& state, const char* name) {
    const replay_t& r = replayed();
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const auto found = r.frames.find(name);
    if (found == r.frames.end() || found->second.empty()) {
        state.SkipWithError("the screen was not shown at its frames");
        return;
    }
    const std::vector<frame_t>& frames = found->second;
    std::vector<double> times;
    double full = 0, clears = 0, screens = 0, covered = 0, draws = 0, main_cpu = 0, cpu = 0;
    for (const frame_t& f : frames) {
        times.push_back(f.seconds);
        full += double(f.fills.full_screen);
        clears += double(f.fills.clears);
        screens += f.fills.screens;
        covered += f.fills.covered;
        draws += double(f.fills.draws);
        main_cpu += f.main_cpu;
        cpu += f.cpu;
    }
    std::sort(times.begin(), times.end());
    const double n = double(frames.size());
    // Every iteration the mean frame, so that the time is the mean over all
    // the screen's frames whatever the iteration count.
    double total = 0;
    for (const double t : times) total += t;
    for (auto _ : state) state.SetIterationTime(total / n);
    state.counters["full_screen"] = full / n;
    state.counters["clears"] = clears / n;
    state.counters["screens"] = screens / n;
    state.counters["covered"] = covered / n;
    state.counters["draws"] = draws / n;
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
    // The frame nine tenths of the screen's frames are no slower than.
    state.counters["p90_ms"] = times[(times.size() * 9 + 9) / 10 - 1] * 1e3;
    state.counters["main_cpu_ms"] = main_cpu / n * 1e3;
    state.counters["cpu_ms"] = cpu / n * 1e3;
    state.counters["frames"] = n;
}

// ---- the anchor: a clear and one quad over the whole viewport ----

struct quad_vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

void BM_AnchorClearAndOneFullScreenQuad(benchmark::State& state) {
    std::string why;
    if (!software_gl || !platform::testing::d3d9_pixels_available(&why)) {
        state.SkipWithError(("no headless OpenGL: " + why).c_str());
        return;
    }
    IDirect3D9Ex* d3d = nullptr;
    Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 1280;
    p.BackBufferHeight = 720;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9Ex* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr, &device))) {
        if (d3d) d3d->Release();
        state.SkipWithError("no device");
        return;
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr))) {
        device->Release();
        d3d->Release();
        state.SkipWithError("no texture");
        return;
    }
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                static_cast<DWORD*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0x80000000u | DWORD(x << 16 | y << 8);
        texture->UnlockRect(0);
    }
    const quad_vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                                 {1279.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                                 {-0.5f, 719.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                                 {1279.5f, 719.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    platform::testing::d3d9_count_fills(true);
    (void)platform::testing::d3d9_take_fill_counts();
    double frames = 0;
    platform::testing::d3d9_fill_counts fills;
    for (auto _ : state) {
        const clock_type::time_point start = clock_type::now();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad_vertex));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        platform::testing::d3d9_finish_drawing();
        state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - start).count());
        const platform::testing::d3d9_fill_counts f = platform::testing::d3d9_take_fill_counts();
        fills.full_screen += f.full_screen;
        fills.clears += f.clears;
        fills.screens += f.screens;
        fills.draws += f.draws;
        ++frames;
    }
    platform::testing::d3d9_count_fills(false);
    state.counters["full_screen"] = double(fills.full_screen) / frames;
    state.counters["clears"] = double(fills.clears) / frames;
    state.counters["screens"] = fills.screens / frames;
    state.counters["draws"] = double(fills.draws) / frames;
    texture->Release();
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_AnchorClearAndOneFullScreenQuad)->UseManualTime()->Unit(benchmark::kMillisecond);

const int registered = [] {
    for (const screen_t& s : kScreens)
        benchmark::RegisterBenchmark((std::string("BM_Screen/") + s.name).c_str(),
                                     [name = s.name](benchmark::State& state) { screen_frames(state, name); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(static_cast<benchmark::IterationCount>(s.last - s.first + 1));
    benchmark::RegisterBenchmark("BM_Screen/showcase", [](benchmark::State& state) { screen_frames(state, "showcase"); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kShowcaseTimed);
    for (const char* spell : kSpells)
        benchmark::RegisterBenchmark((std::string("BM_Screen/") + spell).c_str(),
                                     [spell](benchmark::State& state) { screen_frames(state, spell); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(100);
    return 0;
}();

}  // namespace
