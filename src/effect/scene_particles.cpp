/*
 * Fills a box around the scene camera's look-at point with billboards that fall, wander, rise or
 * streak past, and draws them in indexed batches. The settings and the camera turn live in
 * function-local statics, so they can be set before a manager exists; ExecScene then creates or
 * reuses the single manager and starts it. Update spawns by elapsed time and advances the
 * particles, and Draw rebuilds their vertices; both put the scene view in place first and the
 * previous one back afterwards. Particles that end stay in the list as storage for later spawns.
 */
#include "effect/scene_particles.h"

#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/tracks.h"
#include "effect/vertex_mgr.h"

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/xorshift.h"
#include "platform/d3dx9/d3dx9_quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <numbers>

namespace {

constexpr float kSceneTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kSceneDefaultFov = 1.0471976f;  // π/3
constexpr float kSceneDegree = 0.017453292f;

CSceneMgr* g_scene_mgr = nullptr;

// The first entry doubles as the "not built yet" mark: a built table starts with 0, so 65535 can
// only mean that build_scene_indices has not run.
uint16_t g_scene_indices[kQuadIndexCount] = {65535};
alignas(16) BillboardVertex g_scene_vertices[kBatchVertexCount];

// Two triangles per quad sharing the edge between corners 1 and 2. Quad 1 becomes 4, 5, 6 and 6,
// 5, 7; the last quad ends at index 1023, which still fits 16 bits.
void build_scene_indices() {
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t* q = &g_scene_indices[i * 6];
        const uint16_t base = static_cast<uint16_t>(i * 4);
        q[0] = base;
        q[1] = base + 1;
        q[2] = base + 2;
        q[3] = base + 2;
        q[4] = base + 1;
        q[5] = base + 3;
    }
}

// A fresh draw in [0, 1).
float scene_draw() { return RandomUnitFloat(); }
uint32_t scene_value() { return dunvel::xor128_global().next(); }

// The channels are not masked, so each must be 0 to 255 or it spills into its neighbour. The
// spawners keep to this with a modulo: 102 + value % 102, for example, gives 102 to 203.
D3DCOLOR scene_colour(uint32_t a, uint32_t red, uint32_t green, uint32_t blue) {
    return (a << 24) | (red << 16) | (green << 8) | blue;
}

// Builds the particle into the old object's storage, or a new one.
CBillboard* rebuild_particle(CBillboard* into, double lifetime, const BillboardParam& param) {
    // Rebuilding in place keeps the address, so the pointer in the manager's list stays valid
    // without being rewritten. The storage must have come from new CBillboard, because the manager
    // later deletes it that way.
    if (!into) return new CBillboard(lifetime, param, 5);
    into->~CBillboard();
    return new (into) CBillboard(lifetime, param, 5);
}

