/*
 * Draws the subset records of field models for one pass, either model by model or as one
 * depth-sorted list per order. Both ways keep the pass, order, mask and context in `visit`, which
 * the recursive frame walks read, so it must be filled before a walk, and a pass drawn from inside
 * a callback would overwrite it. The model-by-model way culls, poses and draws each model in turn.
 * The sorted way poses visible models once to measure depths and again while drawing, because a
 * pose lives in the mesh's frame tree and not in the model.
 */
#include "field/draw_pass.h"

#include "device/d3d_app.h"
#include "device/d3d_object.h"
#include "device/skinning.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>

namespace dunvel::field {

namespace {

// What the frame walks of one pass draw pass on.
struct draw_visit_t {
    int pass = 0;
    int32_t order = 0;
    uint32_t mask = 0;
    void* context = nullptr;
};
draw_visit_t visit;

struct sort_node_t {
    D3DXVECTOR3 centre;  // view space: x, y and the depth z
    CModel* model;
    D3DFrame* frame;
    D3DMesh* container;
    // Points into the container's `subset_draws`. The list lives for one order, so the pointer has
    // to stay valid until `draw_sorted_list` returns.
    SSubsetDraw* record;
};

// Copy of the view matrix taken when `DrawModelsSorted` starts, so that one view measures the
// depths of all orders in a call.
D3DXMATRIX sort_view;

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

D3DFrame* sibling(D3DFrame* frame) { return static_cast<D3DFrame*>(frame->pFrameSibling); }
D3DFrame* child(D3DFrame* frame) { return static_cast<D3DFrame*>(frame->pFrameFirstChild); }
D3DMesh* next(D3DMesh* container) { return static_cast<D3DMesh*>(container->pNextMeshContainer); }
D3DMesh* first(D3DFrame* frame) { return static_cast<D3DMesh*>(frame->pMeshContainer); }

// Writes the model's placement into the root frame and lets `UpdateFrameMatrices` carry it down
// the tree. With D3DX row vectors `local * world` applies `local` first. The tree holds one pose
// at a time, so the frames must be used before another model of the same mesh is posed.
void pose(CModel* model) {
    D3DFrame* root = model->mesh ? model->mesh->root : nullptr;
    if (!root) return;
    root->TransformationMatrix = model->local * model->world;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    UpdateFrameMatrices(root, identity);
}

int call_hook(CModel* model, bool before, int pass) {
    if (!model->part_callback) return 0;
    return model->part_callback(before, pass, model->part_user);
}

// The plain draw: the subset's material and texture, then the subset.
HRESULT draw_plain(D3DMesh* c, const SSubsetDraw& record) {
    IDirect3DDevice9* d = device();
    const auto index = static_cast<size_t>(record.subset);
    if (d && c->pMaterials && index < c->NumMaterials) d->SetMaterial(&c->pMaterials[index].MatD3D);
    if (d) {
        // The index is checked against each array on its own. Without a texture, stage 0 is set to
        // null, so the texture of the previous subset does not stay bound.
        D3DTexture* texture = index < c->textures.size() ? c->textures[index] : nullptr;
        const HRESULT hr = d->SetTexture(0, texture ? texture->texture : nullptr);
        if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
    }
    ID3DXMesh* mesh = c->MeshData.pMesh;
    // A container without a mesh counts as drawn, so the walk goes on to the other records.
    if (!mesh) return S_OK;
    return mesh->DrawSubset(static_cast<DWORD>(record.subset));
}

HRESULT draw_record(CModel* model, D3DFrame* frame, D3DMesh* c, SSubsetDraw& record) {
    // A nonzero answer ends the record with S_OK, so of the two ways to draw only the plain one
    // can report an error.
    if (record.draw && record.draw(model, frame, c, &record, visit.context) != 0) return S_OK;
    return draw_plain(c, record);
}

// With mask 6 a record with flags 2 takes part (2 & 6 = 2) and one with flags 8 does not (8 & 6 =
// 0). `kAllOrders` lifts the order test only; pass, mask and a non-empty vertex list are still
// required.
bool takes_part(const SSubsetDraw& record) {
    return !record.vertexIndices.empty() && (record.flags & visit.mask) != 0 && record.pass == visit.pass &&
           (visit.order == kAllOrders || record.order == visit.order);
}

// Visits the frame's containers, then its siblings, then its children. The first error is handed
// up and ends the whole walk. Siblings recurse too, so the stack grows with their number as well
// as with the depth of the tree.
HRESULT DrawFrameSubsets(CModel* model, D3DFrame* frame) {
    for (D3DMesh* c = first(frame); c; c = next(c)) {
        if (!c->subset_draws) continue;
        bool placed = false;
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
            SSubsetDraw& record = c->subset_draws[i];
            if (!takes_part(record)) continue;
            // The world matrix is set once per container, and only when one of its records takes
            // part.
            if (!placed) {
                const HRESULT hr = SetWorldFromFrame(frame, c);
                if (hr < 0) return hr;
                placed = true;
            }
            const HRESULT hr = draw_record(model, frame, c, record);
            if (FAILED(hr)) return hr;
        }
    }
    if (frame->pFrameSibling) {
        const HRESULT hr = DrawFrameSubsets(model, sibling(frame));
        if (hr < 0) return hr;
    }
    if (frame->pFrameFirstChild) return DrawFrameSubsets(model, child(frame));
    return S_OK;
}

// Walks in the order of `DrawFrameSubsets` but gathers records instead of drawing them. `stop`
// takes the place of the error code: it ends the walk of this model, while what was gathered
// before stays in the list.
void collect_frame(CModel* model, D3DFrame* frame, std::list<sort_node_t>* list, bool* stop) {
    for (D3DMesh* c = first(frame); c && !*stop; c = next(c)) {
        if (!c->subset_draws) continue;
        bool placed = false;
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
            SSubsetDraw& record = c->subset_draws[i];
            if (!takes_part(record)) continue;
            if (!placed) {
                if (SetWorldFromFrame(frame, c) < 0) {
                    *stop = true;
                    return;
                }
                placed = true;
            }
            // Reads the current world matrix, so `SetWorldFromFrame` must have run for this
            // container first.
            const D3DXMATRIX to_view = graphic_services::d3d().world * sort_view;
            D3DXVECTOR3 centre;
            D3DXVec3TransformCoord(&centre, &record.centre, &to_view);
            list->push_back(sort_node_t{centre, model, frame, c, &record});
        }
    }
    if (*stop) return;
    if (frame->pFrameSibling) collect_frame(model, sibling(frame), list, stop);
    if (*stop) return;
    if (frame->pFrameFirstChild) collect_frame(model, child(frame), list, stop);
}

