/*
 * Builds one small fixed floor, loads scenery for it and draws both, with a few highlights, into a
 * part of the screen. The first advance that finds a device makes the scene; later advances step
 * the highlights and draws render them, until the release destroys it. The floor map is handed the
 * scene's draw list and advance list, and those two lists are what draw() and advance() run. While
 * it lives, the scene is also the battle's current render state, which lets drawing code ask it
 * for the viewport, the view-projection matrix and a frame stamp.
 */
#include "battle/floor/grid_showcase.h"

#include "battle/floor/battle_render_state.h"
#include "battle/floor/stratum_env.h"
#include "battle/floor/stratum_grid.h"
#include "device/d3d_helpers.h"
#include "engine/draw_tree.h"
#include "engine/field_view.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"
#include "field/field_map.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::battle {
namespace {

// These must match the picture in demo_floor: nine rows of 14 characters. Cells are numbered row
// by row as x + y * 14, here and in the scene.
constexpr int floor_w = 14, floor_h = 9;
// The demo floor's models (its field record's name) and a fixed seed for
// their variants.
constexpr char kFloorModels[] = "FIELD01\\FIELD01";
constexpr xor128_engine kSceneSeed{20260101u, 98u, 5u, 121u};
const D3DXVECTOR3 kEye(2.0f, 60.0f, -52.0f), kAt(0.0f, 0.0f, -1.0f), kUp(0.0f, 1.0f, 0.0f);
constexpr float kFov = 0.8f, kNear = 1.0f, kFar = 300.0f;

// Two rooms joined by a corridor, walled all round.
void demo_floor(ROGUE::CRogueMap& m) {
    static const char* const rows[floor_h] = {
        "##############",
        "#....#########",
        "#....#########",
        "#.........####",
        "#....####..###",
        "#....#####...#",
        "##########...#",
        "##########...#",
        "##############",
    };
    m.cellsW = floor_w;
    m.cellsH = floor_h;
    // Every cell starts out in its default state; only the '.' cells are changed below, so a '#'
    // is simply a cell left alone.
    m.cells.assign(size_t(floor_w * floor_h), ROGUE::CRogueMap::Cell());
    for (int y = 0; y < floor_h; ++y) {
        for (int x = 0; x < floor_w; ++x) {
            if (rows[y][x] != '.') continue;
            auto& c = m.cells[size_t(x + y * floor_w)];
            c.kind = ROGUE::CRogueMap::kCellPassage;
            c.room = -1;
            c.walkable = 1;
        }
    }
    // The map gets a single empty block and no room records. The rooms exist only as walkable
    // cells, which is why each of those carries room -1.
    m.W = 1;
    m.H = 1;
    m.blocks.assign(1, ROGUE::CRogueMap::Block(ROGUE::CRogueMap::kEmpty, -1));
    m.rooms.clear();
}

class scene_t final : public BattleRenderState {
public:
    // The map takes the addresses of both lists, so they must be declared, and thereby
    // constructed, before it.
    scene_t() : map_(&draws_, &advancers_, &demo_floor) {
        const D3DApplication& app = graphic_services::d3d();
        const LONG w = app.back_buffer_width ? LONG(app.back_buffer_width) : 1280;
        const LONG h = app.back_buffer_height ? LONG(app.back_buffer_height) : 720;
        // The lower right part of the screen, clear of the showcase's pictures.
        viewport_ = {w * 5 / 8, h / 2, w - w / 64, h - h / 36};
        // With a 1280 x 720 back buffer the rectangle runs from (800, 360) to (1260, 700), so the
        // aspect is 460 / 340, about 1.35. The casts keep the division from being done in whole
        // numbers, which would give 1.
        aspect_ = float(viewport_.right - viewport_.left) / float(viewport_.bottom - viewport_.top);
        D3DXMatrixLookAtLH(&view_, &kEye, &kAt, &kUp);
        D3DXMatrixPerspectiveFovLH(&projection_, kFov, aspect_, kNear, kFar);
        // Direct3D's matrices work on row vectors, so the view comes first and the projection
        // second.
        D3DXMatrixMultiply(&view_projection_, &view_, &projection_);
        // The state that was current before is kept, because the destructor has to put it back.
        previous_ = set_render_state(this);

        const auto cell = [](int x, int y) { return stratum::grid_no(x + y * floor_w); };
        grid_ = map_.grid_line_drawer();
        // A 2 x 2 block in the upper left room and one more cell to the right of its lower row,
        // all five walkable.
        boxes_ = map_.grid_boxes({cell(1, 1), cell(2, 1), cell(1, 2), cell(2, 2), cell(3, 2)}, 0xFF40A0FF);
        // Cell (4, 3) is number 46, in the last column of the left room; the corridor goes on from
        // there in the same row, through x 5 to 9.
        ray_ = map_.grid_ray(cell(4, 3), 2, 0xFFFF5030);
        // The far edges are exclusive: x 10 and 11, z 5 and 6, four cells of the lower right room.
        frame_ = map_.grid_frame({10, 5, 12, 7});
        // Reads the walkable flags from the finished map. The squares are built even when the
        // models load, and draw() decides which of the two is shown.
        ground_ = ground();
        dress();
    }
    // The body runs before the members are destroyed, so the models and the field map are given
    // back while the floor map and its highlights still exist.
    ~scene_t() override {
        for (CModel* model : models_) model->Release();
        if (field_map_) field_map_->Release();
        set_render_state(previous_);
    }