BillboardParam scene_particle_param(const D3DXVECTOR3& at, float half_width, float half_height, D3DCOLOR colour) {
    BillboardParam param;
    const float full[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetBillboardParam(&param, at, D3DXVECTOR2(half_width, half_height), colour, full, 0.0f);
    return param;
}

// Copies n floats into the track, so n must fit its arrays; the spawners pass at most 3. A null bv
// leaves t.b as it was, which suits callbacks that take one set of values.
void set_scene_track(CBillboard* b, int track, TrackCallback callback, const float* a, const float* bv, int n) {
    BillboardTrack& t = b->tracks[track];
    t.callback = callback;
    t.ease = EaseLinear;
    std::memcpy(t.a, a, sizeof(float) * static_cast<size_t>(n));
    if (bv) std::memcpy(t.b, bv, sizeof(float) * static_cast<size_t>(n));
}

// The box around the camera's look-at point.
struct scene_spawn_frame {
    D3DXVECTOR3 at;
    D3DXVECTOR3 box;
    float speed, size, floor;
};
// Uses the look-at point current at the time of the call. Spawning therefore has to happen while
// the scene view is set, as Update does, or the particles would gather around the ordinary
// camera's target. The floor is an offset from that point, so -50 lies below it.
scene_spawn_frame scene_frame() {
    const SceneInfo& info = GetSceneInfo();
    return {dunvel::graphic_services::d3d().at, info.box, info.speed, info.size, info.floor};
}

// The camera and transforms the manager puts back after its own.
struct scene_saved_view {
    // Snapshot of both places that hold the view: the application's camera fields and the device's
    // own transforms. Nothing is restored on destruction; each path that changes the view has to
    // call restore itself.
    D3DApplication camera;
    D3DMATRIX device_world{}, device_view{}, device_projection{};
    bool from_device = false;

    scene_saved_view() : camera(dunvel::graphic_services::d3d()) {
        if (IDirect3DDevice9* d = camera.device) {
            // True only if all three reads succeed. After a partial failure restore leaves the
            // device alone instead of writing back zeroed matrices.
            from_device = SUCCEEDED(d->GetTransform(D3DTS_WORLD, &device_world)) &&
                          SUCCEEDED(d->GetTransform(D3DTS_VIEW, &device_view)) &&
                          SUCCEEDED(d->GetTransform(D3DTS_PROJECTION, &device_projection));
        }
    }
    void restore() const {
        D3DApplication& app = dunvel::graphic_services::d3d();
        if (IDirect3DDevice9* d = app.device; d && from_device) {
            static_cast<void>(d->SetTransform(D3DTS_WORLD, &device_world));  // the device keeps every state
            static_cast<void>(d->SetTransform(D3DTS_VIEW, &device_view));
            static_cast<void>(d->SetTransform(D3DTS_PROJECTION, &device_projection));
        }
        app.world = camera.world;
        app.view = camera.view;
        app.projection = camera.projection;
        std::copy(std::begin(camera.perspective), std::end(camera.perspective), app.perspective);
        app.eye = camera.eye;
        app.at = camera.at;
        app.up = camera.up;
        // The refreshes come after the camera fields are back, so that they work from the restored
        // camera and not from the scene's.
        dunvel::graphic_services::D3D_RefreshViewValues();
        RefreshEffectView();
    }
};

// The scene camera and projection, as Update and Draw both look.
void set_scene_view() {
    ApplySceneCamera();
    const D3DApplication& app = dunvel::graphic_services::d3d();
    // A field of view of 0 stands for the default of 60 degrees. The height test avoids a division
    // by zero and falls back to 16:9.
    const float fov = SceneFieldOfView() != 0.0f ? SceneFieldOfView() : kSceneDefaultFov;
    const float aspect = app.back_buffer_height != 0 ? static_cast<float>(app.back_buffer_width) /
                                                           static_cast<float>(app.back_buffer_height)
                                                     : 1280.0f / 720.0f;
    dunvel::graphic_services::D3D_SetPerspective(fov, aspect, 1.0f, 2000.0f);
    dunvel::graphic_services::D3D_RefreshViewValues();
    RefreshEffectView();
}

// Seconds between two spawns. For types 0 to 4 a higher rate shortens the gap: type 0 at rate 2
// gives 0.025 s, or 40 particles a second. For other types the rate itself is the interval. The
// rate must not be 0; Update checks that first.
double scene_spawn_interval(int32_t type, double rate) {
    switch (type) {
        case 0:
        case 2: return 0.05 / rate;
        case 1: return 0.1 / rate;
        case 3:
        case 4: return 0.005 / rate;
        default: return rate;
    }
}

// Counted in steps of 0.1 s, so 150 steps let the scene run for 15 s before it is first seen.
// Unknown types get none.
int scene_prerun_steps(int32_t type) {
    static constexpr int kSteps[] = {150, 50, 150, 10, 10};
    return type >= 0 && type <= 4 ? kSteps[type] : 0;
}

}  // namespace

// ---- info and camera ----

SceneInfo& GetSceneInfo() {
    static SceneInfo info;
    return info;
}

// A null, empty or "*" texture name selects the type's default. Types outside 0 to 4 keep the
// previous box and floor. A running manager sees the new type and speed at its next spawn, but the
// texture only at its next Start.
void SetSceneInfo(int32_t type, float speed, float size, double rate, const char* texture) {
    SceneInfo& info = GetSceneInfo();
    info.type = type;
    info.speed = speed;
    info.size = size;
    info.rate = rate;
    const bool unnamed = !texture || texture[0] == '\0' || std::strcmp(texture, "*") == 0;
    info.texture = unnamed ? (type == 1 ? "firefly" : "ball_02") : texture;
    if (type == 1) {
        info.box = D3DXVECTOR3(50.0f, 20.0f, 50.0f);
        info.floor = -20.0f;
    } else if (type == 0 || (type >= 2 && type <= 4)) {
        info.box = D3DXVECTOR3(50.0f, 50.0f, 50.0f);
        info.floor = -50.0f;
    }
}

