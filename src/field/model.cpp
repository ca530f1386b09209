#include "field/model.h"

#include "device/d3d_object.h"
#include "device/skinning.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/render_state.h"
#include "field/field_map.h"
#include "field/geometry.h"

#include <algorithm>
#include <cfloat>
#include <new>

namespace dunvel::field {

namespace {

// What the frame walks pass on; one walk runs at a time, on the main thread.
struct visit_state_t {
    SubsetSetup setup = nullptr;
    void* setup_context = nullptr;
    void* context = nullptr;
    uint32_t mask = 0xFFFFFFFFu;
    double step = 0.0;
};

visit_state_t visit;
dunvel::hook_slot<SubsetSetup> installed_setup{"field/model.SubsetSetup", LoadFieldMaterials};
int32_t pass_table[kPassCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// A released model leaves the table to be rebuilt when next read: a floor's
// end releases every model, and each would walk all the others.
bool pass_table_stale = false;
// The distinct meshes of the listed models, which the pass table is built
// from; made again only when a model comes, goes or changes its mesh (the
// records' passes and orders may change on any update, so they are read
// each time).
std::vector<std::pair<SMeshBounds*, D3DObject*>> listed_meshes;
bool listed_meshes_stale = true;
// The listed models again, in the list's order, in one array for the advance
// to walk: it looks at every model each frame, and the list's nodes and the
// models lie all over the heap. A model that goes leaves a hole (null),
// which the walk steps over; the holes are closed before a walk once they
// are many.
// Never destroyed: a model released at exit still leaves it.
std::vector<CModel*>& walk_order = *new std::vector<CModel*>;
size_t walk_holes = 0;
int walks = 0;  // advances running (a model's update could start another)
// Counts the outermost advances: a mesh's bookkeeping names the last one
// that looked at it.
uint64_t advance_stamp = 0;
// The meshes whose frames wait for a pose until the advance ends.
std::vector<SMeshBounds*> pending_poses;

// A listed model's mesh joins the distinct meshes (a mesh that goes, or a
// model leaving the list, makes them be gathered again instead).
void note_listed_mesh(D3DObject* mesh) {
    SMeshBounds* bounds = MeshBounds(mesh);
    if (listed_meshes_stale || !bounds) return;
    for (const auto& listed : listed_meshes)
        if (listed.first == bounds) return;
    listed_meshes.emplace_back(bounds, mesh);
}
double model_clock = 0.0;

const char* file_part(const char* path) {
    const char* part = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') part = p + 1;
    }
    return part;
}

D3DFrame* sibling(D3DFrame* frame) { return static_cast<D3DFrame*>(frame->pFrameSibling); }
D3DFrame* child(D3DFrame* frame) { return static_cast<D3DFrame*>(frame->pFrameFirstChild); }
D3DMesh* next(D3DMesh* container) { return static_cast<D3DMesh*>(container->pNextMeshContainer); }
D3DMesh* first(D3DFrame* frame) { return static_cast<D3DMesh*>(frame->pMeshContainer); }

void widen(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXVECTOR3& v) {
    min->x = std::min(min->x, v.x);
    min->y = std::min(min->y, v.y);
    min->z = std::min(min->z, v.z);
    max->x = std::max(max->x, v.x);
    max->y = std::max(max->y, v.y);
    max->z = std::max(max->z, v.z);
}

// The pose of the whole tree from the model's placement.
void pose(const CModel& model) {
    D3DFrame* root = model.mesh->root;
    if (!root) return;
    root->TransformationMatrix = model.local * model.world;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    UpdateFrameMatrices(root, identity);
}

// Whether an update of a model of the mesh under `frame` does more than pose
// it: a skinned container to queue, or a record it would update.
bool update_works(D3DFrame* frame) {
    for (D3DFrame* f = frame; f; f = sibling(f)) {
        for (D3DMesh* c = first(f); c; c = next(c)) {
            if (c->pSkinInfo) return true;
            if (!c->subset_draws) continue;
            for (DWORD i = 0; i < c->NumMaterials; ++i) {
                const SSubsetDraw& record = c->subset_draws[i];
                if (!record.vertexIndices.empty() && record.update && record.flags != 0) return true;
            }
        }
        if (f->pFrameFirstChild && update_works(child(f))) return true;
    }
    return false;
}

// The poses an advance left waiting, each for the last model that asked.
void pose_pending() {
    std::vector<SMeshBounds*> meshes;
    meshes.swap(pending_poses);
    for (SMeshBounds* bounds : meshes) {
        CModel* model = bounds->pendingPose;
        bounds->pendingPose = nullptr;
        if (model) pose(*model);
    }
}

HRESULT SetupSubsets(D3DObject* mesh, D3DFrame* frame) {
    for (D3DMesh* c = first(frame); c; c = next(c)) {
        if (c->subset_draw_uses++ >= 1) continue;
        ID3DXMesh* m = c->MeshData.pMesh;
        if (c->attribute_table.empty() && m) {
            DWORD count = 0;
            HRESULT hr = m->GetAttributeTable(nullptr, &count);
            if (FAILED(hr)) return hr;
            std::vector<D3DXATTRIBUTERANGE> table(count);
            hr = m->GetAttributeTable(table.data(), &count);
            if (FAILED(hr)) return hr;
            c->attribute_table = std::move(table);
        }
        if (c->second_textures.size() != c->NumMaterials) c->second_textures.resize(c->NumMaterials, nullptr);
        if (!c->subset_draws) c->subset_draws = new SSubsetDraw[c->NumMaterials];
        SMeshBounds* bounds = MeshBounds(mesh);
        if (!bounds) return E_FAIL;
        HRESULT hr = SetWorldFromFrame(frame, c);
        if (SUCCEEDED(hr)) hr = SkinMeshContainer(c);
        D3DXVECTOR3 lo, hi;
        if (m && SUCCEEDED(MeshBoundingBox(m, &lo, &hi, &graphic_services::d3d().world))) {
            widen(&bounds->boundsMin, &bounds->boundsMax, lo);
            widen(&bounds->boundsMin, &bounds->boundsMax, hi);
        }
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
            SSubsetDraw& record = c->subset_draws[i];
            record.subset = static_cast<int32_t>(i);
            if (FAILED(CollectSubsetVertices(c, i, &record.vertexIndices))) record.vertexIndices.clear();
            if (record.vertexIndices.empty()) continue;
            D3DXVECTOR3 box_min, box_max;
            if (SUCCEEDED(SubsetBoundingBox(c, record.vertexIndices, &box_min, &box_max))) {
                record.centre = (box_min + box_max) * 0.5f;
            }
            if (visit.setup) {
                hr = visit.setup(mesh, frame, c, &record, visit.setup_context);
                if (hr < 0) return hr;
            }
        }
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
            const SSubsetDraw& record = c->subset_draws[i];
            if (record.pass >= 0 && record.pass < kPassCount) {
                int32_t& highest = bounds->passMaxOrder[record.pass];
                highest = std::max(highest, record.order);
            }
        }
    }
    HRESULT hr = S_OK;
    if (frame->pFrameSibling) hr = SetupSubsets(mesh, sibling(frame));
    if (hr >= 0 && frame->pFrameFirstChild) hr = SetupSubsets(mesh, child(frame));
    return hr;
}

