// The story's scene particles and scene camera: an ambient layer of drifting
// billboards (falling flakes, fireflies, rising embers, streaks) that the
// story scripts switch on, seen through a camera of their own that swings
// between angles.
//
// One `CSceneMgr` at most (an effect of pass 5 on layer and draw bit 31, so
// it runs and draws only under the story's own effect calls) owns the
// particles: plain `CBillboard`s kept in its list, never in a batcher, whose
// flag bit 0 means live. A dead particle stays in the list and is rebuilt in
// place by the next spawn.
//
//   type  spawner                    spawn interval   pre-run steps of 0.1 s
//   0     fall: flakes swinging down  0.05 / rate      150
//   1     firefly: drifting glows     0.1 / rate       50
//   2     drift: embers rising        0.05 / rate      150
//   3, 4  streak: blue / green rain   0.005 / rate     10
//   5+    nothing
//
// The manager spawns only while the speed is above 0 and finite and the rate
// above 0 (a speed of 0 would give particles that never end, and the list
// would grow with every spawn), and at most kMaxSceneSpawns in one step.
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <string>
#include <vector>

class D3DTexture;

// What the story asked for. The first values: type 5 (none), everything else
// 0 or empty.
struct SceneInfo {
    int32_t type = 5;
    float speed = 0.0f;
    float size = 0.0f;
    double rate = 0.0;
    std::string texture;
    D3DXVECTOR3 box{0.0f, 0.0f, 0.0f};  // spawn box half extents around the camera's look-at point
    float floor = 0.0f;                 // the box's floor, below the look-at point
    float unread = 0.75f;
};
SceneInfo& GetSceneInfo();
// The info setter of the story's bindings: also sets the box to (50, 20, 50)
// and the floor to -20 for type 1, to (50, 50, 50) and -50 for types 0 and
// 2 to 4 (other types keep them); a texture "" or "*" becomes "firefly" for
// type 1 and "ball_02" otherwise.
void SetSceneInfo(int32_t type, float speed, float size, double rate, const char* texture);
// The area setter: the box's half extents.
void SetSceneArea(float x, float y, float z);
// The scene field of view in radians; 0 stands for π/3.
float& SceneFieldOfView();

// The scene camera: yaw, pitch and roll in radians.
struct SceneCamera {
    float current[3] = {};
    float target[3] = {};
    double duration = 0.0;
    double elapsed = 0.0;
};
SceneCamera& GetSceneCamera();
// Angles in degrees. A duration of 0 jumps there; any other swings from the
// previous target over that many seconds.
void SetSceneCamera(float yaw, float pitch, float roll, double duration);
// Points the device camera from the origin along the blend of the current
// and target turns (t = elapsed / duration, 1 without a duration).
void ApplySceneCamera();

class CSceneMgr final : public CEffect {
public:
    CSceneMgr();
    // Deletes every particle, releases the texture and forgets the manager.
    ~CSceneMgr() override;

    // Loads the info's texture (effect texture folder) and starts; with the
    // pre-run flag runs the type's pre-run steps so the scene starts full.
    // Returns 0.
    int Start(bool prerun);
    bool Update(double dt) override;
    bool Draw() override;
    // The live particles' quads, at most 1024 vertices a draw.
    void DrawSceneParticles();
    // Makes one particle of the info's type, reusing a dead one; null for a
    // type above 4.
    CBillboard* SpawnSceneParticle();
    // The particles that live.
    size_t LiveCount() const;

    D3DTexture* texture = nullptr;
    std::vector<CBillboard*> particles;
    uint8_t active = 0;
    uint8_t visible = 0;
};

inline constexpr uint32_t kSceneLayerBit = 0x80000000u;
inline constexpr int kMaxSceneSpawns = 1024;
// The live bit of a scene particle.
inline constexpr uint32_t kSceneParticleLive = 1u << 0;

// The one manager, or null.
CSceneMgr* GetSceneMgr();
// Makes the manager when there is none (registered in the effect table) and
// starts it; 0 when it cannot be made, else Start's answer.
int ExecScene(bool prerun);

// A particle of one type into `into` (rebuilt in place) or a new one, from
// the info and the device camera's look-at point.
CBillboard* SpawnSceneParticleFall(CBillboard* into);
CBillboard* SpawnSceneParticleFirefly(CBillboard* into);
CBillboard* SpawnSceneParticleDrift(CBillboard* into);
CBillboard* SpawnSceneParticleStreak(CBillboard* into, int32_t type);

// A fall swinging sideways: out = base + (A - base)·ease(elapsed / lifetime)
// + (cos B.z·cos s·B.y, sin s·B.y, sin B.z·cos s·B.y), s = B.x·elapsed.
bool TrackFallSwing(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                    const float* a, const float* b);
