/*
 * Draws one mesh subset at a time according to its extended material, with the material effect,
 * the shadow effect or fixed-function texture stages. DrawFieldMaterial is the centre: it drops
 * subsets that do not belong to the current pass, sets up texture, scrolling and rotation, chooses
 * a technique, and ends in DrawSubsetWithStates, which applies depth and cull rules. FadeOccluder
 * moves a subset's alpha and pass number, which DrawFadingMaterial then turns into a two-step
 * draw. The parts share FieldState() and the device's own render states, which several routines
 * read back, so states have to be set before the effect parameters.
 */
#include "field/material_draw.h"

#include "device/d3d_app.h"
#include "device/d3d_object.h"
#include "device/effect.h"
#include "device/resource_lock.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"
#include "field/material_extension.h"
#include "field/shadow_map.h"

#include <algorithm>
#include <cfloat>
#include <optional>
#include <cmath>
#include <cstring>

namespace dunvel::field {

// The order is fixed by number: DrawFieldMaterial picks techniques by index, and
// SetMaterialParameters treats 2 and up as the ones that take a normal map.
const char* const kMaterialTechniques[kMaterialTechniqueCount] = {
    "DefaultMap", "DefaultMap2", "NormalMap", "ParallaxMap", "ReflectMap", "WaterMap", "UnderMap", "WaterUnderMap"};

namespace {

constexpr float kTwoPi = 6.2831855f;

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

ID3DXEffect* material_fx() {
    FieldMaterialEffect* record = FieldState().materialEffect;
    return record && record->effect ? record->effect->effect : nullptr;
}

// Null for a missing record, a record without an extension and an extension of another type alike;
// callers test this one result for all three.
SFieldMaterialExtend* extend_of(SSubsetDraw* record) {
    return record ? dynamic_cast<SFieldMaterialExtend*>(record->extend.get()) : nullptr;
}

IDirect3DBaseTexture9* object_of(D3DTexture* texture) { return texture ? texture->texture : nullptr; }

// A subset beyond the texture list gives null, which later unbinds the stage instead of reading
// past the end.
D3DTexture* subset_texture(D3DMesh* c, const SSubsetDraw* record) {
    const auto index = static_cast<size_t>(record->subset);
    return index < c->textures.size() ? c->textures[index] : nullptr;
}

// Grows the list on demand and returns a reference into it. A later growth of the same list can
// move the elements, so do not hold the reference across a call for a higher subset.
D3DTexture*& second_slot(D3DMesh* c, const SSubsetDraw* record) {
    const auto index = static_cast<size_t>(record->subset);
    if (c->second_textures.size() <= index) c->second_textures.resize(index + 1, nullptr);
    return c->second_textures[index];
}

void set_texture(DWORD stage, D3DTexture* texture) {
    IDirect3DDevice9* d = device();
    if (!d) return;
    const HRESULT hr = d->SetTexture(stage, object_of(texture));
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
}

void draw_subset(D3DMesh* c, const SSubsetDraw* record) {
    if (ID3DXMesh* mesh = c->MeshData.pMesh) (void)mesh->DrawSubset(static_cast<DWORD>(record->subset));
}

// For an index outside the material list the device keeps whatever material was set before.
void set_material(D3DMesh* c, const SSubsetDraw* record) {
    const auto index = static_cast<size_t>(record->subset);
    if (device() && c->pMaterials && index < c->NumMaterials) device()->SetMaterial(&c->pMaterials[index].MatD3D);
}

// Reads 0 when there is no device, so callers see fog, lighting and the like as switched off.
DWORD get_state(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    if (device()) (void)device()->GetRenderState(state, &value);
    return value;
}

void set_state(D3DRENDERSTATETYPE state, DWORD value) {
    if (device()) device()->SetRenderState(state, value);
}

// Direct3D 9 keeps some float settings, such as the fog distances, as raw bits in a DWORD; a
// numeric cast would give a wrong value.
float as_float(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool in_view_pass(uint32_t passFlags) { return (passFlags & (kPassReflection | kPassUnder)) != 0; }

// The texture transform of a stage when that stage has one switched on.
D3DXMATRIX stage_transform(DWORD stage) {
    D3DXMATRIX m;
    // Identity is the answer for a stage without a transform and for a failed query, so the shader
    // can multiply by it in either case.
    D3DXMatrixIdentity(&m);
    IDirect3DDevice9* d = device();
    DWORD flags = 0;
    if (d && SUCCEEDED(d->GetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, &flags)) && flags != 0) {
        d->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &m);
    }
    return m;
}

// The normal map of a "@normalmap" material, from the folder of its texture.
D3DTexture* load_normal_map(D3DTexture* texture, const SFieldMaterialExtend& x) {
    if (!texture || texture->path.empty() || x.normalMap.empty()) return nullptr;
    char path[4096];
    CombinePath(path, texture->path.c_str(), x.normalMap.c_str());
    // The divisor is global and applies to other loads too, so it is put back before the result is
    // looked at, on failure as well.
    const UINT saved = D3D_TextureDivisor;
    D3D_TextureDivisor = FieldTextureDivisor();
    D3DTexture* loaded = nullptr;
    const HRESULT hr = D3DTexture::CreateFromFile(path, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &loaded);
    D3D_TextureDivisor = saved;
    return SUCCEEDED(hr) ? loaded : nullptr;
}

// The two draws of a subset whose cull order is given as a pair.
void draw_both_sides(D3DMesh* c, const SSubsetDraw* record, DWORD first, DWORD second) {
    // Leaves the cull mode at `second`; both uses sit inside the scope of a cull-mode guard.
    set_state(D3DRS_CULLMODE, first);
    draw_subset(c, record);
    set_state(D3DRS_CULLMODE, second);
    draw_subset(c, record);
}

}  // namespace

