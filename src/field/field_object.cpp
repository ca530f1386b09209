/*
 * Keeps the global list of field objects and gives them their shared base: placement, heading,
 * timeline step and blob shadow. CreateFieldObject is where an object is built, described, loaded
 * and listed, in that order, and the field's render stages then walk the list. The base versions
 * of drawing and motion do nothing, so callers can treat every kind alike. The shadow texture is
 * one global pointer, kept alive by references that the flagged objects give back when they die.
 */
#include "field/field_object.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/log.h"
#include "field/figure_objects.h"
#include "field/object_timeline.h"
#include "platform/d3dx9.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dunvel::field {

namespace {

// Holds strong handles, so a listed object lives at least as long as its entry. New objects go to
// the end, and that order is also the order of drawing.
std::vector<ObjectHandle> g_field_objects;
D3DTexture* g_shadow_texture = nullptr;

// x raised by whole periods when negative (x + (1 - trunc(x / p)) x p), then fmod.
float object_wrap_angle(float x, float period) {
    if (x < 0.0f) x += (1.0f - std::trunc(x / period)) * period;
    return std::fmod(x, period);
}

struct ShadowBlobVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// The size is passed as the vertex stride and must match the format below: four floats, a colour
// and two floats.
static_assert(sizeof(ShadowBlobVertex) == 28);
constexpr DWORD kShadowBlobFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// (x, y, z, 1) · M as four components.
D3DXVECTOR4 shadow_transform_point(float x, float y, float z, const D3DXMATRIX& m) {
    return {x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
            x * m._13 + y * m._23 + z * m._33 + m._43, x * m._14 + y * m._24 + z * m._34 + m._44};
}

}  // namespace

std::vector<ObjectHandle>& FieldObjectList() { return g_field_objects; }
D3DTexture*& ShadowTexture() { return g_shadow_texture; }

// An object flagged as holding the shadow gives back one reference. When none is left the global
// pointer is cleared, and DrawShadow then returns early.
CObject::~CObject() {
    if (g_shadow_texture && (flags & kHoldsShadow)) {
        if (g_shadow_texture->Release() <= 0) g_shadow_texture = nullptr;
    }
}

bool CObject::Load(const char*) {
    DebugPrintA("%s Loading.", className);
    return true;
}

// `sizeFactor` scales the radius and the height but not `baseHeight`: factor 2, height 10 and base
// 3 give 23.
void CObject::GetExtent(float out[3]) const {
    out[0] = desc.sizeFactor * desc.shadowRadius;
    out[1] = desc.sizeFactor * desc.height + desc.baseHeight;
    out[2] = 0.0f;
}

void CObject::SetPosition(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetPositionV(v);
}
void CObject::SetPositionV(const float v[3]) { std::copy(v, v + 3, position); }
void CObject::SetOffset(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetOffsetV(v);
}
void CObject::SetOffsetV(const float v[3]) { std::copy(v, v + 3, offset); }
void CObject::SetScale(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetScaleV(v);
}
void CObject::SetScaleV(const float v[3]) { std::copy(v, v + 3, scale); }
void CObject::SetPivot(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetPivotV(v);
}
void CObject::SetPivotV(const float v[3]) { std::copy(v, v + 3, pivot); }
// The arguments come as yaw, pitch, roll but are stored as pitch, yaw, roll; SetAnglesV expects
// the stored order.
void CObject::SetAngles(float yaw, float pitch, float roll) {
    const float v[3] = {pitch, yaw, roll};
    SetAnglesV(v);
}
void CObject::SetAnglesV(const float v[3]) { std::copy(v, v + 3, angles); }
void CObject::SetColor(float r, float g, float b, float a) {
    const float v[4] = {r, g, b, a};
    SetColorV(v);
}
void CObject::SetColorV(const float v[4]) { std::copy(v, v + 4, color); }

// Passes the stored pitch and roll back in, so only the yaw changes.
void CObject::SetHeading(float yaw) { SetAngles(yaw, angles[0], angles[2]); }

void CObject::SetHeadingIndex(int index) {
    // The second modulo brings negative indexes into 0..7: -1 becomes 7, which is 315 degrees.
    const int k = ((index % 8) + 8) % 8;
    SetHeading(static_cast<float>(k) * std::numbers::pi_v<float> / 4.0f);
}

int CObject::GetHeadingIndex() const { return HeadingToIndex8(GetHeading()); }

void CObject::SetMotion(const char*, bool, double) {}
double CObject::GetMotionLength(const char*) const { return 0.0; }