void CollectSorted(CModel* model, std::list<sort_node_t>* list) {
    if (!model->mesh || !model->mesh->root || !model->IsVisible()) return;
    pose(model);
    CullFlipGuard guard((model->flags & CModel::kMirrored) != 0);
    bool stop = false;
    collect_frame(model, model->mesh->root, list, &stop);
}

void draw_sorted_list(const std::list<sort_node_t>& list) {
    const sort_node_t* previous = nullptr;
    for (const sort_node_t& node : list) {
        // Models of one static mesh share its frames: a new model's pose
        // needs the world matrix set again even on the same frame.
        const bool new_model = !previous || previous->model != node.model;
        if (new_model) pose(node.model);
        if (new_model || previous->frame != node.frame || previous->container != node.container) {
            if (SetWorldFromFrame(node.frame, node.container) < 0) return;
        }
        // Set before the hook is asked, because the world matrix already belongs to this node even
        // if its record is skipped. The hooks run around each record here, so a nonzero answer
        // skips one record and not the whole model.
        previous = &node;
        if (call_hook(node.model, true, node.record->pass) != 0) continue;
        if (FAILED(draw_record(node.model, node.frame, node.container, *node.record))) return;
        (void)call_hook(node.model, false, node.record->pass);
    }
}

// Screen position of a view-space point through the projection and the viewport.
D3DXVECTOR3 project(const D3DXVECTOR3& p) {
    const D3DXMATRIX& proj = graphic_services::d3d().projection;
    const D3DApp* app = D3DApp::instance();
    const float vx = app ? static_cast<float>(app->viewport.X) : 0.0f;
    const float vy = app ? static_cast<float>(app->viewport.Y) : 0.0f;
    const float vw = app ? static_cast<float>(app->viewport.Width) : 0.0f;
    const float vh = app ? static_cast<float>(app->viewport.Height) : 0.0f;
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &p, &proj);
    // Screen y runs down while projected y runs up, hence the minus. In a viewport 800 wide at X
    // 0, ndc.x 0.5 gives 1.5 * 800 * 0.5 = 600.
    return D3DXVECTOR3(vx + (1.0f + ndc.x) * vw * 0.5f, vy + (1.0f - ndc.y) * vh * 0.5f, ndc.z);
}

}  // namespace

void WaitForMeshWork() {
    if (SkinningPending) WaitForSkinningWorkers();
    else PassSkinningLock();
}

// `restore_` turns true only after a swap, so a null device, a failed read or another cull mode
// leaves the destructor with nothing to do.
CullFlipGuard::CullFlipGuard(bool mirrored) {
    IDirect3DDevice9* d = device();
    if (!mirrored || !d) return;
    if (FAILED(d->GetRenderState(D3DRS_CULLMODE, &mode_))) return;
    if (mode_ == D3DCULL_CW) d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    else if (mode_ == D3DCULL_CCW) d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    else return;
    restore_ = true;
}

CullFlipGuard::~CullFlipGuard() {
    if (restore_ && device()) device()->SetRenderState(D3DRS_CULLMODE, mode_);
}