UINT FieldTextureDivisor() {
    // The clamp keeps the shift within 1 to 256: a setting of 3 gives 8, -1 gives 1, and 12 gives
    // 256.
    const int n = std::clamp(graphic_services::settings().field_reduce, 0, 8);
    return 1u << n;
}

// `speed` is the time of one whole cycle, not a rate. With 4 frames, speed 2 and time 3.1, q is
// 6.2, floored to 6, and the frame is 2. The negated comparison also catches a NaN speed, and a
// negative time stays on frame 0.
uint32_t AnimeFrameIndex(size_t frames, double time, float speed) {
    if (frames == 0 || !(speed > 0.0f)) return 0;
    const double q = static_cast<double>(frames) * time / static_cast<double>(speed);
    if (!std::isfinite(q) || q < 0.0) return 0;
    return static_cast<uint32_t>(std::fmod(std::floor(q), static_cast<double>(frames)));
}

float MaterialAspect(const FieldMaterialEffect& record) {
    // Either size still at 0 gives a neutral 1 and avoids a division by zero; 600 over 800 gives
    // 0.75.
    if (record.aspectBase == 0 || record.aspectTop == 0) return 1.0f;
    return static_cast<float>(record.aspectTop) / static_cast<float>(record.aspectBase);
}

// On success a pass is left open, to be closed by EndMaterialTechnique. The technique number is
// recorded before Begin because SetMaterialParameters later reads it to decide which parameters
// apply. On an error no pass is open.
HRESULT BeginMaterialTechnique(int index) {
    FieldMaterialEffect* record = FieldState().materialEffect;
    ID3DXEffect* fx = material_fx();
    if (!fx || index < 0 || index >= kMaterialTechniqueCount) return E_FAIL;
    const D3DXHANDLE technique = fx->GetTechniqueByName(kMaterialTechniques[index]);
    if (!technique) return E_FAIL;
    HRESULT hr = fx->SetTechnique(technique);
    if (FAILED(hr)) return hr;
    record->technique = index;
    hr = record->effect->Begin();
    if (FAILED(hr)) return hr;
    return fx->BeginPass(0);
}

void EndMaterialTechnique() {
    FieldMaterialEffect* record = FieldState().materialEffect;
    ID3DXEffect* fx = material_fx();
    if (!fx) return;
    (void)fx->EndPass();
    device::resource_lock lock;
    // End is called only while this effect is still the current one; the lock is held across both
    // the test and the call.
    if (D3DEffect::Current() == record->effect) (void)record->effect->End();
}