int UpdateFrameSubsets(CModel* model, D3DFrame* frame) {
    for (D3DMesh* c = first(frame); c; c = next(c)) {
        HRESULT hr = QueueSkinning(model->mesh, c);
        if (hr < 0) return hr;
        if (!c->subset_draws) continue;
        bool placed = false;
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
            SSubsetDraw& record = c->subset_draws[i];
            if (record.vertexIndices.empty() || !record.update || !(record.flags & visit.mask)) continue;
            if (!placed) {
                hr = SetWorldFromFrame(frame, c);
                if (hr < 0) return hr;
                placed = true;
            }
            record.update(model, frame, c, &record, visit.context, visit.step);
        }
    }
    int result = 0;
    if (frame->pFrameSibling) result = UpdateFrameSubsets(model, sibling(frame));
    if (result >= 0 && frame->pFrameFirstChild) result = UpdateFrameSubsets(model, child(frame));
    return result;
}

void collect_orders(D3DFrame* frame, int32_t* highest) {
    for (D3DFrame* f = frame; f; f = sibling(f)) {
        for (D3DMesh* c = first(f); c; c = next(c)) {
            if (!c->subset_draws) continue;
            for (DWORD i = 0; i < c->NumMaterials; ++i) {
                const SSubsetDraw& record = c->subset_draws[i];
                if (record.pass >= 0 && record.pass < kPassCount) {
                    highest[record.pass] = std::max(highest[record.pass], record.order);
                }
            }
        }
        if (f->pFrameFirstChild) collect_orders(child(f), highest);
    }
}