// Call after SetSceneInfo, which overwrites the box for the known types. The floor stays as it
// was.
void SetSceneArea(float x, float y, float z) { GetSceneInfo().box = D3DXVECTOR3(x, y, z); }

float& SceneFieldOfView() {
    static float fov = 0.0f;
    return fov;
}

SceneCamera& GetSceneCamera() {
    static SceneCamera camera;
    return camera;
}

// Takes degrees and stores radians. With a duration the turn starts from the previous target:
// after a target of 30 degrees, a call with 90 and 2 s turns from 30 to 90. A duration of 0 sets
// both ends to the new angles, so the view is there at once.
void SetSceneCamera(float yaw, float pitch, float roll, double duration) {
    SceneCamera& c = GetSceneCamera();
    const float angles[3] = {yaw * kSceneDegree, pitch * kSceneDegree, roll * kSceneDegree};
    for (int i = 0; i < 3; ++i) {
        c.current[i] = duration == 0.0 ? angles[i] : c.target[i];
        c.target[i] = angles[i];
    }
    c.duration = duration;
    c.elapsed = 0.0;
}

void ApplySceneCamera() {
    const SceneCamera& c = GetSceneCamera();
    // A duration of 0 would divide 0 by 0, so it counts as a finished turn. Update caps the
    // elapsed time at the duration, which keeps t from passing 1.
    const float t = c.duration == 0.0 ? 1.0f : static_cast<float>(c.elapsed / c.duration);
    D3DXQUATERNION from, to, q;
    D3DXQuaternionRotationYawPitchRoll(&from, c.current[0], c.current[1], c.current[2]);
    D3DXQuaternionRotationYawPitchRoll(&to, c.target[0], c.target[1], c.target[2]);
    D3DXQuaternionSlerp(&q, &from, &to, t);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    // The view axes are the matrix columns, not its rows, which for D3DX's row vectors means the
    // inverse rotation. A yaw of 90 degrees thus looks along -x. The eye stays at the origin.
    dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(m._13, m._23, m._33),
                                                D3DXVECTOR3(m._12, m._22, m._32));
}

// ---- the particles ----

bool TrackFallSwing(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                    const float* a, const float* b) {
    // Moves from base to a while circling in an upright plane: b holds the angular speed in
    // radians per second, the radius and the plane's heading. With radius 2 and heading 0 the
    // offset is (2, 0, 0) at the start and (0, 2, 0) a quarter turn later, so a particle does not
    // begin exactly at its base. The lifetime must not be 0.
    const float e = ease ? ease(elapsed / lifetime) : static_cast<float>(elapsed / lifetime);
    const float s = b[0] * static_cast<float>(elapsed);
    const float swing = std::cos(s) * b[1];
    out[0] = base[0] + (a[0] - base[0]) * e + std::cos(b[2]) * swing;
    out[1] = base[1] + (a[1] - base[1]) * e + std::sin(s) * b[1];
    out[2] = base[2] + (a[2] - base[2]) * e + std::sin(b[2]) * swing;
    return true;
}

// Falls from the top of the box to below the floor. Each random draw has its own statement, which
// fixes their order; moving one changes which value every later one receives.
CBillboard* SpawnSceneParticleFall(CBillboard* into) {
    const scene_spawn_frame f = scene_frame();
    const float x = (2.0f * scene_draw() - 1.0f) * f.box.x;
    const float z = (2.0f * scene_draw() - 1.0f) * f.box.z;
    const D3DXVECTOR3 start(f.at.x + x, f.at.y + f.box.y, f.at.z + z);
    const D3DXVECTOR3 end(f.at.x + x, f.at.y + f.floor, f.at.z + z);
    const float k = 0.8f + 0.19999999f * scene_draw();
    const float speed = k * f.speed;
    // A quarter of the plain travel time: 100 units at speed 10 take 2.5 s. The speed is a
    // divisor, which is why Update spawns nothing for a speed of 0.
    const double lifetime = std::fabs((start.y - end.y) / speed) * 0.25;
    const float h = (0.1f + 0.1f * scene_draw()) * f.size;
    const D3DCOLOR colour = scene_colour(102u + scene_value() % 102u, 255, 255, 255);
    const float swing_speed = (scene_draw() * 1.0471976f + 0.5235988f) * k;
    // Smaller particles swing wider: a half size of 0.1 × size gives a radius of 1.25 × size, and
    // 0.2 × size gives 0.625 × size.
    const float radius = f.size * f.size / (8.0f * h);
    const float phase = kSceneTwoPi * scene_draw();
    CBillboard* b = rebuild_particle(into, lifetime, scene_particle_param(start, h, h, colour));
    // Aims one unit plus the half height below the floor, so that the fall carries the whole quad
    // past it instead of stopping with half of it above.
    const float a[3] = {end.x, end.y - (h + 1.0f), end.z};
    const float bv[3] = {swing_speed, radius, phase};
    set_scene_track(b, kTrackPosition, TrackFallSwing, a, bv, 3);
    return b;
}

