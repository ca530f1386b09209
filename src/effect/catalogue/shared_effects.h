// Shared effects that the skill effects start without knowing who makes
// them: the concentration lines, the explosion and the spark shower. Each
// call goes through the catalogue's creator slot of that name
// (effect/catalogue/effect_creators.h) with a record at the position and the
// row constants in this order, so whichever creator fills the slot makes it:
//
//   CConcentrate      colours[0] colour; ints[0] pass; values duration, spawn
//                     step, length (how far out the lines start), width
//   CExplode          values end radius, duration, puff size, start radius;
//                     ints spherical (0, 1), billboard mask, depth test (0, 1);
//                     colours[0] colour
//   SpawnSparkShower  values size; colours[0] colour (its alpha is not used)
//   the aura sparks   values radius (of the ring the sparks start on), value
//                     (handed to each spark); ints[0] the type or colour
//                     index of SpawnTypedSparks and SpawnColoredSparks:
//                     SpawnBlueSparkBurst, SpawnBlueSparks, SpawnOrangeSparks,
//                     SpawnBlueWhiteSparks, SpawnTypedSparks, SpawnColoredSparks
//   CCatasStone       name the mesh; values scaling x, y, z, rise, spin
//                     (radians over its life), duration; the record's
//                     position is the start
//   SpawnBallBlast    ints form (0 sparks, else stones and an explosion),
//                     depth test (0, 1); values lifetime, size A, size B
//   SpawnExplosionSprite  values lifetime, size, start elapsed; ints[0]
//                     depth test (0, 1)
//
// An empty slot makes nothing (one log line). Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>

class CEffect;

namespace efEffect {

// The effect the slot's creator answers (null for none).
CEffect* StartConcentrate(const D3DXVECTOR3& position, D3DCOLOR colour, int32_t pass, double duration, double step,
                          float length, float width);
CEffect* StartExplode(const D3DXVECTOR3& position, float end_radius, bool spherical, D3DCOLOR colour,
                      int32_t billboard_mask, bool depth_test, double duration, float puff_size, float start_radius);
void SpawnSparkShower(const D3DXVECTOR3& position, float size, D3DCOLOR colour);
// The aura sparks (spawners keep nothing).
void SpawnBlueSparkBurst(const D3DXVECTOR3& position, float radius, float value);
void SpawnBlueSparks(const D3DXVECTOR3& position, float radius, float value);
void SpawnOrangeSparks(const D3DXVECTOR3& position, float radius, float value);
void SpawnBlueWhiteSparks(const D3DXVECTOR3& position, float radius, float value);
void SpawnTypedSparks(const D3DXVECTOR3& position, int32_t type, float radius, float value);
void SpawnColoredSparks(const D3DXVECTOR3& position, int32_t colour, float radius, float value);

// A rock rising out of the ground along a parabola while it spins.
CEffect* StartCatasStone(const char* mesh, const D3DXVECTOR3& scaling, const D3DXVECTOR3& start, float rise,
                         float spin, double duration);
// An explosion burst of two sizes; the animated explosion sheet.
void StartBallBlast(const D3DXVECTOR3& position, int32_t form, bool depth_test, double lifetime, float size_a,
                    float size_b);
void StartExplosionSprite(const D3DXVECTOR3& position, bool depth_test, float size, double lifetime,
                          double start_elapsed);

}  // namespace efEffect
