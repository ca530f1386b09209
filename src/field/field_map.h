// Field maps: a `CFieldMap` is a loaded X mesh that the field renderer draws
// with per-material extensions (a floor's ground, a field object's scenery,
// a model figure, a large spell's mesh). It owns one `CModel` and sits on a
// global list in creation order, where owners look maps up by mesh path to
// share them.
//
// Loading a map runs the material set-up, `LoadFieldMaterials`, once for
// every material of every mesh container the first time the mesh is set up:
// it finds the material's entry in the extension file, gives the draw record
// its pass, order, flags and callbacks, copies the extension into an owned
// `SFieldMaterialExtend`, loads the extra textures, extends the vertex format
// for the shaders and gathers the water and reflection plane.
//
// The first map made resets the shared field render state and the last one
// destroyed releases it (render targets, shadow context, material effect).
//
// Main thread only.
#pragma once

#include "field/material_extension.h"
#include "field/model.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class D3DEffect;
class D3DTexture;

namespace dunvel::field {

struct ShadowMapContext;

// The material's extension copy a draw record owns.
struct SFieldMaterialExtend : _SMaterialExtend, SCommonMaterialExtend {
    int32_t savedPass = 1;  // the material's own pass while fading moves the record
    std::vector<uint32_t> vertexColors;  // a bump material's vertex colours
};

// The material shader record of the field renderer.
struct FieldMaterialEffect {
    D3DEffect* effect = nullptr;  // "NormalMap"
    int32_t technique = 2;        // the one selected last
    int32_t unused1 = 0, unused2 = 0;
    uint32_t aspectBase = 0, aspectTop = 0;  // "Aspect" = top / base
    int32_t unused3 = 0, unused4 = 0;
};

// The texture slots of the shared state.
// The glare's sum target has twice the glare target's side: the copies are
// added up there, small, and the sum is drawn over the frame once.
enum FieldTarget { kBackgroundImage, kReflectTarget, kUnderTarget, kSkyImage, kSceneTarget, kGlareTarget,
                   kGlareSumTarget, kFieldTargetCount };

// Pass flags: what the scene pass draws.
constexpr uint32_t kPassReflection = 0x20, kPassUnder = 0x4000000, kPassShadowDepth = 0x10000000,
                   kPassShadowReceive = 0x20000000;

// Render state shared by every field map and the field renderer. The render
// callback of the scene pass is the scene services' one.
struct FieldRenderState {
    uint32_t featureFlags = 0;
    uint32_t passFlags = 0;
    D3DTexture* targets[kFieldTargetCount] = {};
    ShadowMapContext* shadow = nullptr;
    FieldMaterialEffect* materialEffect = nullptr;
    // +FLT_MAX in each component: the camera's look-at point is the target.
    D3DXVECTOR3 focusPoint{0, 0, 0};
    D3DXVECTOR3 waterPointA{0, 0, 0}, waterPointB{0, 0, 0}, waterPlaneNormal{0, 0, 0};
    D3DXPLANE waterPlane{0, 0, 0, 0};
    int32_t targetSide = 0;  // the last power-of-two side S of the targets
    // The glare's one-pass composition and the device it was made for;
    // null beside that device when the device could not make it.
    ID3DXEffect* glareProgram = nullptr;
    IDirect3DDevice9* glareProgramDevice = nullptr;
};
FieldRenderState& FieldState();

// What the material set-up gathers while a map loads.
struct SFieldLoadContext {
    CXFileExtend* extension = nullptr;
    uintptr_t userValue = 0;
    uint32_t featureFlags = 0;
    D3DXVECTOR3 waterSumA{0, 0, 0}, waterSumB{0, 0, 0};
    D3DXVECTOR3 waterNormal{0, 0, 0};
    int32_t waterCount = 0;
};

class CFieldMap : public ::CFieldMap {
public:
    // Resets the shared state when it is the first map, then joins the list.
    CFieldMap();
    CFieldMap(const CFieldMap&) = delete;
    CFieldMap& operator=(const CFieldMap&) = delete;
    virtual ~CFieldMap();

    ULONG AddRef() override;
    // Deletes the map at 0.
    ULONG Release() override;

    // Replaces the model by one of the mesh at `path`, set up with the
    // materials of `extension` (may be null; it is worked on through a
    // private copy and gets the copy's state back). A mesh no other map held
    // adds its feature flags and water data to the shared state. The new
    // model or null.
    CModel* Load(const char* path, CXFileExtend* extension, uintptr_t userValue, const D3DXMATRIX* offset,
                 bool privateCopy, DWORD loadArgument);

    int32_t refCount = 1;
    CModel* model = nullptr;
    std::string name;
};

std::list<CFieldMap*>& FieldMapList();

// The first map whose model's mesh path equals `path`, letter case aside.
CFieldMap* FindFieldMap(const char* path);

// The material set-up `CModel::Load` runs for every record of a mesh's first
// load (context: an `SFieldLoadContext`). Always 0.
HRESULT LoadFieldMaterials(D3DObject* mesh, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* context);

// The drive and folder of `base` joined with the name and extension of
// `file` (its folders dropped), into `out` (4,096 bytes). Returns `out`.
char* CombinePath(char* out, const char* base, const char* file);

// Turns the generated tangent frame into the one the shaders read: the
// tangent slot gets t x n, the binormal slot t turned about n by
// atan2(-n.z, n.x). E_FAIL without normal, tangent and binormal elements.
HRESULT AdjustTangentFrame(ID3DXMesh* mesh);

// MINFILTER, MAGFILTER and MAXANISOTROPY of stages first..last.
void SetSamplerFilters(DWORD first, DWORD last, DWORD minFilter, DWORD magFilter, DWORD maxAnisotropy);

// The anime frame name: base + first + i zero-padded to `width` digits +
// extension; a width of 0 writes the plain number.
std::string AnimeFrameName(const std::string& base, int width, uint64_t number, const std::string& extension);

// Registers the field scene with the 3D layer (NewFieldMap and the rest).
void RegisterFieldScene();

}  // namespace dunvel::field
