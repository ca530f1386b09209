/*
 * Plays and places the figures of a field, either as flat sprites or as 3D models. Both kinds keep
 * a requested and a current motion: `SetMotion` records the request and calls `Update` with the
 * negated start time, which moves no clock but lets a new motion begin that far in. An ordinary
 * `Update` steps the timeline, switches motion if the request differs, then hands position, scale,
 * colour and scaled time to the sprite or mesh. A sprite shows its heading by choosing a drawing
 * for the angle between figure and camera, where a model is really turned.
 */
#include "field/figure_objects.h"

#include "device/d3d_object.h"
#include "device/sprite.h"
#include "device/texture.h"
#include "engine/log.h"
#include "engine/path.h"
#include "field/camera_object.h"
#include "field/material_draw.h"
#include "field/material_extension.h"
#include "platform/d3dx9/d3dx9_quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dunvel::field {

namespace {

constexpr float kFigureToDegrees = 180.0f / std::numbers::pi_v<float>;
constexpr float kFigureToRadians = std::numbers::pi_v<float> / 180.0f;
constexpr float kFigureTurn = 2.0f * std::numbers::pi_v<float>;
constexpr size_t kFigureNameLimit = 31;

// Textures of a figure load reduced; the divisor is 1 again on every way out.
struct figure_divisor {
    figure_divisor() { D3D_TextureDivisor = FieldTextureDivisor(); }
    // Sets 1 rather than the former value, so a nested guard would end the reduction for the outer
    // one too.
    ~figure_divisor() { D3D_TextureDivisor = 1; }
    figure_divisor(const figure_divisor&) = delete;
    figure_divisor& operator=(const figure_divisor&) = delete;
};

int figure_keep_sprite(ISprite*, double, void*) { return 1; }
int keep_sprite_letter(ISprite*, int, void*) { return 1; }
void figure_ignore_mesh_event(D3DObject*, const char*, const D3DAnimationKey*, void*) {}

bool snap_in(int v, int low, int high) { return v >= low && v <= high; }

// A leading slash or a colon in second place makes a path absolute, so "C:x" counts as such. The
// first character is tested before the second is read, which keeps an empty string within bounds;
// it counts as relative.
bool figure_path_is_relative(const char* path) {
    return path[0] != '\\' && path[0] != '/' && !(path[0] != '\0' && path[1] == ':');
}

}  // namespace

// 0.5 gives 128. The second test is negated so that a NaN gives 0 and never reaches the cast.
uint8_t ColorByte(float c) {
    if (c >= 1.0f) return 255;
    if (!(c > 0.0f)) return 0;
    return static_cast<uint8_t>(std::trunc(c * 255.0f + 0.5f));
}

// Replaces the last two characters, the mark that begins with '%', by the index: "walk%d" with 3
// gives "walk3".
std::string DirectionName(const std::string& motion, int index) {
    std::string name = motion.substr(0, motion.size() >= 2 ? motion.size() - 2 : 0) + std::to_string(index);
    if (name.size() > kFigureNameLimit) name.resize(kFigureNameLimit);
    return name;
}

// Keeps a figure from flickering between two drawings when its angle wavers around a multiple of
// 45 degrees. Inside such a band the result is a fixed angle on the side where `previous` lay: 350
// degrees gives 1 after 1, but 359 after 200. The fixed angles stand about a degree off the side
// tests, so feeding a result back keeps its side in spite of rounding. Between the bands `r`
// passes unchanged. Both angles are radians.
float SnapDirection(float r, float previous) {
    const float rd = r * kFigureToDegrees;
    if (!std::isfinite(rd) || !std::isfinite(previous)) return r;
    const int d = static_cast<int>(std::trunc(rd));
    // The clamp keeps a huge previous angle within what an int can hold.
    const int p = static_cast<int>(std::trunc(std::clamp(previous * kFigureToDegrees, -1.0e6f, 1.0e6f)));
    float snapped;
    if (snap_in(d, 0, 20) || d >= 340)
        snapped = snap_in(p, 0, 179) ? 1.0f : 359.0f;
    else if (snap_in(d, 25, 65))
        snapped = snap_in(p, 45, 224) ? 46.0f : 44.0f;
    else if (snap_in(d, 70, 110))
        snapped = 91.0f;
    else if (snap_in(d, 115, 155))
        snapped = snap_in(p, 135, 314) ? 136.0f : 134.0f;
    else if (snap_in(d, 160, 200))
        snapped = p < 180 ? 179.0f : 181.0f;
    else if (snap_in(d, 205, 245))
        snapped = snap_in(p, 45, 224) ? 224.0f : 226.0f;
    else if (snap_in(d, 250, 290))
        snapped = 269.0f;
    else if (snap_in(d, 295, 335))
        snapped = snap_in(p, 135, 314) ? 314.0f : 316.0f;
    else
        return r;
    return snapped * kFigureToRadians;
}