bool CModel::IsVisible() const {
    const SMeshBounds* bounds = mesh ? MeshBounds(mesh) : nullptr;
    if (!bounds) return false;
    const D3DApplication& app = graphic_services::d3d();
    const D3DXMATRIX to_view = local * world * app.view;
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &bounds->centre, &to_view);
    const float r = bounds->radius;
    const float near_z = app.perspective[2], far_z = app.perspective[3];
    const float z = p.z;
    // Hidden when the whole sphere lies before the near or beyond the far plane. With near 1 and
    // radius 5, z -10 is hidden (1 > -5) and z -3 is kept (1 > 2 is false).
    if (near_z > z + r || z - r > far_z) return false;
    if (IDirect3DDevice9* d = device()) {
        DWORD fog = FALSE, fog_end = 0;
        if (SUCCEEDED(d->GetRenderState(D3DRS_FOGENABLE, &fog)) && fog &&
            SUCCEEDED(d->GetRenderState(D3DRS_FOGEND, &fog_end))) {
            float end;
            // Direct3D keeps the fog end as the bits of a float in a DWORD, so the bits are copied
            // and not converted.
            std::memcpy(&end, &fog_end, sizeof end);
            if (z - r > end) return false;
        }
    }
    const D3DApp* manager = D3DApp::instance();
    const float shift = manager ? manager->viewShift[1] : 0.0f;
    const float s = 1.0f + 0.5f * std::fabs(shift);
    // The reflection's projection is turned upside down; the margin below
    // the screen must not turn negative with it.
    const float down = app.projection._22 < 0.0f ? r * s : -r * s;
    // The margin is taken at the sphere's nearest depth, where it is largest on screen, and the
    // clamp keeps the divide by depth away from points behind the camera. The result includes half
    // the viewport: 800 wide at X 0 with ndc.x 0.25 gives 500, so the centre may lie from -500 to
    // the width plus 500.
    const D3DXVECTOR3 extent = project(D3DXVECTOR3(r * s, down, std::clamp(z - r, near_z, far_z)));
    const D3DXVECTOR3 q = project(D3DXVECTOR3(p.x, p.y, std::clamp(z, near_z, far_z)));
    const auto width = static_cast<float>(app.back_buffer_width);
    const auto height = static_cast<float>(app.back_buffer_height);
    return -extent.x < q.x && q.x < width + extent.x && -extent.y < q.y && q.y < height + extent.y;
}

HRESULT CModel::DrawPass(int pass, int32_t order, uint32_t mask, void* context) {
    // `IsVisible` is false without a mesh, so the code below uses `mesh` untested.
    if (!IsVisible()) return 0;
    visit = draw_visit_t{pass, order, mask, context};
    pose(this);
    WaitForMeshWork();
    // Asked before the cull mode is swapped. The call after drawing runs inside the swap, and also
    // when a draw failed.
    if (call_hook(this, true, pass) != 0) return 0;
    HRESULT result = S_OK;
    {
        CullFlipGuard guard((flags & kMirrored) != 0);
        if (order == kAllOrders) {
            RefreshPassTable();
            const SMeshBounds* bounds = MeshBounds(mesh);
            // Stays -1 without bounds or for a pass outside the table, and then the loop draws
            // nothing.
            const int32_t highest = bounds && pass >= 0 && pass < kPassCount ? bounds->passMaxOrder[pass] : -1;
            for (int32_t o = 0; o <= highest; ++o) {
                visit.order = o;
                result = DrawFrameSubsets(this, mesh->root);
                if (result < 0) break;
            }
            visit.order = order;
        } else {
            result = DrawFrameSubsets(this, mesh->root);
        }
        (void)call_hook(this, false, pass);
    }
    return result;
}

// Each order goes through `DrawPass` anew, so a model is culled, posed and hooked once per order.
int DrawModelsPass(int pass, int32_t order, uint32_t mask, void* context) {
    WaitForMeshWork();
    const int32_t first_order = order == kAllOrders ? 0 : order;
    const int32_t last_order = order == kAllOrders ? GetPassMaxOrder(pass) : order;
    for (int32_t o = first_order; o <= last_order; ++o) {
        for (CModel* model : ModelList()) {
            if (model->flags & CModel::kDrawable) (void)model->DrawPass(pass, o, mask, context);
        }
    }
    return 0;
}

int DrawModelsSorted(bool listOrder, int pass, int32_t order, uint32_t mask, void* context) {
    sort_view = graphic_services::d3d().view;
    WaitForMeshWork();
    const int32_t first_order = order == kAllOrders ? 0 : order;
    const int32_t last_order = order == kAllOrders ? GetPassMaxOrder(pass) : order;
    for (int32_t o = first_order; o <= last_order; ++o) {
        std::list<sort_node_t> list;
        visit = draw_visit_t{pass, o, mask, context};
        for (CModel* model : ModelList()) {
            if (model->flags & CModel::kDrawable) CollectSorted(model, &list);
        }
        // `std::list::sort` is stable, which keeps ties in model-list order; the reversal below
        // turns the ties round as well.
        list.sort([](const sort_node_t& a, const sort_node_t& b) { return a.centre.z > b.centre.z; });
        if (!listOrder) list.reverse();
        draw_sorted_list(list);
    }
    return 0;
}

}  // namespace dunvel::field
