// One frame of the menu registry with 60 menus in three groups, each menu
// drawing one quad: the registry's update (input scan and dispatch) and its
// draw with the stencil passes that hide the back groups, against the same
// update with the plain back-to-front pass. The device's backend discards
// every call, so the figures are the registry's own cost; the ratio is what
// the second draw of every menu and the stencil state changes add.
#include "engine/graphic_services.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "ui/draw_state.h"
#include "ui/registry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace dunvel;

constexpr int kMenus = 60;

class discarding_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
};

struct quad_menu final : menu2::CWidget {
    quad_menu(float x, float y) : CWidget(x, y) {}
    void Draw(bool) override {
        struct vertex {
            float x, y, z, rhw;
            D3DCOLOR colour;
        };
        const float l = position[0], t = position[1], r = l + 120.0f, b = t + 80.0f;
        const vertex v[4] = {{l, t, 0, 1, 0xFF3050E0}, {r, t, 0, 1, 0xFF3050E0}, {r, b, 0, 1, 0xFF3050E0},
                             {l, b, 0, 1, 0xFF3050E0}};
        IDirect3DDevice9* d = graphic_services::d3d().device;
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(vertex));
    }
    uint32_t Input(const menu2::InputEvent&, uint32_t r) override { return r; }
};

struct scene_t {
    scene_t() {
        device = platform::d3d9::create_device(1280, 720, std::make_unique<discarding_backend>());
        graphic_services::d3d().device = device;
        menu2::CWidgets& r = menu2::CWidgets::GetInstance();
        r.reset_for_test();
        for (int i = 0; i < kMenus; ++i) {
            menus.push_back(std::make_unique<quad_menu>(float(i % 10) * 120.0f, float(i / 10) * 100.0f));
            if (i % 20 == 19 && i + 1 < kMenus) r.NewGroup(menus.back().get());
        }
    }
    ~scene_t() {
        menus.clear();
        menu2::CWidgets::GetInstance().reset_for_test();
        graphic_services::d3d().device = nullptr;
        device->Release();
    }
    static void next_stamp() {
        menu2::frame_stamps_t& s = menu2::CWidgets::GetInstance().stamps();
        s.previous = s.current;
        if (++s.current == 0) s.current = 1;
    }

    IDirect3DDevice9* device;
    std::vector<std::unique_ptr<quad_menu>> menus;
};

void update_and_stencil_draw(benchmark::State& state) {
    scene_t scene;
    menu2::CWidgets& r = menu2::CWidgets::GetInstance();
    for (auto _ : state) {
        r.UpdateAll(1.0 / 60.0);
        r.DrawAll();
        scene.next_stamp();
    }
    state.counters["groups"] = double(r.CountDrawGroups());
    state.counters["stencil"] = double(r.stencil_probe);
}

void update_and_plain_draw(benchmark::State& state) {
    scene_t scene;
    menu2::CWidgets& r = menu2::CWidgets::GetInstance();
    for (auto _ : state) {
        r.UpdateAll(1.0 / 60.0);
        {
            menu2::UiDrawStateScope scope(false);
            r.DrawPlain();
        }
        scene.next_stamp();
    }
}

BENCHMARK(update_and_stencil_draw);
BENCHMARK(update_and_plain_draw);

}  // namespace