// `a` is in degrees, from 0 up to 360. A positive count reuses drawings by mirroring, a negative
// one has separate drawings and never mirrors. With 8, sectors are centred on multiples of 45: 91
// gives k = 2, drawing 2 mirrored, and 269 gives k = 6, drawing 2 unmirrored. From 337.5 on k is
// 8, the same sector as 0, hence nine table entries that begin and end alike.
int DirectionIndex(int directions, float a, bool* mirrored) {
    bool m = false;
    int index = 0;
    const int k = std::isfinite(a) ? static_cast<int>(std::trunc((a + 22.5f) / 45.0f)) : 0;
    const int quarter = std::isfinite(a) ? static_cast<int>(std::trunc(a / 90.0f)) : 0;
    switch (directions) {
        case 1:
            index = 1;
            break;
        case 2:
            index = 1;
            m = a < 180.0f;
            break;
        case 4:
            index = (quarter == 1 || quarter == 2) ? 1 : 3;
            m = a < 180.0f;
            break;
        case 8: {
            static constexpr int table[9] = {4, 3, 2, 1, 0, 1, 2, 3, 4};
            index = k >= 0 && k <= 8 ? table[k] : 0;
            m = k >= 1 && k <= 3 && a < 180.0f;
            break;
        }
        case -8: {
            static constexpr int table[9] = {4, 5, 6, 7, 0, 1, 2, 3, 4};
            index = k >= 0 && k <= 8 ? table[k] : 0;
            break;
        }
        case -4:
            // The quarters use the diagonal entries of the -8 table: 45 degrees gives 5, 135 gives
            // 7, 225 gives 1 and 315 gives 3.
            index = quarter == 1 ? 7 : quarter == 2 ? 1 : quarter == 3 ? 3 : 5;
            break;
        case -2:
            index = std::isfinite(a) && static_cast<int>(std::trunc(a / 180.0f)) == 1 ? 7 : 1;
            break;
        default:
            index = 0;
            break;
    }
    if (mirrored) *mirrored = m;
    return index;
}

// An unknown name and a failed switch are both logged; missing arguments return E_FAIL silently.
HRESULT ModelSetAnimation(CModel* model, const char* name, double blend) {
    if (!model || !model->mesh || !name) return E_FAIL;
    const int32_t set = model->mesh->FindAnimationSet(name);
    const HRESULT hr = set < 0 ? E_FAIL : model->mesh->SetAnimation(set, blend);
    if (FAILED(hr)) {
        const char* model_name = model->Name();
        DebugPrintA("%s: %s \"%s:%s\"", "ModelSetAnimation", GetErrorText(static_cast<DWORD>(hr)),
                    model_name ? model_name : "(no name)", name);
    }
    return hr;
}

// ---- sprite ----

CSpriteObj::CSpriteObj() { className = "CSpriteObj"; }

CSpriteObj::~CSpriteObj() {
    currentMotion.clear();
    requestedMotion.clear();
    sprite.reset();
}

void CSpriteObj::Release() { sprite.reset(); }

bool CSpriteObj::Load(const char* source) {
    Release();
    if (!source) return false;
    ISprite* made = nullptr;
    {
        figure_divisor divisor;
        made = ISprite::Create(source, 1);
    }
    if (!made) return false;
    sprite.reset(made);
    sprite->pixels_per_unit = kPixelsPerUnit;
    // `DrawPass` draws only when its layer equals this value.
    sprite->manual = kDrawLayer;
    return true;
}

// `start` is in seconds and must not be negative, or `Update` would take it for elapsed time.
// Asking for the motion that already plays does not restart it. On an inactive figure the request
// waits for the next active `Update`, but `start` is lost.
void CSpriteObj::SetMotion(const char* name, bool loop, double start) {
    requestedMotion = name ? name : "";
    if (sprite) sprite->play_flags = 9u + (loop ? 16u : 0u);
    Update(-start);
}

double CSpriteObj::GetMotionLength(const char* name) const {
    if (!sprite) return 0.0;
    const bool named = name && name[0] != '\0';
    // Without a name, the animation now playing is measured. Durations are milliseconds: 1500
    // gives 1.5.
    const SpriteAnimation* animation =
        sprite->GetAnimationRecord(named ? name : sprite->animation_name.c_str(), -1);
    return animation ? animation->duration * 0.001 : 0.0;
}

