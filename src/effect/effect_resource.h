// Effect textures, meshes and resources: how an effect's short resource name
// ("ball_02", "smoke_00", "effect06") becomes a shared, reference-counted
// texture or mesh, the record in which an effect keeps what it loaded, and
// `EffectMesh`, a shared field mesh with a bounding box and vertex alpha.
//
// Promises:
//   - A name already loaded costs one lookup and one reference: nothing is
//     read again. Textures are found by path (letter case aside), meshes by
//     the shared name they were registered under.
//   - Textures and meshes load at the size divisor of the texture reduce
//     level (`FieldReduce`), and the divisor is 1 again after every load; a
//     texture found in the list keeps the size it was loaded at.
//   - A texture or mesh that cannot be loaded leaves its slot null and the
//     call answers false; the file layer logs the missing file.
//
// Main thread only; the texture and mesh lists lock inside the device layer.
#pragma once

#include "effect/easing.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <vector>

class CFieldMap;
class CModel;
class D3DObject;
class D3DTexture;
struct D3DFrame;
namespace dunvel::field {
class CXFileExtend;
}

// The texture reduce level, the settings value "FieldReduce" (0 at rest: full
// size), which the program sets at start-up.
int32_t& EffectTextureReduce();
// 2 to the power of the reduce level; at least 1.
UINT EffectTextureDivisor();

// A name beginning with a backslash or with ':' as its second character is a
// path as it stands; any other is looked up in the effect texture folder.
[[nodiscard]] bool LoadEffectTexture(D3DTexture** slot, const char* name);

// While one lives (the effect frame step makes one around its walk), a
// texture LoadEffectTexture hands out is also held under its name until the
// outermost one ends: the next piece of the step asking for the same name
// gets that texture again without a lookup. The held texture is the one a
// lookup would find, as a live texture stays ahead of later ones of its path.
class EffectTextureStepHold {
public:
    EffectTextureStepHold();
    ~EffectTextureStepHold();
    EffectTextureStepHold(const EffectTextureStepHold&) = delete;
    EffectTextureStepHold& operator=(const EffectTextureStepHold&) = delete;
};

// The texture format for an image of `image` format on a display of
// `display` format: 16-bit displays take R5G6B5 for opaque images, A4R4G4B4
// or A1R5G5B5 for images with alpha; images with alpha become A8R8G8B8
// elsewhere; any other image keeps its own format.
D3DFORMAT ChooseTextureFormatFor(D3DFORMAT display, D3DFORMAT image);
// The file's image format (read from its first 2048 bytes, else the whole
// file) chosen for the device's display format. A file's image format is
// read once and remembered until ForgetEffectFileFacts or a change of the
// path tables; a file that gave none is read again next time.
D3DFORMAT ChooseTextureFormat(const char* path);
// Forgets the image formats read so far, the effect mesh paths and which
// effect meshes had no material extension file (ReleaseAllEffects calls it,
// so a file replaced or added between floors is read afresh). The effect
// texture paths made from names are kept while the path tables stay.
void ForgetEffectFileFacts();

// With a shared name already registered: that mesh, one more reference.
// Otherwise loads the name from the object mesh folder, or from the enemy
// mesh folder when the first has no such file, and registers it under the
// shared name when one is given.
[[nodiscard]] bool LoadEffectMesh(D3DObject** slot, const char* name, const char* shared_name);

// Drops the slot's model reference (the model destroys itself at 0) and
// empties the slot.
void ReleaseModelRef(CModel** slot);

// What an effect loaded: one reference per entry.
struct EffectResources {
    EffectResources() = default;
    EffectResources(const EffectResources&) = delete;
    EffectResources& operator=(const EffectResources&) = delete;
    ~EffectResources();
    // Releases every texture and model and empties both lists.
    void Release();
    // A relative name is looked up in the effect texture folder, any other
    // is the path; the texture loads (or is shared) in the format its file
    // asks for and is appended. A failed load appends nothing, so the
    // textures after it take lower indices; false then.
    [[nodiscard]] bool AddTexture(const char* name);

    std::vector<D3DTexture*> textures;
    std::vector<CModel*> meshes;
};
// The process-wide effect resource cache, emptied by ReleaseAllEffects.
EffectResources& GetEffectResources();

// What effect meshes need of the 3D field scene's field maps. The field scene
// fills it at start-up; until then no map is found or made, so
// EffectMesh::Load fails.
namespace dunvel::effect_mesh_services {

struct field_maps_t {
    // A loaded, shareable field map of this path (no reference added), or null.
    CFieldMap* (*find)(const char* path) = nullptr;
    // A new, empty field map with one reference, or null.
    CFieldMap* (*create)() = nullptr;
    // Loads the X mesh at `path` into the map with its material extension
    // file (or null); `options` as the field scene takes them. True on success.
    bool (*load)(CFieldMap* map, const char* path, dunvel::field::CXFileExtend* extension, int options) = nullptr;
    // The root of the frame tree of the map's mesh, or null.
    D3DFrame* (*frame_tree)(CFieldMap* map) = nullptr;
};
field_maps_t& field_maps();
// Fills it with the field scene's own field maps (start-up).
void use_field_scene();
// No field maps again (tests).
void reset();

}  // namespace dunvel::effect_mesh_services

// Grows the box over the positions of every mesh container of the frame tree
// (the field scene's own helper does the same for its models).
void ComputeBoundingBoxMesh(D3DFrame* frame, D3DXVECTOR3* min, D3DXVECTOR3* max);

class EffectMesh {
public:
    EffectMesh() = default;
    EffectMesh(const EffectMesh&) = delete;
    EffectMesh& operator=(const EffectMesh&) = delete;
    ~EffectMesh();

    // Loads the mesh of `name` formed by path kind `kind`, sharing a loaded
    // map of the same path unless `no_share`; computes the bounding box.
    // False (and no model) when it cannot be loaded. The path made for a
    // name and kind is kept, and a mesh found without a material extension
    // file is loaded without one, unasked, until ForgetEffectFileFacts.
    [[nodiscard]] bool Load(const char* name, int32_t kind, bool no_share);
    // One alpha for every vertex; nothing is walked when it is already so.
    void SetAlpha(float alpha);
    // Alpha b at the bottom of the box, a at its top, linear in between.
    void SetAlphaGradient(float a, float b);

    int32_t gradient_axis = 1;  // 0 x, 1 y, 2 z
    CFieldMap* model = nullptr;
    D3DXVECTOR3 box_min{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 box_max{0.0f, 0.0f, 0.0f};
    float alpha_a = 1.0f;
    float alpha_b = 1.0f;
    EaseFunction ease = nullptr;  // null: one alpha for the whole mesh

private:
    void Walk();
    void DropModel();
};

class D3DMesh;
// Sets the vertex alphas of one container from the record (an EffectMesh):
// nothing for a null container or when `skip` is set.
bool EffectMeshVertexAlpha(D3DMesh* container, bool skip, EffectMesh* record);