// Lights are moved into the object's own space with the inverse world matrix, so the shader can
// use untransformed vertices. The array is later copied as raw bytes into the effect's "LightObj",
// so the layout of SLightObject has to match the effect's structure.
void PackFieldLights(const D3DXMATRIX& world, bool lighting, SLightObject out[8]) {
    D3DXMATRIX inverse;
    // A world matrix that cannot be inverted, such as one with a zero scale, falls back to
    // identity, and the lights then keep their world coordinates.
    if (!D3DXMatrixInverse(&inverse, nullptr, &world)) D3DXMatrixIdentity(&inverse);
    const D3DApp* app = D3DApp::instance();
    const DWORD limit = app ? app->caps.MaxActiveLights : 0;
    IDirect3DDevice9* d = device();
    for (DWORD i = 0; i < 8; ++i) {
        SLightObject& o = out[i];
        o = SLightObject{};
        BOOL on = FALSE;
        D3DLIGHT9 light{};
        // The index is tested first, so the device is not asked for lights beyond its limit.
        // Without an application object the limit is 0 and all eight entries are off, with their
        // other fields left at zero.
        if (i >= limit || !d || FAILED(d->GetLightEnable(i, &on)) || !on || FAILED(d->GetLight(i, &light))) {
            o.type = kLightOff;
            continue;
        }
        o.type = static_cast<int32_t>(light.Type);
        const D3DCOLORVALUE* colours[3] = {&light.Diffuse, &light.Specular, &light.Ambient};
        float* into[3] = {o.diffuse, o.specular, o.ambient};
        for (int k = 0; k < 3; ++k) {
            const float rgba[4] = {colours[k]->r, colours[k]->g, colours[k]->b, colours[k]->a};
            std::memcpy(into[k], rgba, sizeof rgba);
        }
        D3DXVECTOR3 direction(light.Direction.x, light.Direction.y, light.Direction.z);
        D3DXVec3TransformNormal(&direction, &direction, &inverse);
        // A scale in the world matrix changes the length of the direction, so it is made a unit
        // vector again. The position keeps its scaled value.
        D3DXVec3Normalize(&direction, &direction);
        D3DXVECTOR3 position(light.Position.x, light.Position.y, light.Position.z);
        D3DXVec3TransformCoord(&position, &position, &inverse);
        std::memcpy(o.direction, &direction, sizeof o.direction);
        std::memcpy(o.position, &position, sizeof o.position);
        o.range = light.Range;
        o.falloff = light.Falloff;
        o.attenuation[0] = light.Attenuation0;
        o.attenuation[1] = light.Attenuation1;
        o.attenuation[2] = light.Attenuation2;
        o.theta = light.Theta;
        o.phi = light.Phi;
        // With lighting off, an enabled light still counts but gives plain white diffuse and no
        // specular or ambient, so colour comes from the material and texture. Lights that are off
        // were skipped above and stay off.
        if (!lighting) {
            std::fill(o.diffuse, o.diffuse + 4, 1.0f);
            std::fill(o.specular, o.specular + 4, 0.0f);
            std::fill(o.ambient, o.ambient + 4, 0.0f);
        }
        const float unit_attenuation[3] = {1.0f, 0.0f, 0.0f};
        // Fields that have no meaning for a light type get fixed values, so nothing left in the
        // device's light reaches the shader. Attenuation (1, 0, 0) means no loss over distance; a
        // point light keeps its own attenuation.
        switch (light.Type) {
        case D3DLIGHT_POINT:
            std::fill(o.direction, o.direction + 3, 0.0f);
            o.range = 1.0f;
            o.falloff = o.theta = o.phi = 0.0f;
            break;
        case D3DLIGHT_SPOT: std::memcpy(o.attenuation, unit_attenuation, sizeof o.attenuation); break;
        case D3DLIGHT_DIRECTIONAL:
            std::fill(o.position, o.position + 3, 0.0f);
            o.range = o.falloff = 0.0f;
            std::memcpy(o.attenuation, unit_attenuation, sizeof o.attenuation);
            // For a directional light these are not cone angles: the pair is (1, 0) with lighting
            // on and (0, 1) with it off.
            o.theta = lighting ? 1.0f : 0.0f;
            o.phi = lighting ? 0.0f : 1.0f;
            break;
        default:
            std::fill(o.position, o.position + 3, 0.0f);
            std::fill(o.direction, o.direction + 3, 0.0f);
            o.range = o.falloff = o.theta = o.phi = 0.0f;
            std::memcpy(o.attenuation, unit_attenuation, sizeof o.attenuation);
            break;
        }
    }
}

D3DXVECTOR4 FogParameter() {
    if (!get_state(D3DRS_FOGENABLE)) return D3DXVECTOR4(0, 0, 0, 0);
    const float start = as_float(get_state(D3DRS_FOGSTART)), end = as_float(get_state(D3DRS_FOGEND));
    // Packs linear fog as x + y * distance. With start 100 and end 500 this is 1.25 and -0.0025,
    // giving 1 at 100, 0.5 at 300 and 0 at 500. Start and end must differ, since their difference
    // is the divisor.
    return D3DXVECTOR4(end / (end - start), -1.0f / (end - start), 0.0f, 0.0f);
}