void CObject::StepTimeline(double dt) {
    if (!(flags & kActive)) return;
    const double d = dt * timeScale;
    // The timeline works on a shared handle, so the object is looked up in the list by its
    // address; one that is not listed passes an empty handle. Zero or negative scaled time does
    // nothing.
    if (d > 0.0) (void)RunObjectTimeline(FindObject(this), d);
}

void CObject::Update(double dt) { StepTimeline(dt); }

void CObject::DrawPass(int, int) {}

// Projects a flat square around the object by hand and draws it as ready screen vertices. The
// height comes from `shadowLift` alone, so the blob does not follow position[1], and its size uses
// only the x scale.
void CObject::DrawShadow() {
    D3DTexture* texture = g_shadow_texture;
    if (!texture || desc.shadowRadius == 0.0f) return;
    D3DApp* app = D3DApp::instance();
    if (!app) return;
    const float r = desc.shadowRadius * desc.sizeFactor * scale[0];
    const float y = desc.shadowLift + 0.2f;
    const float cx = position[0] + offset[0], cz = position[2] + offset[2];
    const float corners[4][5] = {{cx - r, y, cz + r, 0, 0},
                                 {cx + r, y, cz + r, 1, 0},
                                 {cx - r, y, cz - r, 0, 1},
                                 {cx + r, y, cz - r, 1, 1}};
    const D3DXMATRIX& m = app->view_projection_viewport;
    const D3DVIEWPORT9& viewport = app->viewport;
    ShadowBlobVertex strip[4];
    for (int i = 0; i < 4; ++i) {
        const D3DXVECTOR4 q = shadow_transform_point(corners[i][0], corners[i][1], corners[i][2], m);
        const float z = q.z / q.w;
        // Also false for a NaN depth (a corner on the eye's plane).
        if (!(z >= viewport.MinZ && z <= viewport.MaxZ)) return;
        strip[i] = {q.x / q.w, q.y / q.w, z, 1.0f / q.w, 0xFFFFFFFFu, corners[i][3], corners[i][4]};
    }
    // A failed texture bind is logged there ("D3D_SetTexture") and the strip still drawn.
    (void)D3DTexture::DrawPrimitive(texture, kShadowBlobFVF, strip, sizeof(ShadowBlobVertex));
}

// Grows the list with zeros up to the index: storing 7 at index 3 of an empty list gives 0, 0, 0,
// 7. Negative indexes are ignored.
void CObject::SetValue(int index, int value) {
    if (index < 0) return;
    const auto need = static_cast<size_t>(index) + 1;
    if (values.size() < need) values.resize(need, 0);
    values[static_cast<size_t>(index)] = value;
}

// With duplicate ids the object listed first wins. Empty entries are skipped.
ObjectHandle FindObjectById(int id) {
    for (const ObjectHandle& o : g_field_objects) {
        if (o && o->id == id) return o;
    }
    return {};
}

ObjectHandle FindObject(const CObject* object) {
    if (!object) return {};
    for (const ObjectHandle& o : g_field_objects) {
        if (o.get() == object) return o;
    }
    return {};
}

// Only kinds 2 and 3 can be made here. An object whose load fails is never listed and dies with
// its handle, so the list holds loaded objects only.
ObjectHandle CreateFieldObject(int kind, const char* source) {
    ObjectHandle object;
    if (kind == 2)
        object = std::make_shared<CSpriteObj>();
    else if (kind == 3)
        object = std::make_shared<CModelObj>();
    else
        return {};
    ObjectDesc desc;
    desc.kind = kind;
    object->SetDesc(desc);
    if (!object->Load(source)) return {};
    if (kind == 3) {
        auto* model = static_cast<CModelObj*>(object.get());
        // The model exists only after a successful load, so the flag cannot be cleared earlier.
        if (model->map && model->map->model) model->map->model->flags &= static_cast<uint8_t>(~CModel::kFollowsClock);
    }
    g_field_objects.push_back(object);
    return object;
}

int HeadingToIndex8(float radians) {
    const float d = object_wrap_angle(radians * 57.295776f, 360.0f);
    // Converting a NaN or infinity to int is undefined, so such a heading counts as 0.
    if (!std::isfinite(d)) return 0;
    // Half a step is added to round to the nearest eighth: 315 degrees gives 7.5 and so 7, while
    // 350 gives 8.28 and so 8, which the next line wraps to 0.
    const int k = static_cast<int>(std::trunc((d + 22.5f) / 45.0f));
    return ((k % 8) + 8) % 8;
}

float WrapAngle(float x, float period) { return object_wrap_angle(x, period); }

}  // namespace dunvel::field