// 0 when a visit ended the walk.
int visit_frames(CModel* model, D3DFrame* frame, SubsetVisit callback, void* argument) {
    const int seen = callback(model, frame, nullptr, nullptr, argument);
    if (seen == 0) return 0;
    if (seen > 0) {
        for (D3DMesh* c = first(frame); c; c = next(c)) {
            const int in_container = callback(model, frame, c, nullptr, argument);
            if (in_container == 0) return 0;
            if (in_container < 0 || !c->subset_draws) continue;
            for (DWORD i = 0; i < c->NumMaterials; ++i) {
                if (callback(model, frame, c, &c->subset_draws[i], argument) == 0) return 0;
            }
        }
    }
    if (frame->pFrameSibling && visit_frames(model, sibling(frame), callback, argument) == 0) return 0;
    if (frame->pFrameFirstChild && visit_frames(model, child(frame), callback, argument) == 0) return 0;
    return 1;
}

}  // namespace

SMeshBounds::SMeshBounds()
    : boundsMin(FLT_MAX, FLT_MAX, FLT_MAX), boundsMax(-FLT_MAX, -FLT_MAX, -FLT_MAX) {
    std::fill(std::begin(passMaxOrder), std::end(passMaxOrder), -1);
}

std::list<CModel*>& ModelList() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::list<CModel*>;
    return *list;
}

double& ModelClock() { return model_clock; }

SubsetSetup SetSubsetSetup(SubsetSetup setup) { return installed_setup.set(setup); }

CModel::CModel() {
    D3DXMatrixIdentity(&world);
    D3DXMatrixIdentity(&local);
    listed_ = ModelList().insert(ModelList().end(), this);
    on_list_ = true;
    walk_index_ = walk_order.size();
    walk_order.push_back(this);
}

CModel::~CModel() {
    DropMesh();
    if (on_list_) {
        ModelList().erase(listed_);
        walk_order[walk_index_] = nullptr;
        ++walk_holes;
    }
    pass_table_stale = true;
}

ULONG CModel::AddRef() { return static_cast<ULONG>(++refCount); }