// Call it after BeginMaterialTechnique, whose recorded index it reads, and after the render
// states, texture transforms and material are set, since it copies those from the device. Results
// of the single settings are ignored, so one that the effect refuses does not stop the rest.
HRESULT SetMaterialParameters(D3DTexture* texture, D3DTexture* normalMap, D3DTexture* reflection,
                              D3DTexture* cubeMap, D3DTexture* under, float waterWave, float underWave,
                              float heightScale) {
    FieldMaterialEffect* record = FieldState().materialEffect;
    ID3DXEffect* fx = material_fx();
    IDirect3DDevice9* d = device();
    if (!fx || !d) return E_FAIL;
    const D3DApplication& app = graphic_services::d3d();
    const D3DXMATRIX wv = app.world * app.view;
    (void)fx->SetMatrix("mWV", &wv);
    D3DXMATRIX inverse;
    D3DXVECTOR4 eye(0, 0, 0, 1);
    if (D3DXMatrixInverse(&inverse, nullptr, &wv)) {
        // The translation row of the inverse world-view matrix is the camera position in object
        // space, the same space as the packed lights. If there is no inverse, the eye stays at the
        // origin.
        D3DXVECTOR3 p(inverse._41, inverse._42, inverse._43);
        eye = D3DXVECTOR4(p.x, p.y, p.z, 1.0f);
    }
    (void)fx->SetVector("vEyePos", &eye);

    const bool lighting = get_state(D3DRS_LIGHTING) != 0;
    D3DMATERIAL9 material{};
    d->GetMaterial(&material);
    const D3DCOLOR ambient = get_state(D3DRS_AMBIENT);
    // A D3DCOLOR holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x00804020
    // becomes about (0.50, 0.25, 0.13).
    const D3DXVECTOR4 ambient_colour =
        lighting ? D3DXVECTOR4(static_cast<float>((ambient >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((ambient >> 8) & 0xFF) / 255.0f,
                               static_cast<float>(ambient & 0xFF) / 255.0f, 0.0f)
                 : D3DXVECTOR4(0, 0, 0, 0);
    (void)fx->SetVector("AmbientColor", &ambient_colour);
    SLightObject lights[8];
    PackFieldLights(app.world, lighting, lights);
    (void)fx->SetValue("LightObj", lights, sizeof lights);
    (void)fx->SetValue("Material", &material, sizeof material);
    const D3DXVECTOR4 specular = lighting ? D3DXVECTOR4(material.Specular.r, material.Specular.g,
                                                        material.Specular.b, 0.0f)
                                          : D3DXVECTOR4(0, 0, 0, 0);
    (void)fx->SetVector("LightSpecular", &specular);
    (void)fx->SetFloat("Power", lighting ? material.Power : 0.0f);
    const D3DXVECTOR4 fog = FogParameter();
    (void)fx->SetVector("vFog", &fog);
    (void)fx->SetTexture("DecaleTex", object_of(texture));
    const D3DXMATRIX tex0 = stage_transform(0), tex1 = stage_transform(1);
    (void)fx->SetMatrix("mTex0", &tex0);
    (void)fx->SetMatrix("mTex1", &tex1);
    // Techniques 0 and 1 skip this block. Within it the reflection and cube switches are written
    // on each call, even when false, because effect parameters keep their values from one draw to
    // the next.
    if (record->technique >= 2) {
        (void)fx->SetTexture("NormalMap", object_of(normalMap));
        if (reflection || cubeMap) (void)fx->SetFloat("WaterWave", waterWave);
        if (reflection) {
            (void)fx->SetTexture("ReflectMap", object_of(reflection));
            (void)fx->SetFloat("Aspect", MaterialAspect(*record));
        }
        (void)fx->SetBool("ReflectEnable", reflection != nullptr);
        if (cubeMap) (void)fx->SetTexture("CubeMap", object_of(cubeMap));
        (void)fx->SetBool("CubeEnable", cubeMap != nullptr);
        if (under) {
            (void)fx->SetTexture("UnderMap", object_of(under));
            (void)fx->SetFloat("UnderWave", underWave);
        }
        (void)fx->SetFloat("HeightScale", heightScale);
    }
    // The pass is already open, so new values reach the device only through this commit.
    return fx->CommitChanges();
}

D3DXMATRIX SetScrollMatrix(int stage, const D3DXVECTOR2& scroll, bool hasAnimation, float t) {
    const float su = scroll.x * t, sv = scroll.y * t;
    // Only the fraction is kept, with its sign: 1.65 gives 0.65 and -1.25 gives -0.25. On a
    // wrapped texture whole tiles make no visible difference, and small numbers keep their
    // precision.
    const float u = su - std::trunc(su), v = sv - std::trunc(sv);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (stage >= 1) {
        D3DXMATRIX scale, turn;
        // The second layer is scaled and turned by 0.0628 radians (3.6 degrees), so it does not
        // line up with the first even when both show the same texture.
        D3DXMatrixScaling(&scale, hasAnimation ? 0.98f : 0.6f, hasAnimation ? 0.98f : 0.5f, 1.0f);
        D3DXMatrixRotationZ(&turn, 0.06283185f);
        m = scale * turn;
    }
    // Texture coordinates are (u, v, 1) for a two-coordinate transform: the
    // third row moves them.
    m._31 = u;
    // Written after the scale and turn, so the offset itself is neither scaled nor rotated and
    // both layers scroll by the same amount.
    m._32 = v;
    return m;
}

// Overwrites the normals in the mesh itself, so they last until the next call, and a vertex shared
// with another subset changes there too. A mesh without a normal element is refused before the
// buffer is locked.
HRESULT SetSubsetNormals(D3DMesh* c, SSubsetDraw* record, const D3DXVECTOR3& normal) {
    ID3DXMesh* mesh = c ? c->MeshData.pMesh : nullptr;
    if (!mesh || !record) return E_FAIL;
    const int at = FindVertexElementOffset(mesh, D3DDECLUSAGE_NORMAL, 0);
    if (at < 0) return E_FAIL;
    void* data = nullptr;
    const HRESULT hr = mesh->LockVertexBuffer(0, &data);
    if (FAILED(hr)) return hr;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (DWORD v : record->vertexIndices) {
        // 12 bytes are the three floats of a normal; indices beyond the mesh are skipped, so a
        // stale list cannot write outside the buffer.
        if (v < mesh->GetNumVertices()) std::memcpy(static_cast<uint8_t*>(data) + size_t{v} * stride + at, &normal, 12);
    }
    mesh->UnlockVertexBuffer();
    return S_OK;
}

void DrawSubsetWithStates(D3DMesh* c, SSubsetDraw* record, bool reflection, bool mirrored) {
    SFieldMaterialExtend* x = extend_of(record);
    if (!c || !record) return;
    if (!x) {
        draw_subset(c, record);
        return;
    }
    // Reflection and mirroring each reverse the winding of the triangles, so both together cancel
    // out and only one of them swaps the cull modes.
    const bool flipped = reflection != mirrored;
    const DWORD front = flipped ? D3DCULL_CW : D3DCULL_CCW;
    const DWORD back = flipped ? D3DCULL_CCW : D3DCULL_CW;
    // Declared here so that the guards outlive the branches below; a setting the material does not
    // give creates no guard and leaves the device state alone.
    std::optional<graphic::render_state_guard> z, z_write, src, dest;
    if (x->zEnable != kNotGiven) z.emplace(D3DRS_ZENABLE, static_cast<DWORD>(x->zEnable));
    if (x->zWrite != kNotGiven) {
        z_write.emplace(D3DRS_ZWRITEENABLE, x->zWrite != 0 ? TRUE : FALSE);
        if (x->zWrite == 2) {
            // Zero times source plus one times destination leaves the picture unchanged, so this
            // subset writes depth only.
            src.emplace(D3DRS_SRCBLEND, D3DBLEND_ZERO);
            dest.emplace(D3DRS_DESTBLEND, D3DBLEND_ONE);
        }
    }
    if (x->cull == kNotGiven) {
        const int pass = record->pass;
        if (pass >= 8 && pass <= 11) {
            graphic::render_state_guard cull(D3DRS_CULLMODE);
            // The far sides go first so that the near sides blend over them. Pass 9, which
            // FadeOccluder assigns to a fading subset, falls in this range.
            draw_both_sides(c, record, back, front);
        } else if (pass == 2 && x->zWrite != 2) {
            {
                // Lays down depth without colour first. The inner scope must end before the second
                // draw, or that one would leave no colour either.
                graphic::render_state_guard depth_src(D3DRS_SRCBLEND, D3DBLEND_ZERO);
                graphic::render_state_guard depth_dest(D3DRS_DESTBLEND, D3DBLEND_ONE);
                draw_subset(c, record);
            }
            draw_subset(c, record);
        } else {
            draw_subset(c, record);
        }
        return;
    }
    graphic::render_state_guard cull(D3DRS_CULLMODE);
    // 12 and 13 are not Direct3D cull modes but orders for two draws: back sides first for 12,
    // front sides first for 13. Other values go to the device as a cull mode.
    if (x->cull == 12) {
        draw_both_sides(c, record, back, front);
    } else if (x->cull == 13) {
        draw_both_sides(c, record, front, back);
    } else {
        DWORD mode = static_cast<DWORD>(x->cull);
        // A mirrored model has reversed winding, so the two one-sided modes trade places;
        // D3DCULL_NONE passes through unchanged.
        if (mirrored && mode == D3DCULL_CW) mode = D3DCULL_CCW;
        else if (mirrored && mode == D3DCULL_CCW) mode = D3DCULL_CW;
        set_state(D3DRS_CULLMODE, mode);
        draw_subset(c, record);
    }
}

// Draws the bare geometry with whatever states the caller has set: no texture, material or cull
// rule of the subset is applied.
int DrawClipSubset(CModel*, D3DFrame*, D3DMesh* c, SSubsetDraw* record, void*) {
    if (c && record) draw_subset(c, record);
    return 1;
}

namespace {

// The turn of a surface that faces the camera: about the vertical axis,
// towards the camera's pitch, or both.
D3DXMATRIX camera_facing_rotation(uint32_t flags) {
    const D3DApplication& app = graphic_services::d3d();
    const D3DXVECTOR3 dir = app.at - app.eye;
    D3DXMATRIX rotation;
    D3DXMatrixIdentity(&rotation);
    // The angle turns the +z axis towards the view direction in the ground plane: a view along +x
    // gives pi/2, one along +z gives 0.
    if (flags & kMatTraceY) D3DXMatrixRotationY(&rotation, std::atan2(dir.x, dir.z));
    if (flags & kMatTraceX) {
        D3DXVECTOR3 axis;
        D3DXVec3Cross(&axis, &app.up, &dir);
        const float length = D3DXVec3Length(&dir);
        // A level view gives acos(0) - pi/2 = 0, no tilt. The clamp keeps rounding from pushing
        // the argument outside the domain of acos, and a zero view length counts as level.
        const float angle = length > 0.0f ? std::acos(std::clamp(-dir.y / length, -1.0f, 1.0f)) - 1.5707964f : 0.0f;
        D3DXMATRIX pitch;
        // The axis vanishes when the view runs parallel to the up vector; the pitch is then left
        // out, as a rotation needs a direction to turn about.
        if (D3DXVec3Length(&axis) > 0.0f) D3DXMatrixRotationAxis(&pitch, &axis, angle);
        else D3DXMatrixIdentity(&pitch);
        rotation = rotation * pitch;
    }
    return rotation;
}

// A subset drawn without the material shader: a "@multi" material's two
// layers, a doubled scrolling layer, or its texture alone.
void draw_fixed_layers(IDirect3DDevice9* d, D3DMesh* c, SSubsetDraw* record, const SFieldMaterialExtend& material,
                       D3DTexture* texture, D3DTexture* slot, bool reflection, bool mirrored) {
    const SFieldMaterialExtend* x = &material;
    // The slot can hold either a normal map or a second layer, so the flag is tested too before it
    // is used as a layer.
    if (slot && (record->flags & kMatMulti)) {
        d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        set_texture(0, texture);
        set_texture(1, slot);
        DrawSubsetWithStates(c, record, reflection, mirrored);
        // Stage 1 has to be switched off again, or the next subset with a single texture would
        // still be multiplied by this layer.
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        set_texture(1, nullptr);
        if (x->scrollMode != 0) d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    } else if (x->scrollMode >= 2) {
        // Stage 1 normally reads the second coordinate set. Pointing it at the first lets the same
        // texture appear twice, moved by the two stage transforms.
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        // Multiplying two alphas darkens both; the doubling makes up for it, so 0.5 times 0.5
        // comes out as 0.5 in a stage.
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        set_texture(0, texture);
        set_texture(1, texture);
        DrawSubsetWithStates(c, record, reflection, mirrored);
        // These are fixed values, not the ones found on entry, so callers must expect coordinate
        // set 1 and plain modulation afterwards.
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        set_texture(1, nullptr);
    } else {
        set_texture(0, texture);
        DrawSubsetWithStates(c, record, reflection, mirrored);
    }
}

}  // namespace

// Returns 1 in all cases, also when the subset is skipped. The numbered steps depend on their
// order: effect parameters are read back from the device, so fog, lighting, material and stage
// transforms come before the technique is set up.
int DrawFieldMaterial(CModel* model, D3DFrame*, D3DMesh* c, SSubsetDraw* record, void*) {
    SFieldMaterialExtend* x = extend_of(record);
    IDirect3DDevice9* d = device();
    if (!c || !record || !x || !d) return 1;
    FieldRenderState& state = FieldState();
    const uint32_t pass_flags = state.passFlags;
    const bool reflection = (pass_flags & kPassReflection) != 0;
    const bool mirrored = model && (model->flags & CModel::kMirrored) != 0;
    // A copy taken on entry. Step 10 may clear kMatNormalMap in the record, so tests after that
    // point read record->flags and not this copy.
    const uint32_t flags = record->flags;
    // 1. Materials that do not belong to this pass.
    if ((flags & (kMatReflect | kMatWave)) && in_view_pass(pass_flags)) return 1;
    if ((flags & kMatReflectCasterOn) && !reflection) return 1;
    if ((flags & kMatReflectCasterOff) && reflection) return 1;

    // 2. Fog and lighting exceptions.
    std::optional<graphic::render_state_guard> fog, lighting;
    // The guard is made only when the state is on. FogParameter and SetMaterialParameters read the
    // same states later, so the exception reaches the shader as well.
    if ((flags & kMatFogDisable) && get_state(D3DRS_FOGENABLE)) fog.emplace(D3DRS_FOGENABLE, FALSE);
    if ((flags & kMatLightDisable) && get_state(D3DRS_LIGHTING)) lighting.emplace(D3DRS_LIGHTING, FALSE);

    // 3. The texture, or the animation frame of the model's time.
    const double time = model ? model->time : 0.0;
    D3DTexture* texture = subset_texture(c, record);
    // The list is not empty here and AnimeFrameIndex stays below its size, so the access is in
    // range.
    if (!x->animeFrames.empty()) texture = x->animeFrames[AnimeFrameIndex(x->animeFrames.size(), time, x->animeSpeed)];

    // 4. Normals that face the light.
    if (flags & kMatNormalLight) {
        BOOL on = FALSE;
        D3DLIGHT9 light{};
        if (SUCCEEDED(d->GetLightEnable(0, &on)) && on && SUCCEEDED(d->GetLight(0, &light))) {
            const D3DXVECTOR3 v(-light.Direction.x, -light.Direction.y, -light.Direction.z);
            // The direction last written is remembered, so the vertex buffer is locked only when
            // the light has turned.
            if (!(v == record->lightDir)) {
                (void)SetSubsetNormals(c, record, v);
                record->lightDir = v;
            }
        }
    }

    // 5, 6. Material and depth bias.
    set_material(c, record);
    const bool biased = x->zBias != 0.0f;
    if (biased) set_state(D3DRS_DEPTHBIAS, static_cast<DWORD>(static_cast<int32_t>(x->zBias)));

    // 7. Scrolling layers.
    const int scrolls = std::clamp(x->scrollMode, 0, 2);
    // The clamp limits the loop to texture stages 0 and 1, even for a larger scroll mode.
    for (int i = 0; i < scrolls; ++i) {
        double t = time;
        if (x->scrollValue3 != 0.0f) {
            const double period = x->scrollValue3;
            // A non-zero third value makes the scroll swing instead of run: with a period of 4, t
            // is 1 at time 0, 0 at time 1 and -1 at time 2. The first two values are then the
            // reach of the swing.
            t = std::cos(kTwoPi * std::fmod(t, period) / period);
        }
        const D3DXMATRIX m = SetScrollMatrix(i, D3DXVECTOR2(x->scrollValue1, x->scrollValue2),
                                             !x->animeFrames.empty(), static_cast<float>(t));
        d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i), &m);
        d->SetTextureStageState(static_cast<DWORD>(i), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    }

    // 8. Surfaces that turn towards the camera.
    std::optional<graphic::world_transform_guard> traced;
    if (flags & (kMatTraceX | kMatTraceY | kMatTraceZ)) {
        // With row vectors the left factor acts first, so the surface turns about its own origin
        // before the world matrix places it.
        traced.emplace(camera_facing_rotation(flags) * graphic_services::d3d().world);
    }

    const bool depth_pass = (pass_flags & kPassShadowDepth) != 0;
    const bool receive_pass = (pass_flags & kPassShadowReceive) != 0;
    FieldMaterialEffect* material_effect = state.materialEffect;
    if (depth_pass || receive_pass) {
        // 9. Shadow sub-passes: casters into the map, receivers darkened.
        ShadowMapContext* shadow = state.shadow;
        const bool drawn = depth_pass ? (flags & kMatCaster) != 0 : (flags & kMatReceiver) != 0;
        ID3DXEffect* fx = shadow && shadow->effect ? shadow->effect->effect : nullptr;
        if (drawn && fx) {
            (void)fx->SetTexture("SceneTex", object_of(texture));
            (void)SetShadowMatrices(shadow, depth_pass, !depth_pass);
            // The receiver's alpha weakens its shadow: with density 0.4 the value is 0.6 at full
            // alpha and 0.8 at alpha 0.5.
            if (receive_pass) (void)fx->SetFloat("LightAmbient", 1.0f - x->currentAlpha * shadow->density);
            (void)fx->CommitChanges();
            // No pass of the shadow effect is opened or closed in this function, only changes are
            // committed, so the sub-pass must already be running.
            DrawSubsetWithStates(c, record, reflection, mirrored);
        }
    } else {
        // 10. Normal drawing: the normal map first.
        D3DTexture*& slot = second_slot(c, record);
        if (graphic_services::settings().bump_enable && (record->flags & kMatNormalMap) && material_effect) {
            if (!slot) {
                slot = load_normal_map(subset_texture(c, record), *x);
                // Clearing the flag keeps a failed load from being tried again on each draw; the
                // subset goes on as an ordinary textured one.
                if (!slot) record->flags &= ~kMatNormalMap;
            }
        } else if (flags & kMatNormalMap) {
            // Only a normal map leaves the slot: a "@multi" material's
            // second layer lives there for good.
            if (slot) slot->Release();
            // Nulled after the release so that it is not released twice. The record keeps its
            // flag, so the map loads again once bump mapping is back on.
            slot = nullptr;
        }
        // Set only by the normal-map branch. The plain textured branch opens technique 0 or 1 and
        // leaves this false, so that draw_fixed_layers issues the draw inside the open pass.
        bool drawn = false;
        if (!in_view_pass(pass_flags) && material_effect) {
            if (slot && (record->flags & kMatNormalMap)) {
                D3DTexture* reflect_target = state.targets[kReflectTarget];
                const bool reflect = (record->flags & kMatReflect) && reflect_target;
                const bool cube = (record->flags & kMatCubeMap) && x->cubeTexture;
                D3DTexture* under_target = state.targets[kUnderTarget];
                const bool under = x->waterValue2 != 0.0f && under_target;
                int technique;
                // Water takes 7 with an under image and a reflection or cube map, 6 with the under
                // image alone, else 5. Other materials take 4 when they reflect, 3 when the height
                // value is not zero, else 2.
                if (record->flags & kMatWater) technique = under && (reflect || cube) ? 7 : under ? 6 : 5;
                else technique = reflect || cube ? 4 : x->normalMapValue != 0.0f ? 3 : 2;
                (void)BeginMaterialTechnique(technique);
                (void)SetMaterialParameters(texture, slot, reflect ? reflect_target : nullptr,
                                            cube ? x->cubeTexture : nullptr, under ? under_target : nullptr,
                                            x->waterValue1, x->waterValue2, x->normalMapValue);
                DrawSubsetWithStates(c, record, reflection, mirrored);
                drawn = true;
            } else if (texture) {
                (void)BeginMaterialTechnique(x->scrollMode >= 2 ? 1 : 0);
                (void)SetMaterialParameters(texture, slot, nullptr, nullptr, nullptr, 0.06f, 0.02f, 0.03f);
            }
        }
        // 11. The fixed-function layers.
        if (!drawn) draw_fixed_layers(d, c, record, *x, texture, slot, reflection, mirrored);
    }

    // 12. Clean-up.
    for (int i = 0; i < scrolls; ++i) {
        // Stage transforms are device state, so one left on would scroll the next subset's texture
        // too.
        d->SetTextureStageState(static_cast<DWORD>(i), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    if (biased) set_state(D3DRS_DEPTHBIAS, 0);
    traced.reset();
    lighting.reset();
    fog.reset();
    // Closes the technique that step 10 may have opened. In a shadow sub-pass another effect is
    // current, and the test leaves that one running.
    if (material_effect && material_effect->effect && D3DEffect::Current() == material_effect->effect) {
        EndMaterialTechnique();
    }
    return 1;
}

int FadeOccluder(CModel*, D3DFrame*, D3DMesh* c, SSubsetDraw* record, void*, double step) {
    SFieldMaterialExtend* x = extend_of(record);
    if (!c || !x) return 1;
    const D3DApplication& app = graphic_services::d3d();
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &app.world)) D3DXMatrixIdentity(&inverse);
    const FieldRenderState& state = FieldState();
    // FLT_MAX in x marks a focus point that has not been set; the camera's look-at point then
    // takes its place.
    const D3DXVECTOR3 target = state.focusPoint.x != FLT_MAX ? state.focusPoint : app.at;
    D3DXVECTOR3 eye, goal;
    // The ray is moved into object space because the bounds and the mesh are stored there; moving
    // one ray is cheaper than moving the vertices.
    D3DXVec3TransformCoord(&eye, &app.eye, &inverse);
    D3DXVec3TransformCoord(&goal, &target, &inverse);
    const D3DXVECTOR3 direction = goal - eye;
    const D3DXVECTOR3 lo(x->boundsMin[0], x->boundsMin[1], x->boundsMin[2]);
    const D3DXVECTOR3 hi(x->boundsMax[0], x->boundsMax[1], x->boundsMax[2]);
    bool hit = false;
    // The box probe is a cheap first test that spares most subsets the search through their
    // triangles.
    if (D3DXBoxBoundProbe(&lo, &hi, &eye, &direction) && c->MeshData.pMesh) {
        BOOL met = FALSE;
        if (SUCCEEDED(D3DXIntersectSubset(c->MeshData.pMesh, static_cast<DWORD>(record->subset), &eye, &direction,
                                          &met, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)))
            hit = met != FALSE;
    }
    const float before = x->currentAlpha;
    const auto change = static_cast<float>(2.0 * step);
    // Alpha moves by twice the step: with step 0.1 it goes from 1.0 to 0.8, but not below
    // transMinAlpha. On the way back the minimum yields exactly 1.0, which the equality test on
    // the next line needs to restore the saved pass.
    x->currentAlpha = hit ? std::max(x->transMinAlpha, before - change) : std::min(1.0f, before + change);
    record->pass = x->currentAlpha == 1.0f ? x->savedPass : 9;
    // At either end of the fade nothing changes, and the vertex buffer need not be locked.
    if (x->currentAlpha == before) return 1;
    ID3DXMesh* mesh = c->MeshData.pMesh;
    const int at = mesh ? FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0) : -1;
    void* data = nullptr;
    if (at < 0 || FAILED(mesh->LockVertexBuffer(0, &data))) return 1;
    // The fraction is cut off: alpha 0.5 with scale 1 gives 127. The clamp holds a larger scale
    // within one byte.
    const auto alpha = static_cast<uint8_t>(std::clamp(static_cast<int>(x->currentAlpha * x->alphaScale * 255.0f), 0, 255));
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (DWORD v : record->vertexIndices) {
        // D3DCOLOR is B, G, R, A in memory.
        if (v < mesh->GetNumVertices()) static_cast<uint8_t*>(data)[size_t{v} * stride + at + 3] = alpha;
    }
    mesh->UnlockVertexBuffer();
    return 1;
}

