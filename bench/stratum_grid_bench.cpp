// The floor highlights' per-frame work: projecting a 70 x 70 floor's grid
// segments and 500 boxes and rebuilding what lies in the viewport, against
// D3DXVec3ProjectArray alone over the same points (the floor of the cost).
// The camera looks down at an angle on the floor's middle, so part of the
// grid falls outside the view. Points per second in the counters.
#include "battle/floor/battle_render_state.h"
#include "battle/floor/stratum_grid.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;

constexpr int side = 70;
constexpr size_t box_count = 500;

// An open floor: walls round a field of floor cells.
void open_floor(ROGUE::CRogueMap& m) {
    m.cellsW = side;
    m.cellsH = side;
    // Every cell starts default-constructed. The loops then overwrite only x and y from 1 to 68,
    // so the outermost ring keeps its defaults and 68 x 68 = 4,624 cells become walkable.
    m.cells.assign(size_t(side * side), ROGUE::CRogueMap::Cell());
    for (int y = 1; y < side - 1; ++y) {
        for (int x = 1; x < side - 1; ++x) {
            auto& c = m.cells[size_t(x + y * side)];
            c.kind = ROGUE::CRogueMap::kCellPassage;
            c.room = -1;
            c.walkable = 1;
        }
    }
    m.W = 1;
    m.H = 1;
    m.blocks.assign(1, ROGUE::CRogueMap::Block(ROGUE::CRogueMap::kEmpty, -1));
    m.rooms.clear();
}

// Installs itself as the current render state for its lifetime and puts the earlier one back when
// destroyed, so two of these must end in the reverse order of their creation. The benchmarks
// declare it before the map, which keeps it installed until the map is gone.
class camera_t final : public battle::BattleRenderState {
public:
    camera_t() : previous_(battle::set_render_state(this)) {
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0.0f, 90.0f, -80.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 16.0f / 9.0f, 1.0f, 1000.0f);
        D3DXMatrixMultiply(&matrix_, &view, &projection);
    }
    ~camera_t() override { battle::set_render_state(previous_); }
    uint32_t frame_stamp() const override { return stamp; }
    RECT viewport() const override { return {0, 0, 1280, 720}; }
    const D3DXMATRIX& view_projection() const override { return matrix_; }
    uint32_t stamp = 1;

private:
    D3DXMATRIX matrix_;
    BattleRenderState* previous_;
};

// Steps of 7 and 13 wrapped at 68 keep x and y within 1 to 68, clear of the border ring. For i =
// 10, x = 1 + 70 % 68 = 3 and y = 1 + 130 % 68 = 63, giving cell 3 + 63 * 70 = 4413. The sequence
// repeats after 68 entries, so the 500 boxes share 68 distinct cells.
std::vector<grid_no> box_cells() {
    std::vector<grid_no> cells;
    for (size_t i = 0; i < box_count; ++i) {
        const int x = 1 + int(i * 7 % size_t(side - 2)), y = 1 + int(i * 13 % size_t(side - 2));
        cells.push_back(x + y * side);
    }
    return cells;
}

void BM_ProjectAndRebuild(benchmark::State& state) {
    camera_t camera;
    // The map receives pointers to both containers, so they are declared first and destroyed after
    // it.
    draw::container_t draws;
    advancer::container_t advancers;
    implement_t map(&draws, &advancers, &open_floor);
    auto grid = map.grid_line_drawer();
    auto boxes = map.grid_boxes(box_cells(), 0xFF40A0FF);
    for (auto _ : state) {
        // The camera itself stays still, so the new stamp is all that tells one iteration's frame
        // from the next.
        ++camera.stamp;
        grid->refresh();
        boxes->refresh();
        benchmark::DoNotOptimize(grid->visible_points().data());
        benchmark::DoNotOptimize(boxes->indices().data());
    }
    const size_t points = grid->points().size() + boxes->points().size();
    state.counters["points"] = double(points);
    state.counters["visible grid points"] = double(grid->visible_points().size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points));
}

void BM_ProjectArrayOnly(benchmark::State& state) {
    camera_t camera;
    implement_t map(nullptr, nullptr, &open_floor);
    std::vector<D3DXVECTOR3> points = grid_segments(map);
    const std::vector<grid_no> cells = box_cells();
    const point_list_t quads = cell_quads(cells, 0.175f);
    points.insert(points.end(), quads.begin(), quads.end());
    // Sized once here so that the timed loop allocates no output buffer.
    std::vector<D3DXVECTOR3> out(points.size());
    const RECT r = camera.viewport();
    const D3DVIEWPORT9 vp{DWORD(r.left), DWORD(r.top), DWORD(r.right - r.left), DWORD(r.bottom - r.top), 0.0f, 1.0f};
    for (auto _ : state) {
        // The matrix already holds view times projection, so it goes in as the projection, and the
        // null view and world add no further transform.
        D3DXVec3ProjectArray(out.data(), sizeof(D3DXVECTOR3), points.data(), sizeof(D3DXVECTOR3), &vp,
                             &camera.view_projection(), nullptr, nullptr, UINT(points.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points"] = double(points.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}

BENCHMARK(BM_ProjectAndRebuild);
BENCHMARK(BM_ProjectArrayOnly);

}  // namespace
