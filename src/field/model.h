// Model instances: a `CModel` is one placed and animated instance of an X
// mesh (`D3DObject`). Every model sits on the global model list, in creation
// order, from which the field renderer draws pass by pass.
//
// The first model that loads a mesh equips it for the renderer: an
// `SMeshBounds` record (the mesh-space bounds and the highest order per draw
// pass), hung on the mesh's destroy callback and context, and one
// `SSubsetDraw` per material of every mesh container, which ties the material
// to a draw pass, an order, the material flags and the update and draw
// callbacks. A material set-up callback fills the records while they are made.
// A mesh without animations is shared by the models that load it (with its
// records); a mesh with animations, or one loaded as a private copy, is
// duplicated, so its records are its own. Records and bounds live until the
// mesh itself is destroyed.
//
// The model clock sums the frame times given to `AdvanceAllModels`; the pass
// table holds, per draw pass, the highest order any model uses there (-1 for
// none). The records' passes and orders change only in their set-up and
// their updates, so an advance, a first load of a mesh and a model's
// destruction leave the table (with the meshes' own highest orders) to be
// rebuilt when it is next read; nobody reads it while the field is not drawn.
//
// Models that share a mesh without animations share its frames: each update
// poses them for its own model. An advance poses them once, for the last of
// those models, when their updates do nothing else (no skinned container, no
// record to update): the frames end as every pose in turn would leave them.
//
// Threads: everything here runs on the main thread. While `AdvanceAllModels`
// runs, the skinned-vertex updates of mesh containers are queued to the
// skinning workers (device/skinning.h) and waited for when the deferral count
// returns to 0; loads and bounds computations wait for pending work first.
// A model's draw hook is the `part_callback` and `part_user` of its base.
#pragma once

#include "engine/scene_services.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class D3DObject;
class D3DMesh;
struct D3DFrame;

namespace dunvel::field {

class CModel;
struct SSubsetDraw;

constexpr int kPassCount = 32;
// Every order of a pass, from 0 to the pass table's entry.
constexpr int32_t kAllOrders = 0x7FFFFFFF;

// The base of the per-material extension a record owns; the field map's
// material set-up derives its extension from it.
struct _SMaterialExtend {
    virtual ~_SMaterialExtend() = default;
};

// Called on every model update for each record that takes part:
// (model, frame, container, record, context, frame step) -> int.
using SubsetUpdate = int (*)(CModel* model, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* context,
                             double step);
// Called instead of the plain subset draw: nonzero when it drew.
using SubsetDraw = int (*)(CModel* model, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* context);
// The material set-up, once per material of every container of a mesh's
// first load: (mesh, frame, container, record, set-up context); a negative
// result stops the set-up.
using SubsetSetup = HRESULT (*)(D3DObject* mesh, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record,
                                void* context);
// A subset walk's callback: (model, frame, container or null, record or null,
// argument); 0 ends the walk, a negative value skips what lies below.
using SubsetVisit = int (*)(CModel* model, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* argument);

struct SSubsetDraw {
    int32_t subset = 0;  // the attribute id drawn: the material index
    int32_t pass = 1;    // draw pass 0..31
    int32_t order = 0;   // order within the pass
    uint32_t flags = 0;  // material flag bits; a draw or update mask shares a bit with them
    // The subset's distinct vertex indices; a record without any is never
    // updated or drawn.
    std::vector<DWORD> vertexIndices;
    D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};  // of the subset's box, mesh space: the depth sort key
    SubsetUpdate update = nullptr;
    SubsetDraw draw = nullptr;
    D3DXVECTOR3 lightDir{0.0f, 0.0f, 0.0f};  // last light direction written into the normals
    std::unique_ptr<_SMaterialExtend> extend;
};

struct SMeshBounds {
    SMeshBounds();

    D3DXVECTOR3 boundsMin;  // +FLT_MAX until widened
    D3DXVECTOR3 boundsMax;  // -FLT_MAX until widened
    D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    int32_t passMaxOrder[kPassCount];  // -1: no record of the mesh in that pass

    // The advance's bookkeeping (model.cpp): the advance that last looked at
    // the mesh, whether an update of a model of it does more than pose its
    // frames (a skinned container to queue, a record to update), and the
    // model whose pose the frames wait for until that advance ends.
    uint64_t advanceStamp = 0;
    bool updateWorks = false;
    CModel* pendingPose = nullptr;
};

class alignas(16) CModel : public ::CModel {
public:
    static constexpr uint8_t kDrawable = 1, kAnimating = 2, kFollowsClock = 4, kMirrored = 8;