CBillboard* SpawnSceneParticleFirefly(CBillboard* into) {
    const scene_spawn_frame f = scene_frame();
    const float px = f.at.x + (2.0f * scene_draw() - 1.0f) * f.box.x;
    // The height covers floor to box top, not plus or minus the box: with a floor of -20 and a top
    // of 20, a draw of 0.5 lands level with the look-at point.
    const float py = f.at.y + f.floor + scene_draw() * (f.box.y - f.floor);
    const float pz = f.at.z + (2.0f * scene_draw() - 1.0f) * f.box.z;
    const float speed = (0.8f + 0.19999999f * scene_draw()) * f.speed;
    const double lifetime = (2.0 * EffectRandom() + 2.0) / speed;
    const float h = (0.3f + 0.3f * scene_draw()) * f.size;
    const D3DCOLOR colour = scene_colour(160u + scene_value() % 95u, 255, 255, 255);
    CBillboard* b = rebuild_particle(into, lifetime, scene_particle_param(D3DXVECTOR3(px, py, pz), h, h, colour));
    // One draw at a time, in this order.
    const float va = kSceneTwoPi * scene_draw();
    const float ve = kSceneTwoPi * scene_draw();
    const D3DXVECTOR3 velocity = DirectionFromAngles(va, ve) * (f.speed * (0.7f + 0.59999996f * scene_draw()));
    const float pa = kSceneTwoPi * scene_draw();
    const float pe = kSceneTwoPi * scene_draw();
    const D3DXVECTOR3 pull = DirectionFromAngles(pa, pe) * (f.speed * (1.0f + 0.6f * scene_draw()));
    const float a[3] = {velocity.x, velocity.y, velocity.z};
    const float bv[3] = {pull.x, pull.y, pull.z};
    set_scene_track(b, kTrackPosition, TrackBallistic3, a, bv, 3);
    const float fade_in = 0.3f, fade_out = 0.7f;
    set_scene_track(b, kTrackAlpha, TrackFadeInOut, &fade_in, &fade_out, 1);
    return b;
}

// The fall turned upside down: it starts hidden below the floor and rises to the top of the box,
// with the same swing. The factor 0.1 makes the trip 2.5 times shorter than a fall at equal speed.
CBillboard* SpawnSceneParticleDrift(CBillboard* into) {
    const scene_spawn_frame f = scene_frame();
    const float x = (2.0f * scene_draw() - 1.0f) * f.box.x;
    const float z = (2.0f * scene_draw() - 1.0f) * f.box.z;
    const D3DXVECTOR3 top(f.at.x + x, f.at.y + f.box.y, f.at.z + z);
    const D3DXVECTOR3 floor(f.at.x + x, f.at.y + f.floor, f.at.z + z);
    const float k = 0.8f + 0.19999999f * scene_draw();
    const float speed = k * f.speed;
    const double lifetime = std::fabs((top.y - floor.y) / speed) * 0.1;
    const float h = (0.2f + 0.2f * scene_draw()) * f.size;
    const D3DCOLOR colour = scene_colour(128u + scene_value() % 127u, 200, 100, 40);
    const float swing_speed = (scene_draw() * 1.0471976f + 0.5235988f) * k;
    const float radius = f.size * f.size / (6.0f * h);
    const float phase = kSceneTwoPi * scene_draw();
    const float tall = (1.3f + 0.4000001f * scene_draw()) * h;
    CBillboard* b = rebuild_particle(
        into, lifetime, scene_particle_param(D3DXVECTOR3(floor.x, floor.y - (tall + 1.0f), floor.z), h, tall, colour));
    const float a[3] = {top.x, top.y, top.z};
    const float bv[3] = {swing_speed, radius, phase};
    set_scene_track(b, kTrackPosition, TrackFallSwing, a, bv, 3);
    return b;
}

