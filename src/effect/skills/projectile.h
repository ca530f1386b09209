// Thrown and shot missiles: CProjectile flies one arrow, kunai, shuriken or
// rock (a shared effect mesh) or one of four pictures of the sprite sheet
// "throw" from a start point through a middle point to an end point, turned
// along its way and spinning a whole number of half-turns, and draws itself.
//
//   kind  picture                         mesh lead  behaviour
//   0     mesh "arrow01"                  3.0        plain flight
//   1     "arrow01" + glow "ball_02"      3.0        pass 5; "ef933", "ef037" at
//                                                    0.01 s; a trail every 0.02 s
//   2     "arrow01"                       3.0        "ef044", "ef037" at 0.01 s;
//                                                    impact burst and end at arrival
//   3     "kunai"                         3.0        plain flight
//   4     "syuriken"                      0          flies flat, spinning in its plane
//   5     "rock01"                        2.5        plain flight
//   6-9   a sprite of "throw"             0          7: explosion and end at arrival
//
// The path is two quadratic Bezier halves joined at the middle point with a
// common tangent: a middle point halfway between the ends gives a straight
// flight at constant speed, a raised one an arc. The heading is a forward
// difference along the path (it keeps going past the end, so the missile
// keeps its last attitude while it rests); where the path does not move it
// keeps the previous heading (+z at first). The mesh is drawn ahead of its
// path point by (1 - 0.8 u) × lead × scale. Kinds other than 2 and 7 rest at
// the end point until 0.2 s after the flight time; a flight time of 0 or
// less arrives at once.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

class D3DObject;

namespace efEffect {

class CProjectile : public CSkillEffect {
public:
    // Pass 5 for kind 1, else 0; draw mask 1; registered by `mode`
    // (1: in place; the catalogue's plain arrow uses 5). Loads the kind's
    // mesh (shared under its name) and makes its picture billboard, which
    // the projectile owns and draws itself (it never goes to a batcher).
    CProjectile(int32_t kind, const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end, float scale,
                double flight_time, int mode = 1);
    // Deletes the picture and gives up the mesh reference.
    ~CProjectile() override;

    bool Update(double dt) override;
    bool Draw() override;

    // The path point at u (0 .. 1): the first half below 0.5, else the second.
    D3DXVECTOR3 PathPoint(double u) const;
    // Point s of one half (s runs on past 1 for the look-ahead).
    D3DXVECTOR3 PointOnHalf(bool first, double s) const;
    // trunc(64 × flight time) half-turns (16 for the shuriken); none for a
    // flight time of 0 or less.
    int HalfTurns() const;

    int32_t kind;
    double flight_time;
    D3DXVECTOR3 start, middle, end;
    float scale;
    D3DObject* mesh = nullptr;
    float mesh_lead = 0.0f;
    D3DXMATRIXA16 world;
    CBillboard* picture = nullptr;
    D3DXVECTOR3 heading{0.0f, 0.0f, 1.0f};

private:
    void Arrive();
    void Place(double u);
    void LeaveTrail();
};

// A kind-1 projectile flying straight from `from` to `to` at constant speed
// (scale 1.5 × `scale`), registered.
void CreateGlowingArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float scale, double flight_time);

}  // namespace efEffect