    uint32_t frame_stamp() const override { return stamp_; }
    RECT viewport() const override { return viewport_; }
    const D3DXMATRIX& view_projection() const override { return view_projection_; }

    void advance(double elapsed) {
        advance_info step;
        step.dt = elapsed;
        step.game_dt = elapsed;
        step.running = 1;
        advancers_.advance_all(step);
    }

    void draw() {
        IDirect3DDevice9* d = graphic_services::d3d().device;
        // Without a device the stamp stays as it is, so it counts only frames that were really
        // drawn.
        if (!d) return;
        ++stamp_;
        D3DVIEWPORT9 vp{DWORD(viewport_.left), DWORD(viewport_.top), DWORD(viewport_.right - viewport_.left),
                        DWORD(viewport_.bottom - viewport_.top), 0.0f, 1.0f};
        // The guards live to the end of the function, so the scenery and the highlights are both
        // drawn under them.
        graphic::viewport_guard viewport(vp);
        graphic::view_transform_guard view(view_);
        graphic::projection_transform_guard projection(projection_);
        graphic::world_transform_guard world(*graphic::default_matrix());
        graphic::fvf_guard fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        graphic::texture_guard texture(0, nullptr);
        graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
        graphic::render_state_guard fog(D3DRS_FOGENABLE, FALSE);
        graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_NONE);
        graphic::render_state_guard z(D3DRS_ZENABLE, TRUE);
        graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, TRUE);
        graphic::render_state_guard z_func(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, FALSE);
        graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
        graphic::render_state_guard src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        graphic::render_state_guard dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Clears depth only, and only inside the viewport set above, so the colours already on the
        // screen stay as the background. Without it, depth left by earlier drawing could hide the
        // scene.
        d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        // One loaded model is enough to choose the scenery; the plain squares appear only when
        // there are none.
        if (models_.empty()) {
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(ground_.size() / 3), ground_.data(), sizeof(vertex_t));
        } else {
            draw_scenery(d);
        }
        draw::draw_context context;
        context.transform = graphic::default_matrix();
        // The highlights come last, so they blend over the finished floor and are tested against
        // its depth.
        draws_.draw_all(context);
    }