void CSpriteObj::Update(double dt) {
    if (!(flags & kActive) || !sprite) return;
    const double a = std::fabs(dt);
    // The timeline runs on unscaled time; `timeScale` slows or speeds only the animation.
    StepTimeline(std::max(dt, 0.0));
    const double d = std::max(dt, 0.0) * timeScale;
    if (!sprite) return;  // a timeline key may have released it

    const float heading = GetHeading();
    const float r = WrapAngle(WrapAngle(heading, kFigureTurn) - WrapAngle(FieldView().camera.yaw, kFigureTurn), kFigureTurn);
    bool mirrored = false;
    std::string name;
    const size_t n = requestedMotion.size();
    // Only a name with '%' as its last character but one has direction variants. Other motions
    // keep one drawing, mirrored for the first half turn.
    if (n >= 2 && requestedMotion[n - 2] == '%') {
        snappedAngle = SnapDirection(r, snappedAngle);
        const float degrees = WrapAngle(snappedAngle * kFigureToDegrees, 360.0f);
        name = DirectionName(requestedMotion, DirectionIndex(desc.directions, degrees, &mirrored));
    } else {
        snappedAngle = r;
        mirrored = r * kFigureToDegrees < 180.0f;
        name = requestedMotion.substr(0, kFigureNameLimit);
    }
    SetHeading(heading);

    if (!requestedMotion.empty() && name != currentMotion) {
        // Only the direction changed: the new variant goes on where the old one was.
        const size_t c = currentMotion.size();
        const bool same_motion =
            c >= 2 && std::strncmp(currentMotion.c_str(), name.c_str(), c - 2) == 0;
        const double start = same_motion ? sprite->total_time : a;
        (void)sprite->StartAnimation(sprite->GetAnimationRecord(name.c_str(), -1), sprite->play_flags, start);
        // Recorded even when the variant could not be started, so a missing one is not tried again
        // each frame.
        currentMotion = name;
    }
    sprite->end_callback = &figure_keep_sprite;
    sprite->end_user = this;
    sprite->letter_callback = &keep_sprite_letter;
    sprite->letter_user = this;
    // Decided anew in each step, because `SetMotion` overwrites all the play flags.
    if (mirrored)
        sprite->play_flags |= ISprite::flag_mirror_x;
    else
        sprite->play_flags &= ~ISprite::flag_mirror_x;
    if (d > 0.0) (void)sprite->Update(d);

    sprite->x = position[0] + offset[0];
    sprite->y = position[1] + offset[1] + desc.baseHeight;
    sprite->z = position[2] + offset[2];
    sprite->scale_x = scale[0] * desc.sizeFactor;
    sprite->scale_y = scale[1] * desc.sizeFactor;
    // Packed as ARGB from a red, green, blue, alpha array: {1, 0.5, 0, 1} gives 0xFFFF8000.
    sprite->colour = (D3DCOLOR(ColorByte(color[3])) << 24) | (D3DCOLOR(ColorByte(color[0])) << 16) |
                     (D3DCOLOR(ColorByte(color[1])) << 8) | D3DCOLOR(ColorByte(color[2]));
    sprite->angle = angles[2];
}

void CSpriteObj::DrawPass(int pass, int layer) {
    if (!(flags & kVisible) || !sprite || sprite->manual != layer) return;
    // A faded sprite skips pass 0 and draws both of its parts, in order, during pass 1.
    if ((sprite->colour >> 24) < 255) {
        if (pass == 0) return;
        if (pass == 1) {
            sprite->Draw3D(0);
            sprite->Draw3D(1);
            return;
        }
    }
    sprite->Draw3D(pass);
}

// ---- model ----

CModelObj::CModelObj() { className = "CModelObj"; }

CModelObj::~CModelObj() {
    currentMotion.clear();
    requestedMotion.clear();
    map.reset();
}

void CModelObj::Release() { map.reset(); }

bool CModelObj::Load(const char* source) {
    Release();
    if (!source) return false;
    figure_divisor divisor;
    auto* loaded = new CFieldMap();
    const std::string path = figure_path_is_relative(source) ? std::string(MakePathA(20, source)) : std::string(source);
    std::unique_ptr<CXFileExtend> extension = OpenMaterialExtension(path.c_str());
    CModel* model = loaded->Load(path.c_str(), extension.get(), 0, nullptr, true, 16);
    extension.reset();
    if (!model) {
        loaded->Release();
        return false;
    }
    // The map is given back through its own `Release`, as on the failure path above, so the
    // pointer needs this deleter instead of `delete`.
    map = std::shared_ptr<CFieldMap>(loaded, [](CFieldMap* m) { m->Release(); });
    model->flags &= static_cast<uint8_t>(~CModel::kAnimating);
    return true;
}

