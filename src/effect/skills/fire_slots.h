// The fire bottle, the fire and the smoke cloud, made through the
// catalogue's creator slots (effect/catalogue/effect_creators.h) by the
// effects that start them without knowing who makes them. Each call hands
// the slot a record at the position and the constants in this order, so
// whichever creator fills the slot makes it:
//
//   CMolotov         values the two floats, the two sizes, the two doubles,
//                    in the constructor's order; ints[0] the count;
//                    colours[0], colours[1]; the record's start minus the
//                    start delay
//   CFire            values the two size values, the two doubles, the two
//                    floats; ints[0] the count, ints[1] the flag;
//                    colours[0], colours[1]; the record's start minus the
//                    start delay
//   SpawnSmokeCloud  values size, lifetime, spread; colours[0] the colour;
//                    ints[0] the pass, ints[1] depth test (0, 1); the
//                    record's start the puff's start elapsed (below 0 a delay)
//
// An empty slot makes nothing (one log line). Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>

class CEffect;

namespace efEffect {

struct MolotovValues {
    float a, b;
    int32_t count;
    D3DCOLOR colour1, colour2;
    float size1, size2;
    double c, d;
};
CEffect* StartMolotov(const D3DXVECTOR3& position, const MolotovValues& values, double delay);

struct FireValues {
    float size1, size2;
    int32_t count;
    D3DCOLOR colour1, colour2;
    int32_t flag;
    double a, b;
    float c, d;
};
CEffect* StartFire(const D3DXVECTOR3& position, const FireValues& values, double delay);

void SpawnSmokeCloudPuff(const D3DXVECTOR3& position, D3DCOLOR colour, float size, double lifetime, bool depth_test,
                         double start_elapsed, float spread, int32_t pass);

}  // namespace efEffect
