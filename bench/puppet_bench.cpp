// A frame of 200 figures: each advanced (its motion in progress, passives
// and depth pull) and prepared (modifiers combined, placed, projected, sort
// key kept, body updated, ground shadow appended), against 200 bare render
// nodes that only project their position and keep their sort key, in the
// same run. The figures' bodies do nothing, so the ratio is the engine's own
// cost per figure.
#include "../tests/support/idle_puppet_body.h"
#include "engine/view_snapshot.h"
#include "klib/kdl_text.h"
#include "puppet/figure_table.h"
#include "puppet/implement.h"
#include "puppet/shadow.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::puppet;

constexpr int kFigures = 200;

// A body that does nothing but touch the position it is placed at.
class still_body final : public testing_support::idle_puppet_body {
public:
    void update(const render::prepare_info_t*, const float* position, const float*, uint32_t, uint32_t, float,
                D3DCOLOR) override {
        benchmark::DoNotOptimize(position[0]);
    }
};

// The baseline: a render node that projects its position and keeps its key.
class bare_node final : public render::node_t {
public:
    void prepare(const render::prepare_info_t& context) override {
        const graphic::view_snapshot_t& view = *context.view;
        const D3DXMATRIX v(view.captured.view), p(view.captured.projection);
        D3DXVECTOR3 screen;
        D3DXVec3Project(&screen, &position, &view.captured.viewport, &p, &v, nullptr);
        if (screen.z != depth) depth = screen.z;
    }
    void render(const render::pass_info_t&) override {}
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
};

struct fixture_t {
    fixture_t() {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!kdl::text_to_document(R"({"s": {"HERO": {"stand": [[9, 0.5, "stand"], [9, 0.5, "idle"]],
                                                     "run": {".A": [[10, 3, "run"]], ".E": [[1, 0.25, 1, 0]]}}}})",
                                   bytes, error))
            throw std::runtime_error(error);
        table = implement_t::shared_t::read(bytes);
        implement_t::shared_t::remember(table);
        view.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        D3DXMATRIX look, projection;
        const D3DXVECTOR3 eye(0, 100, -100), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&look, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.785f, 16.0f / 9.0f, 1.0f, 2000.0f);
        view.captured.view = look;
        view.captured.projection = projection;
        view.eye = eye;
        context.view = &view;
        for (int i = 0; i < kFigures; ++i) {
            const D3DXVECTOR3 at_cell(float(i % 20) * 10.0f - 100.0f, 0.0f, float(i / 20) * 10.0f - 50.0f);
            auto f = std::make_shared<implement_t>(nullptr, nullptr, &scene, 'S', string_t("HERO"), 1.0f,
                                                   std::make_unique<still_body>());
            f->base_position = at_cell;
            f->offset = D3DXVECTOR3(0.0f, 0.5f, 0.0f);
            f->set_shadow(nullptr, 1.0f, 60.0f);
            alphas.push_back(f->push_modifier(0.9));
            if (i % 2) f->play_motion(string_t("RUN"), 0.0);
            figures.push_back(std::move(f));
            auto n = std::make_shared<bare_node>();
            n->position = at_cell;
            nodes.push_back(std::move(n));
        }
    }

    std::shared_ptr<implement_t::shared_t> table;
    core::has_3d_t::shadow_list_t shadows;
    figure_scene_t scene{nullptr, nullptr, &shadows};
    graphic::view_snapshot_t view;
    render::prepare_info_t context{};
    std::vector<std::shared_ptr<implement_t>> figures;
    std::vector<std::shared_ptr<double>> alphas;
    std::vector<std::shared_ptr<bare_node>> nodes;
};

fixture_t& fixture() {
    static fixture_t f;
    return f;
}

void BM_FigureFrame(benchmark::State& state) {
    fixture_t& f = fixture();
    advance_info info;
    info.dt = 1.0 / 60.0;
    info.running = 1;
    for (auto _ : state) {
        for (const auto& figure : f.figures) figure->advance(info);
        for (const auto& figure : f.figures) figure->prepare(f.context);
        implement_t::shadow_t::live_batch()->draw(render::pass_info_t{});  // empties the batch for the next frame
    }
    state.SetItemsProcessed(state.iterations() * kFigures);
}
BENCHMARK(BM_FigureFrame);

void BM_BareNodeFrame(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state)
        for (const auto& node : f.nodes) node->prepare(f.context);
    state.SetItemsProcessed(state.iterations() * kFigures);
}
BENCHMARK(BM_BareNodeFrame);

}  // namespace