private:
    // The layout must follow D3DFVF_XYZ | D3DFVF_DIFFUSE: three floats, then the colour. Its size
    // is also the stride given to DrawPrimitiveUP.
    struct vertex_t {
        float x, y, z;
        D3DCOLOR colour;
    };

    // The demo floor's scenery on this floor. Its models are kept out of the
    // field scene's own passes (another window of the showcase draws those)
    // and drawn here one by one.
    void dress() {
        field_map_ = new field::CFieldMap();
        FieldViewSettings settings;
        const stratum::field_holder_t holder{&settings, field_map_, &models_};
        // A failed load is only logged: the models that did arrive are kept and drawn.
        if (!stratum::load_env(map_, holder, kSceneSeed, 2, kFloorModels))
            DebugPrintA("Showcase: the floor scenery of \"%s\" is incomplete (%u models)", kFloorModels,
                        unsigned(models_.size()));
        for (CModel* model : models_) static_cast<field::CModel*>(model)->flags &= ~field::CModel::kDrawable;
    }

    // The opaque pass, then the see-through water; the field's culling reads
    // the device wrapper's camera, which is set for the scene and put back.
    void draw_scenery(IDirect3DDevice9* d) {
        D3DApplication& app = graphic_services::d3d();
        // This has to be a copy, since the two camera calls below change the wrapper itself.
        const D3DApplication saved = app;
        D3D_SetViewLookAt(kEye, kAt, kUp);
        D3D_SetPerspective(kFov, aspect_, kNear, kFar);
        const auto pass = [this](int n) {
            for (CModel* model : models_) (void)static_cast<field::CModel*>(model)->DrawPass(n, field::kAllOrders, kMask, nullptr);
        };
        {
            graphic::render_state_guard blend_off(D3DRS_ALPHABLENDENABLE, FALSE);
            pass(1);
        }
        {
            // The water is tested against depth but does not write it, so it cannot hide the
            // highlights drawn afterwards.
            graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, FALSE);
            pass(9);
        }
        // What the highlights draw with.
        d->SetTexture(0, nullptr);
        // Drawing the models can change these device states, so the values draw() had set are put
        // in place again.
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->SetTransform(D3DTS_WORLD, graphic::default_matrix().get());
        app.view = saved.view;
        app.projection = saved.projection;
        std::copy(saved.perspective, saved.perspective + 4, app.perspective);
        app.eye = saved.eye;
        app.at = saved.at;
        app.up = saved.up;
        // Comes after all the camera fields are back, so that the result belongs to the restored
        // camera.
        D3D_UpdateScreenTransform();
    }

    // Every cell a square on the ground: floor grey, walls dark.
    std::vector<vertex_t> ground() const {
        std::vector<vertex_t> out;
        for (int y = 0; y < floor_h; ++y) {
            for (int x = 0; x < floor_w; ++x) {
                const stratum::grid_no n = x + y * floor_w;
                const D3DXVECTOR3 c = stratum::grid_no_to_world(n);
                const D3DCOLOR colour = map_.cell(n).walkable ? 0xFF687078u : 0xFF282C30u;
                // Each square reaches 2.5 units from the cell's centre to every side: a centre at
                // x = 10 gives 7.5 to 12.5.
                const float l = c.x - 2.5f, r = c.x + 2.5f, f = c.z - 2.5f, b = c.z + 2.5f;
                // Two triangles that share the diagonal from (l, f) to (r, b), so six vertices a
                // cell and 14 * 9 * 6 = 756 in all.
                for (const auto& [px, pz] : {std::pair{l, f}, {l, b}, {r, b}, {l, f}, {r, b}, {r, f}})
                    out.push_back({px, 0.0f, pz, colour});
            }
        }
        return out;
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // highlight handles go before the map, and the map before the two lists it points to.
    draw::container_t draws_;
    advancer::container_t advancers_;
    stratum::implement_t map_;
    RECT viewport_{};
    D3DXMATRIX view_, projection_, view_projection_;
    uint32_t stamp_ = 0;
    BattleRenderState* previous_ = nullptr;
    std::shared_ptr<stratum::implement_t::grid_line_t> grid_;
    std::shared_ptr<stratum::implement_t::raw_grid_box_t> boxes_;
    std::shared_ptr<stratum::implement_t::raw_grid_dir_t> ray_;
    std::shared_ptr<stratum::implement_t::grid_enclosed_t> frame_;
    std::vector<vertex_t> ground_;
    float aspect_ = 1.0f;
    field::CFieldMap* field_map_ = nullptr;
    std::vector<CModel*> models_;
    static constexpr uint32_t kMask = 0xFFFFFFFFu;
};

std::unique_ptr<scene_t> g_scene;

}  // namespace

void advance_grid_showcase(double elapsed) {
    if (!g_scene) {
        // Without a device nothing is made, and the next advance tries again.
        if (!graphic_services::d3d().device) return;
        g_scene = std::make_unique<scene_t>();
    }
    g_scene->advance(elapsed);
}

void draw_grid_showcase() {
    if (g_scene) g_scene->draw();
}

void release_grid_showcase() { g_scene.reset(); }

}  // namespace dunvel::battle