int DrawFadingMaterial(CModel* model, D3DFrame* frame, D3DMesh* c, SSubsetDraw* record, void* context) {
    SFieldMaterialExtend* x = extend_of(record);
    const uint32_t pass_flags = FieldState().passFlags;
    // Shadow sub-passes and subsets at full alpha need no second step and take the ordinary path;
    // so does a record without an extension, which is then skipped there.
    if (!x || (pass_flags & (kPassShadowDepth | kPassShadowReceive)) || x->currentAlpha == 1.0f) {
        return DrawFieldMaterial(model, frame, c, record, context);
    }
    IDirect3DDevice9* d = device();
    if (!d) return 1;
    graphic::render_state_guard cull(D3DRS_CULLMODE);
    if (x->savedPass == 1) {
        // Depth first, so that only the nearest layer of the opaque shape blends.
        set_state(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        set_state(D3DRS_DESTBLEND, D3DBLEND_ONE);
        set_state(D3DRS_ZWRITEENABLE, TRUE);
        // With the alpha test off the whole shape writes depth, including texels that are nearly
        // transparent.
        set_state(D3DRS_ALPHATESTENABLE, FALSE);
        set_material(c, record);
        D3DTexture* texture = subset_texture(c, record);
        set_texture(0, texture);
        if (!in_view_pass(pass_flags) && FieldState().materialEffect) {
            (void)BeginMaterialTechnique(0);
            (void)SetMaterialParameters(texture, second_slot(c, record), nullptr, nullptr, nullptr, 0.06f, 0.02f,
                                        0.03f);
            draw_subset(c, record);
            // Closed before DrawFieldMaterial runs, because that function begins a technique of
            // its own on the same effect.
            EndMaterialTechnique();
        } else {
            draw_subset(c, record);
        }
        set_state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        set_state(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // The depth is already in place, so the blended draw only tests against it. Blend factors,
        // depth write and alpha test stay as set here on return.
        set_state(D3DRS_ZWRITEENABLE, FALSE);
        DrawFieldMaterial(model, frame, c, record, context);
    } else {
        set_state(D3DRS_CULLMODE, D3DCULL_NONE);
        set_state(D3DRS_ZWRITEENABLE, TRUE);
        set_state(D3DRS_ALPHATESTENABLE, TRUE);
        // This draw uses the alpha function in force, expected to be the GREATEREQUAL that is set
        // again at the end. It writes depth for the denser texels.
        DrawFieldMaterial(model, frame, c, record, context);
        // The second draw takes the texels that the first one rejected, without depth, so faint
        // edges blend but do not hide what is drawn behind them later.
        set_state(D3DRS_ALPHAFUNC, D3DCMP_LESS);
        set_state(D3DRS_ZWRITEENABLE, FALSE);
        DrawFieldMaterial(model, frame, c, record, context);
        set_state(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
    return 1;
}

}  // namespace dunvel::field