    // Reference count 1, identity matrices, speed 1, drawable and animating;
    // appended to the model list.
    CModel();
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    ULONG AddRef() override;
    ULONG Release() override;
    [[nodiscard]] bool HasAnimationController() const override;
    // Starts set `index` of the mesh at once (no blend).
    [[nodiscard]] HRESULT SetAnimation(UINT index) override;
    // The mesh's name; null without a mesh.
    [[nodiscard]] const char* Name() const override;

    // Gives the model the mesh of `path` (see the header comment); `offset`
    // multiplies the mesh's own transform. Returns the load's error,
    // E_OUTOFMEMORY or E_FAIL with no mesh kept, else the set-up's result.
    HRESULT Load(const char* path, void* context, const D3DXMATRIX* offset, bool private_copy, DWORD load_argument);
    // Places the model: the mesh's root frame becomes local x world and is
    // marked changed. Returns the mesh (null without one).
    D3DObject* SetWorldMatrix(const D3DXMATRIX& matrix);
    // Advances time and animation, poses the frames and runs the records'
    // update callbacks. A model that follows the model clock steps by the
    // clock's advance since its last update, never backwards.
    void Update(double dt, void* context);
    // Walks the mesh's frames, containers and records; 0 when a visit ended
    // the walk, else 1.
    int VisitSubsets(SubsetVisit callback, void* argument);

    // Draws the model's records of `pass` and `order` (kAllOrders: every
    // order of the pass, lower first) whose flags meet `mask`: each by its
    // draw callback, or the plain way when there is none or it answers 0.
    // Nothing when the model is not visible or its draw hook answers nonzero
    // before; the first failure ends the model and is returned.
    HRESULT DrawPass(int pass, int32_t order, uint32_t mask, void* context);
    // Whether the model's bounding sphere can be on screen: inside the near,
    // far and fog-end planes and within the back buffer widened by its
    // projected radius.
    [[nodiscard]] bool IsVisible() const;

    int32_t refCount = 1;
    D3DObject* mesh = nullptr;
    D3DXMATRIXA16 world;
    D3DXMATRIXA16 local;
    double time = 0.0;
    double speed = 1.0;
    uint8_t flags = kDrawable | kAnimating;

protected:
    ~CModel() override;

private:
    friend void ResetModels();
    friend int AdvanceAllModels(double dt, void* context);
    void DropMesh();

    // Where the model sits on the model list, so that leaving it takes no
    // walk (a floor's end releases every model); unset once ResetModels
    // cleared the list under it.
    std::list<CModel*>::iterator listed_;
    bool on_list_ = false;
    // Where the model sits in the array the advance walks (model.cpp).
    size_t walk_index_ = 0;
};

// The live models, in creation order.
std::list<CModel*>& ModelList();
// Seconds: the sum of the frame times given to AdvanceAllModels.
double& ModelClock();

// Installs the material set-up that the first load of a mesh runs for its
// records (null: none; the field maps' LoadFieldMaterials at the start);
// returns the previous one.
SubsetSetup SetSubsetSetup(SubsetSetup setup);

// Adds dt to the model clock, updates every animating model with (dt,
// context; null: the first field map, when there is one) while skinning is deferred to the workers, waits for them and
// leaves the pass table to be rebuilt when next read. Returns 0.
int AdvanceAllModels(double dt, void* context = nullptr);

void RebuildPassTable();
// Rebuilds the pass table (and the meshes' highest orders) when it waits
// for a rebuild.
void RefreshPassTable();
// The highest order of a record in `pass` over all models; -1 for none or a
// pass outside 0..31.
int32_t GetPassMaxOrder(int pass);

// The bounds record of a mesh, or null before a model set it up.
SMeshBounds* MeshBounds(D3DObject* mesh);
// The destroy callback of an equipped mesh: frees its records and bounds.
void ReleaseMeshBounds(D3DObject* mesh, void* bounds);
// Lowers every container's use count under `frame` and frees the records of
// those that reach 0.
void ReleaseSubsets(D3DFrame* frame);

// Sets the device world matrix (and the wrapper's copy) from the frame's
// combined matrix, identity for a skinned container.
HRESULT SetWorldFromFrame(D3DFrame* frame, D3DMesh* container);

// Widens `min` and `max` (the caller starts them) by the world-space boxes
// of every container under `frame`: each container's box with all eight
// corners carried by its world transform, or untransformed (with a warning
// in the log) when the transform or skinning fails.
HRESULT ComputeBoundingBoxMesh(D3DObject* mesh, D3DFrame* frame, D3DXVECTOR3* min, D3DXVECTOR3* max);

// The model list, the clock, the pass table and the set-up (LoadFieldMaterials)
// back to their start (tests); models still listed are not destroyed.
void ResetModels();

}  // namespace dunvel::field