CBillboard* SpawnSceneParticleStreak(CBillboard* into, int32_t type) {
    // Both alphas are drawn whichever type is asked for, so types 3 and 4 use up the same number
    // of random values.
    const uint32_t blue_alpha = scene_value(), green_alpha = scene_value();
    const scene_spawn_frame f = scene_frame();
    const float x = (2.0f * scene_draw() - 1.0f) * f.box.x;
    const float z = (2.0f * scene_draw() - 1.0f) * f.box.z;
    const D3DXVECTOR3 top(f.at.x + x, f.at.y + f.box.y, f.at.z + z);
    const D3DXVECTOR3 floor(f.at.x + x, f.at.y + f.floor, f.at.z + z);
    const float speed = (0.8f + 0.19999999f * scene_draw()) * f.speed;
    // One hundredth of the plain travel time, so 100 units at speed 10 pass in 0.1 s. Together
    // with a height of 40 to 80 times the width this reads as a streak.
    const double lifetime = std::fabs((top.y - floor.y) / speed) * 0.01;
    const float h = (0.025f + 0.025f * scene_draw()) * f.size;
    const float tall = (40.0f + 40.0f * scene_draw()) * h;
    const D3DCOLOR colour = type == 3 ? scene_colour(102u + blue_alpha % 102u, 100, 100, 200)
                                      : scene_colour(102u + green_alpha % 102u, 100, 200, 50);
    CBillboard* b = rebuild_particle(into, lifetime, scene_particle_param(top, h, tall, colour));
    const float a[3] = {floor.x, floor.y - (tall + 1.0f), floor.z};
    set_scene_track(b, kTrackPosition, TrackLerp3, a, nullptr, 3);
    return b;
}

// ---- the manager ----

CSceneMgr* GetSceneMgr() { return g_scene_mgr; }

CSceneMgr::CSceneMgr() : CEffect(5, kSceneLayerBit, kSceneLayerBit, 0.0, 1) { g_scene_mgr = this; }

// The manager owns its particles, live or ended. The global is cleared only if it still points
// here, since a manager constructed later would have replaced it.
CSceneMgr::~CSceneMgr() {
    for (CBillboard* b : particles) delete b;
    particles.clear();
    if (texture) texture->Release();
    texture = nullptr;
    if (g_scene_mgr == this) g_scene_mgr = nullptr;
}

// Restarting reloads the texture but keeps the particles and the elapsed time. The result is 0
// even if the texture fails to load.
int CSceneMgr::Start(bool prerun) {
    if (texture) texture->Release();
    texture = nullptr;
    const SceneInfo& info = GetSceneInfo();
    // Without its texture the particles show untextured.
    if (!info.texture.empty()) static_cast<void>(LoadEffectTexture(&texture, info.texture.c_str()));
    active = 1;
    visible = 1;
    if (prerun) {
        // The steps a frame would make: the time moves on, then the scene.
        for (int i = 0; i < scene_prerun_steps(info.type); ++i) {
            // Update does not advance the manager's own time, and it counts spawns from the step
            // that ends at elapsed. Without this line the prerun would look at the same moment
            // over and over.
            elapsed += 0.1;
            static_cast<void>(Update(0.1));  // the manager lives on
        }
    }
    return 0;
}