void CModelObj::SetMotion(const char* name, bool loop, double start) {
    requestedMotion = name ? name : "";
    if (map && map->model && map->model->mesh) {
        D3DObject* mesh = map->model->mesh;
        // Clears the top four flag bits, then sets the lowest of them for a motion that is not to
        // loop.
        mesh->flags = (mesh->flags & 0x0FFFFFFFu) | (loop ? 0u : 0x10000000u);
    }
    Update(-start);
}

double CModelObj::GetMotionLength(const char* name) const {
    if (!map || !map->model || !map->model->mesh) return 0.0;
    const D3DObject* mesh = map->model->mesh;
    // A null name passes -1 on as the set, while an unknown name gives 0. An empty name is looked
    // up like any other, unlike in the sprite.
    const int32_t set = name ? mesh->FindAnimationSet(name) : -1;
    if (name && set < 0) return 0.0;
    return std::max(0.0, mesh->GetAnimationPeriod(set));
}

void CModelObj::Update(double dt) {
    if (!(flags & kActive) || !map || !map->model) return;
    const double a = std::fabs(dt);
    StepTimeline(std::max(dt, 0.0));
    const double d = std::max(dt, 0.0) * timeScale;
    if (!map || !map->model) return;  // a timeline key may have released it
    CModel* model = map->model;
    D3DObject* mesh = model->mesh;
    if (!mesh) return;

    // The first motion starts without a blend, later ones blend over `kBlendTime`. `a` is the
    // start time when `SetMotion` called. The name is recorded even after a failure, so the error
    // is logged once, not every frame.
    if (model->HasAnimationController() && !requestedMotion.empty() && currentMotion != requestedMotion) {
        (void)ModelSetAnimation(model, requestedMotion.c_str(), currentMotion.empty() ? 0.0 : kBlendTime);
        if (a > 0.0) model->Update(a, nullptr);
        currentMotion = requestedMotion;
    }
    mesh->callback = &figure_ignore_mesh_event;
    mesh->user_data = this;

    // Scaled, turned about the pivot, then placed: S · T(-pivot) · R · T(pivot) · T(place).
    const float f = desc.sizeFactor;
    D3DXMATRIX scaling, to_pivot, turn, from_pivot, place, world;
    D3DXMatrixScaling(&scaling, f * scale[0], f * scale[1], f * scale[2]);
    // D3DX multiplies row vectors, so the leftmost matrix acts first. The pivot is therefore in
    // scaled units: at a total scale of 2, a model point at x = 1 is held fixed by a pivot of x =
    // 2.
    D3DXMatrixTranslation(&to_pivot, -pivot[0], -pivot[1], -pivot[2]);
    D3DXQUATERNION rotation;
    D3DXQuaternionRotationYawPitchRoll(&rotation, angles[1], angles[0], angles[2]);
    D3DXMatrixRotationQuaternion(&turn, &rotation);
    D3DXMatrixTranslation(&from_pivot, pivot[0], pivot[1], pivot[2]);
    D3DXMatrixTranslation(&place, position[0] + offset[0], position[1] + offset[1] + desc.baseHeight,
                          position[2] + offset[2]);
    D3DXMatrixMultiply(&world, &scaling, &to_pivot);
    D3DXMatrixMultiply(&world, &world, &turn);
    D3DXMatrixMultiply(&world, &world, &from_pivot);
    D3DXMatrixMultiply(&world, &world, &place);
    (void)model->SetWorldMatrix(world);

    uint32_t alpha = ColorByte(color[3]);
    if (mesh->root) {
        (void)EnumMeshContainers(
            mesh->root,
            [](D3DMesh* container, void* context) {
                const uint32_t level = *static_cast<uint32_t*>(context);
                // Alpha is set only on containers whose level differs, which spares the call while
                // the figure's opacity stands still.
                if (container->alpha != level) (void)container->SetAlpha(level);
                return true;
            },
            &alpha);
    }
    // Comes after the new world matrix is set, and runs even when `d` is 0, unlike the sprite's
    // step.
    model->Update(d, nullptr);
}

}  // namespace dunvel::field
