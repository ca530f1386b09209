// Drawing the materials of field meshes. Every subset is drawn through the
// draw callback its record got from the material set-up: `DrawFieldMaterial`
// for most materials, `DrawClipSubset` for clip regions (they only write the
// stencil) and `DrawFadingMaterial` for see-through occluders, which
// `FadeOccluder` fades while they hide the camera's target.
//
// `DrawFieldMaterial` applies the material's extension to the device (fog
// and lighting exceptions, animation frames, the normal light, scrolling
// layers, tracing the camera, depth and cull settings), draws the shadow
// sub-passes through the shadow effect, and, when the material shader exists,
// draws through one technique of "NormalMap":
//   0 "DefaultMap"   one texture layer
//   1 "DefaultMap2"  two scrolling layers of one texture
//   2 "NormalMap"    per-pixel lighting from the normal map
//   3 "ParallaxMap"  the same, the texture shifted by the height
//   4 "ReflectMap"   a normal-mapped surface reflecting "REFLECT" or a cube
//   5 "WaterMap"     water: waves over the texture, reflecting
//   6 "UnderMap"     water over the under-water view "UNDER"
//   7 "WaterUnderMap" both
// The reflection and under-water passes never use the shader.
//
// Main thread only.
#pragma once

#include "field/field_map.h"
#include "field/model.h"

#include <cstdint>

class D3DTexture;

namespace dunvel::field {

constexpr int kMaterialTechniqueCount = 8;
extern const char* const kMaterialTechniques[kMaterialTechniqueCount];

// One light of "LightObj", in object space: the fields of a Direct3D light
// in their order, 26 floats (the type as a 32-bit integer). The shader
// reads eight of them as one array.
struct SLightObject {
    int32_t type;
    float diffuse[4], specular[4], ambient[4];
    float position[3], direction[3];
    float range, falloff;
    float attenuation[3];
    float theta, phi;
};
static_assert(sizeof(SLightObject) == 104);
// The type of a light that is off or beyond the device's limit.
constexpr int32_t kLightOff = 0x7FFFFFFF;

// Sets the technique of that index on the material effect and begins its
// pass 0. E_FAIL for another index, without the effect or when the effect
// has no technique of that name.
HRESULT BeginMaterialTechnique(int index);
// Binds the per-subset parameters (see the effect's header) and commits
// them. E_FAIL without the material effect.
HRESULT SetMaterialParameters(D3DTexture* texture, D3DTexture* normalMap, D3DTexture* reflection,
                              D3DTexture* cubeMap, D3DTexture* under, float waterWave, float underWave,
                              float heightScale);
// Ends the pass and, when the material effect is the current effect, the effect.
void EndMaterialTechnique();

// The eight device lights packed for "LightObj" with the world transform
// `world` (lighting: the device's LIGHTING state).
void PackFieldLights(const D3DXMATRIX& world, bool lighting, SLightObject out[8]);
// "vFog" from the device's fog states.
D3DXVECTOR4 FogParameter();
// "Aspect": top / base, 1.0 while either is 0.
float MaterialAspect(const FieldMaterialEffect& record);

// The draw callbacks the material set-up installs. Each answers 1.
int DrawFieldMaterial(CModel* model, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* context);
int DrawClipSubset(CModel* model, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* context);
int DrawFadingMaterial(CModel* model, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* context);
// The update callback of see-through occluders: fades the record's opacity
// down by 2 per second while the ray from the camera to the target meets
// the subset, up by 2 per second otherwise, and moves the record into the
// sorted see-through pass while it is not opaque.
int FadeOccluder(CModel* model, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* context,
                 double step);

// Draws one subset with the material's depth and cull settings; the cull
// order flips for the reflection pass and for mirrored models, each.
void DrawSubsetWithStates(D3DMesh* container, SSubsetDraw* record, bool reflection, bool mirrored);
// Writes `normal` into every listed vertex of the subset. E_FAIL when the
// vertices have no normal.
HRESULT SetSubsetNormals(D3DMesh* container, SSubsetDraw* record, const D3DXVECTOR3& normal);
// The texture matrix of scroll stage `stage` at `t` (see the .cpp).
D3DXMATRIX SetScrollMatrix(int stage, const D3DXVECTOR2& scroll, bool hasAnimation, float t);
// The animation frame shown at model time `time`: 0 for a speed of 0 or
// less or a time that gives no finite count.
uint32_t AnimeFrameIndex(size_t frames, double time, float speed);

// The divisor that field textures load with: 2^FieldReduce, the exponent
// held to 0..8.
UINT FieldTextureDivisor();

}  // namespace dunvel::field