ULONG CModel::Release() {
    const int32_t left = --refCount;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

bool CModel::HasAnimationController() const { return mesh && mesh->controller; }

HRESULT CModel::SetAnimation(UINT index) {
    if (!mesh) return E_FAIL;
    return mesh->SetAnimation(static_cast<int32_t>(index), 0.0);
}

const char* CModel::Name() const { return mesh && mesh->name ? mesh->name->c_str() : nullptr; }

void CModel::DropMesh() {
    if (!mesh) return;
    // A pose the frames wait for is made before the model lets them go.
    if (SMeshBounds* bounds = MeshBounds(mesh); bounds && bounds->pendingPose == this) {
        bounds->pendingPose = nullptr;
        if (mesh->root) pose(*this);
    }
    D3DObject* dropped = mesh;
    mesh = nullptr;
    listed_meshes_stale = true;
    dropped->Release();
}

HRESULT CModel::Load(const char* path, void* context, const D3DXMATRIX* offset, bool private_copy,
                     DWORD load_argument) {
    DropMesh();
    if (SkinningPending) WaitForSkinningWorkers();
    if (!path) return E_FAIL;
    if (D3DObject* found = D3DObject::Find(file_part(path))) {
        if (!private_copy && !found->controller) {
            found->AddRef();
            mesh = found;
        } else {
            mesh = found->Duplicate();
        }
    } else {
        auto* made = new (std::nothrow) D3DObject();
        if (!made) return E_OUTOFMEMORY;
        const HRESULT hr = made->Load(path, load_argument);
        if (FAILED(hr)) {
            made->Release();
            return hr;
        }
        mesh = made;
    }
    if (!mesh) return E_FAIL;
    if (on_list_) note_listed_mesh(mesh);

    local = mesh->base_transform;
    if (offset) local = local * *offset;

    HRESULT hr = S_OK;
    if (!MeshBounds(mesh) && mesh->root) {
        mesh->AdvanceAnimation(0.0);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        mesh->root->TransformationMatrix = identity;
        UpdateFrameMatrices(mesh->root, identity);
        auto* bounds = new SMeshBounds();
        // The bounds go on the mesh before the set-up so that every record
        // made, even by a set-up that fails, is freed with the mesh.
        mesh->destroy_callback = ReleaseMeshBounds;
        mesh->destroy_context = bounds;
        if (on_list_) note_listed_mesh(mesh);
        visit.setup = installed_setup.get();
        visit.setup_context = context;
        hr = SetupSubsets(mesh, mesh->root);
        // Only this mesh is new: its orders widen the table as a rebuild of
        // every listed mesh would (a floor loads its scenery mesh by mesh).
        collect_orders(mesh->root, bounds->passMaxOrder);
        if (!pass_table_stale && on_list_) {
            for (int p = 0; p < kPassCount; ++p) pass_table[p] = std::max(pass_table[p], bounds->passMaxOrder[p]);
        }
        bounds->centre = (bounds->boundsMin + bounds->boundsMax) * 0.5f;
        const D3DXVECTOR3 size = bounds->boundsMax - bounds->boundsMin;
        bounds->radius = D3DXVec3Length(&size) * 0.5f;
    }
    return hr;
}

D3DObject* CModel::SetWorldMatrix(const D3DXMATRIX& matrix) {
    world = matrix;
    if (!mesh) return nullptr;
    if (mesh->root) mesh->root->TransformationMatrix = local * world;
    mesh->flags |= 4;
    return mesh;
}

void CModel::Update(double dt, void* context) {
    if (!mesh) return;
    double step;
    if (flags & kFollowsClock) {
        step = std::max(0.0, model_clock - time);
        time = model_clock;
    } else {
        time += dt * speed;
        step = dt;
    }
    mesh->AdvanceAnimation(step);
    if (!mesh->root) return;
    visit.context = context;
    visit.mask = 0xFFFFFFFFu;
    visit.step = step * speed;
    SMeshBounds* bounds = MeshBounds(mesh);
    if (bounds && walks > 0 && !mesh->controller) {
        if (bounds->advanceStamp != advance_stamp) {
            bounds->advanceStamp = advance_stamp;
            bounds->updateWorks = update_works(mesh->root);
        }
        // Nothing reads the frames of this pose before the next model of
        // the mesh poses them again: only the last pose is made.
        if (!bounds->updateWorks) {
            if (!bounds->pendingPose) pending_poses.push_back(bounds);
            bounds->pendingPose = this;
            return;
        }
    }
    // This pose follows any that waits.
    if (bounds) bounds->pendingPose = nullptr;
    pose(*this);
    (void)UpdateFrameSubsets(this, mesh->root);  // a failure ends this model's walk only
}

int CModel::VisitSubsets(SubsetVisit callback, void* argument) {
    if (!mesh || !mesh->root) return 1;
    return visit_frames(this, mesh->root, callback, argument);
}

int AdvanceAllModels(double dt, void* context) {
    if (!context && !FieldMapList().empty()) context = FieldMapList().front();
    model_clock += dt;
    // Holes are closed once they are an eighth of the array: closing touches
    // every model, and effects make and release a few models nearly every frame.
    if (walk_holes != 0 && walks == 0 && walk_holes * 8 >= walk_order.size()) {
        size_t kept = 0;
        for (CModel* model : walk_order) {
            if (!model) continue;
            model->walk_index_ = kept;
            walk_order[kept++] = model;
        }
        walk_order.resize(kept);
        walk_holes = 0;
    }
    if (walks == 0) ++advance_stamp;
    ++walks;
    ++ThreadedSkinningDepth;
    // By index: a model made by an update is walked too, as the list would.
    // The models a few steps on are fetched meanwhile (an update reads most
    // of a model's fields), and so are the mesh of the model two steps on
    // (whose fields have come by then) and the mesh bounds of the next one
    // (whose mesh has), which the update reads next.
    constexpr size_t ahead = 4;
    for (size_t i = 0; i < walk_order.size(); ++i) {
        if (i + ahead < walk_order.size() && walk_order[i + ahead]) {
            const char* bytes = reinterpret_cast<const char*>(walk_order[i + ahead]);
            for (size_t at = 0; at < sizeof(CModel); at += 64) __builtin_prefetch(bytes + at);
        }
        if (i + 2 < walk_order.size() && walk_order[i + 2]) {
            if (const D3DObject* mesh = walk_order[i + 2]->mesh) {
                __builtin_prefetch(&mesh->controller);
                __builtin_prefetch(&mesh->root);
                __builtin_prefetch(&mesh->destroy_context);
            }
        }
        if (i + 1 < walk_order.size() && walk_order[i + 1]) {
            if (const D3DObject* mesh = walk_order[i + 1]->mesh; mesh && mesh->destroy_context)
                __builtin_prefetch(mesh->destroy_context);
        }
        CModel* model = walk_order[i];
        if (model && (model->flags & CModel::kAnimating)) model->Update(dt, context);
    }
    --walks;
    if (walks == 0) pose_pending();
    if (--ThreadedSkinningDepth == 0 && SkinningPending) WaitForSkinningWorkers();
    // The updates may have moved records between passes.
    pass_table_stale = true;
    return 0;
}

void RebuildPassTable() {
    pass_table_stale = false;
    std::fill(std::begin(pass_table), std::end(pass_table), -1);
    // Models that share a mesh share its bounds and records: each mesh is
    // walked once. The table is a maximum, so the meshes' order is free.
    if (listed_meshes_stale) {
        listed_meshes_stale = false;
        auto& meshes = listed_meshes;
        meshes.clear();
        for (CModel* model : ModelList()) {
            SMeshBounds* bounds = model->mesh ? MeshBounds(model->mesh) : nullptr;
            // Copies of one mesh are mostly made one after another.
            if (bounds && (meshes.empty() || meshes.back().first != bounds)) meshes.emplace_back(bounds, model->mesh);
        }
        std::sort(meshes.begin(), meshes.end());
        meshes.erase(std::unique(meshes.begin(), meshes.end()), meshes.end());
    }
    for (const auto& [bounds, mesh] : listed_meshes) {
        std::fill(std::begin(bounds->passMaxOrder), std::end(bounds->passMaxOrder), -1);
        if (mesh->root) collect_orders(mesh->root, bounds->passMaxOrder);
        for (int p = 0; p < kPassCount; ++p) pass_table[p] = std::max(pass_table[p], bounds->passMaxOrder[p]);
    }
}

void RefreshPassTable() {
    if (pass_table_stale) RebuildPassTable();
}

int32_t GetPassMaxOrder(int pass) {
    RefreshPassTable();
    return pass >= 0 && pass < kPassCount ? pass_table[pass] : -1;
}

SMeshBounds* MeshBounds(D3DObject* mesh) {
    if (!mesh || mesh->destroy_callback != ReleaseMeshBounds) return nullptr;
    return static_cast<SMeshBounds*>(mesh->destroy_context);
}

void ReleaseSubsets(D3DFrame* frame) {
    for (D3DMesh* c = first(frame); c; c = next(c)) {
        if (c->subset_draw_uses <= 0 || --c->subset_draw_uses > 0) continue;
        delete[] c->subset_draws;  // each record frees its extension and its index list
        c->subset_draws = nullptr;
    }
    if (frame->pFrameSibling) ReleaseSubsets(sibling(frame));
    if (frame->pFrameFirstChild) ReleaseSubsets(child(frame));
}

void ReleaseMeshBounds(D3DObject* mesh, void* bounds) {
    if (!pending_poses.empty()) std::erase(pending_poses, static_cast<SMeshBounds*>(bounds));
    if (mesh->root) ReleaseSubsets(mesh->root);
    delete static_cast<SMeshBounds*>(bounds);
    mesh->destroy_callback = nullptr;
    mesh->destroy_context = nullptr;
}

HRESULT SetWorldFromFrame(D3DFrame* frame, D3DMesh* container) {
    D3DXMATRIX world;
    if (container->pSkinInfo) D3DXMatrixIdentity(&world);
    else world = frame->combined;
    graphic::set_world_transform(world);
    return S_OK;
}

HRESULT ComputeBoundingBoxMesh(D3DObject* mesh, D3DFrame* frame, D3DXVECTOR3* min, D3DXVECTOR3* max) {
    if (SkinningPending) WaitForSkinningWorkers();
    for (D3DMesh* c = first(frame); c; c = next(c)) {
        D3DXVECTOR3 lo, hi;
        const HRESULT hr = MeshBoundingBox(c->MeshData.pMesh, &lo, &hi, nullptr);
        if (FAILED(hr)) return hr;
        HRESULT placed = SetWorldFromFrame(frame, c);
        if (SUCCEEDED(placed)) placed = SkinMeshContainer(c);
        if (FAILED(placed)) {
            DebugPrintA("ComputeBoundingBoxMesh: warning.");
            widen(min, max, lo);
            widen(min, max, hi);
            continue;
        }
        // A turned box's extremes lie at any of its corners, not only at
        // the two that bound it before the turn.
        const D3DXMATRIX& to_world = graphic_services::d3d().world;
        for (int corner = 0; corner < 8; ++corner) {
            const D3DXVECTOR3 point((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y,
                                    (corner & 4) ? hi.z : lo.z);
            D3DXVECTOR3 moved;
            D3DXVec3TransformCoord(&moved, &point, &to_world);
            widen(min, max, moved);
        }
    }
    if (frame->pFrameSibling) {
        const HRESULT hr = ComputeBoundingBoxMesh(mesh, sibling(frame), min, max);
        if (FAILED(hr)) return hr;
    }
    if (frame->pFrameFirstChild) return ComputeBoundingBoxMesh(mesh, child(frame), min, max);
    return S_OK;
}

void ResetModels() {
    for (CModel* model : ModelList()) model->on_list_ = false;
    ModelList().clear();
    walk_order.clear();
    walk_holes = 0;
    for (SMeshBounds* bounds : pending_poses) bounds->pendingPose = nullptr;
    pending_poses.clear();
    listed_meshes.clear();
    listed_meshes_stale = true;
    model_clock = 0.0;
    pass_table_stale = false;
    std::fill(std::begin(pass_table), std::end(pass_table), -1);
    installed_setup.set(LoadFieldMaterials);
    visit = visit_state_t();
}

}  // namespace dunvel::field
