// Moving a `CollisionBody` over a `CollisionMesh` (collision_mesh.h): placing
// it near a point, and moving it by displacements so that it follows the
// floor, slides along the outline's walls, rounds its concave corners and,
// while airborne, falls until it lands.
//
// Promises:
//   - Every operation works on a copy and writes the body back only when it
//     succeeds. A body with no face and no floor under its position answers
//     -1 and stays as it was.
//   - A move whose final floor search finds nothing answers -1 and writes
//     the body back with `face` -1, its position the one before the move.
//   - An airborne body lands only on a floor whose material is not pure red
//     (255, 0, 0): a red floor is one it falls through.
//   - A long move is split into steps of 0.9 x radius and the remainder, so
//     every step stays within the searches' reach; a body without a positive
//     radius moves in one step.
//
// Main thread only.
#pragma once

#include "field/collision_mesh.h"

#include <cstdint>

namespace dunvel::field {

// Puts the body on the mesh near `point`; its face or -1.
int32_t PlaceBody(CollisionMesh* mesh, CollisionBody* body, const D3DXVECTOR3& point);
// One collision step by `displacement`; the body's face or -1.
int32_t MoveBody(CollisionMesh* mesh, CollisionBody* body, const D3DXVECTOR3& displacement);
// The displacement in steps (null mesh: the current one).
void MoveBodyStepped(CollisionMesh* mesh, CollisionBody* body, const D3DXVECTOR3& displacement);
// The single moves MoveBodyStepped makes for `displacement` and `radius`:
// `count` moves by `step`, then one by `last`.
struct BodySteps {
    D3DXVECTOR3 step;
    uint64_t count;
    D3DXVECTOR3 last;
};
BodySteps BodyMoveSteps(const D3DXVECTOR3& displacement, float radius);

}  // namespace dunvel::field