// Expects elapsed to include dt already. Returns before touching the camera when inactive or when
// no time has passed.
bool CSceneMgr::Update(double dt) {
    if (!active || dt == 0.0) return true;
    SceneCamera& camera = GetSceneCamera();
    camera.elapsed = std::fmin(camera.elapsed + dt, camera.duration);
    const scene_saved_view saved;
    set_scene_view();

    const SceneInfo& info = GetSceneInfo();
    if (info.speed > 0.0f && std::isfinite(info.speed) && info.rate > 0.0) {
        const double interval = scene_spawn_interval(info.type, info.rate);
        if (interval > 0.0 && std::isfinite(interval)) {
            // Counts the multiples of the interval crossed in this step. With an interval of 0.05,
            // elapsed 0.12 and dt 0.1 that is trunc(2.4) - trunc(0.4) = 2 spawns. Anything above
            // the cap is dropped, not carried over to the next step.
            const double due = std::trunc(elapsed / interval) - std::trunc((elapsed - dt) / interval);
            const int count = due > kMaxSceneSpawns ? kMaxSceneSpawns : due > 0.0 ? static_cast<int>(due) : 0;
            for (int i = 0; i < count; ++i) static_cast<void>(SpawnSceneParticle());  // kept in the list
        }
    }
    for (CBillboard* b : particles) {
        if (!b || !(b->flags & kSceneParticleLive)) continue;
        // Time moves before the particle's Update, as it does for the manager. Particles spawned
        // just above are advanced by the full dt as well.
        b->elapsed += dt;
        // An ended particle only loses its live flag. Draw then skips it and SpawnSceneParticle
        // reuses its storage, so the list grows no further than the largest number alive at once.
        if (!b->Update(dt)) b->flags &= ~kSceneParticleLive;
    }
    saved.restore();
    return true;
}

bool CSceneMgr::Draw() {
    if (!visible) return true;
    const scene_saved_view saved;
    set_scene_view();
    if (IDirect3DDevice9* d = dunvel::graphic_services::d3d().device) {
        d->SetFVF(kBillboardFVF);
        const HRESULT hr = d->SetTexture(0, texture ? texture->texture : nullptr);
        if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
    }
    DrawSceneParticles();
    saved.restore();
    return true;
}

void CSceneMgr::DrawSceneParticles() {
    if (g_scene_indices[0] == 65535) build_scene_indices();
    IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
    UINT n = 0;
    auto flush = [&] {
        // Four vertices make two triangles, hence n / 2: 8 vertices draw 4 triangles. The call has
        // consumed the vertex array by the time it returns, so the array can be refilled from the
        // start.
        if (d && n != 0)
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, n, n / 2, g_scene_indices, D3DFMT_INDEX16,
                                      g_scene_vertices, sizeof(BillboardVertex));
        n = 0;
    };
    for (CBillboard* b : particles) {
        if (!b || !(b->flags & kSceneParticleLive)) continue;
        n += static_cast<UINT>(b->BuildVertices(&g_scene_vertices[n]));
        // Flushing as soon as the buffer is full leaves room for the next particle. This relies on
        // the capacity being a whole number of quads.
        if (n >= kBatchVertexCount) flush();
    }
    flush();
}

CBillboard* CSceneMgr::SpawnSceneParticle() {
    const int32_t type = GetSceneInfo().type;
    if (type < 0 || type > 4) return nullptr;
    CBillboard** slot = nullptr;
    // Takes the first ended particle. It is rebuilt at the same address, so its list entry needs
    // no update; only a newly allocated one has to be put into an empty entry or appended.
    for (CBillboard*& b : particles)
        if (b && !(b->flags & kSceneParticleLive)) {
            slot = &b;
            break;
        }
    CBillboard* reuse = slot ? *slot : nullptr;
    CBillboard* made = nullptr;
    switch (type) {
        case 0: made = SpawnSceneParticleFall(reuse); break;
        case 1: made = SpawnSceneParticleFirefly(reuse); break;
        case 2: made = SpawnSceneParticleDrift(reuse); break;
        default: made = SpawnSceneParticleStreak(reuse, type); break;
    }
    made->flags |= kSceneParticleLive;
    if (slot) return made;
    for (CBillboard*& b : particles)
        if (!b) {
            b = made;
            return made;
        }
    particles.push_back(made);
    return made;
}

size_t CSceneMgr::LiveCount() const {
    size_t n = 0;
    for (const CBillboard* b : particles) n += b && (b->flags & kSceneParticleLive);
    return n;
}

// The constructor stores the new manager in the global, so later calls restart that one. The
// result is 0 both when allocation fails and when the start succeeds, so it cannot tell the two
// apart.
int ExecScene(bool prerun) {
    CSceneMgr* mgr = g_scene_mgr ? g_scene_mgr : new (std::nothrow) CSceneMgr();
    if (!mgr) return 0;
    return mgr->Start(prerun);
}
